#pragma once
// The in-memory list of contacts that every operation works on.
#include "object/CachedContact.h"
#include "object/EntryIndex.h"
#include <cstddef>
#include <deque>
#include <unordered_map>

// Places for the cache's contacts from the text heap: a deque grows without
// copying what it holds, and its memory is reused like the texts'.
template <class T>
struct CTextHeapAllocator
{
    using value_type = T;
    CTextHeapAllocator() noexcept = default;
    template <class U>
    CTextHeapAllocator(const CTextHeapAllocator<U>&) noexcept
    {}
    T* allocate(std::size_t n)
    {
        return reinterpret_cast<T*>(CTextHeap::Module().Renew(nullptr, 0, n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) noexcept
    {
        CTextHeap::Module().Free(reinterpret_cast<char*>(p));
    }
    template <class U>
    bool operator==(const CTextHeapAllocator<U>&) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const CTextHeapAllocator<U>&) const noexcept
    {
        return false;
    }
};

// The contacts, their marks and what the last load read of the replaced
// ones. The stored identifiers are not the cache's: whoever copied them for a
// load owns them, and empties the cache before giving them back.
class CContactCache
{
public:
    CContactCache() = default;
    ~CContactCache();
    CContactCache(const CContactCache&) = delete;
    CContactCache& operator=(const CContactCache&) = delete;

    LONG GetCount() const noexcept { return m_nCount; }
    // Positions count from 0; out-of-range positions raise the subscript error.
    CContact GetContact(LONG nPosition) const;
    CContactRecord RecordAt(LONG nPosition) const;
    // The contact as the cache keeps it: its marks and stored identifier
    // without unpacking its texts.
    const CCachedContact& CachedAt(LONG nPosition) const;
    // The new contact takes the place and stored identifier of the old one.
    void SetContact(LONG nPosition, CContact contact);
    void DeleteContact(LONG nPosition);
    // Replaces the contact with the same entry-identifier text, else appends.
    void AddContact(CContact contact);
    // The first position whose entry-identifier text is str, letter case
    // ignored, deleted contacts included; -1 when there is none.
    LONG FindEntry(std::string_view str) const;
    // The contact at nPosition as the last load read it, once it has been
    // replaced; null for one not replaced since, or not loaded.
    const CCachedContact* LoadedAt(LONG nPosition) const;

    // A load: Clear, Append each contact read, DropSpare however it ends.
    // Clear forgets every stored identifier and what the last load read; the
    // index is filed again at the next lookup. A reload starts again at place
    // 0 and refills the places (and their blocks) the last load left;
    // DropSpare gives back what it did not need.
    void Clear() noexcept;
    void Append(const CLoadedContact& contact) { AppendAs(contact); }
    void DropSpare() noexcept;

    // A change that a Flush could not write, put back after the reload: the
    // contact at nPosition becomes edited, and loaded what it was compared with.
    void RestoreChange(LONG nPosition, const CContact& edited, const CContact& loaded,
                       bool bNamesFromDisplayName);
    // The same for a contact the reload did not read, appended with lpEntryID.
    void AppendChange(CContact edited, SBinary* lpEntryID, const CContact* lpLoaded,
                      bool bNamesFromDisplayName);

protected:
    void Append(const CContact& contact) { AppendAs(contact); }

private:
    template <class TContact>
    void AppendAs(const TContact& contact)
    {
        if (static_cast<size_t>(m_nCount) == m_vContacts.size()) m_vContacts.emplace_back();
        m_vContacts[m_nCount].Assign(contact, m_TextHeap);
        ++m_nCount;  // only once it is in
        if (m_bIndexCurrent) File(m_nCount - 1);
    }
    void CheckPosition(LONG nPosition) const;
    void ForgetLoad() noexcept;
    // Built when first needed after a load, so that loading pays nothing for it.
    const CEntryIndex& Index() const;
    void File(LONG nPosition) noexcept;

    void KeepLoaded(LONG nPosition, const CContact& loaded, bool bNamesFromDisplayName);

    // The first m_nCount places hold the cache.
    LONG m_nCount = 0;
    CTextHeap& m_TextHeap = CTextHeap::Module();
    std::deque<CCachedContact, CTextHeapAllocator<CCachedContact>> m_vContacts;
    mutable CEntryIndex m_Index;
    mutable bool m_bIndexCurrent = false;
    // What a replaced contact held when it was loaded, by position, so that a
    // Flush writes only what the client changed. Its identifier is the
    // place's; its block is its own.
    std::unordered_map<LONG, CCachedContact> m_mLoaded;
};

// The text of the error for an index outside the cache.
extern const char g_szSubscriptOutOfRange[];
