#pragma once
// The in-memory list of contacts that every operation works on.
#include "object/Contact.h"
#include <vector>

class CContactCache
{
public:
    LONG GetCount() const noexcept { return m_nCount; }
    // Positions count from 0; out-of-range positions raise the subscript error.
    CContact GetContact(LONG nPosition) const;
    const CContact& ContactAt(LONG nPosition) const;
    // The new contact takes the place and stored identifier of the old one.
    void SetContact(LONG nPosition, CContact contact);
    void DeleteContact(LONG nPosition);
    // Replaces the contact with the same entry-identifier text, else appends.
    void AddContact(CContact contact);

protected:
    void Append(CContact contact);
    void CheckPosition(LONG nPosition) const;

    LONG m_nCount = 0;
    std::vector<CContact> m_vContacts;
};

// The text of the error for an index outside the cache.
extern const char g_szSubscriptOutOfRange[];
