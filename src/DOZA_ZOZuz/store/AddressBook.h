#pragma once
// The connection to the address book and the contact cache loaded from it.
#include "object/ContactCache.h"
#include <windows.h>
#include <wabdefs.h>
#include <wabapi.h>
#include <wabiab.h>

// The columns requested from every contents table.
extern const SizedSPropTagArray(39, g_ContactColumns);

class CAddressBook : public CContactCache
{
public:
    // Opens the store and loads every contact. Address-book failures leave a
    // closed store and an empty cache; only exhausted memory or a length limit
    // raises.
    CAddressBook();
    ~CAddressBook();
    CAddressBook(const CAddressBook&) = delete;
    CAddressBook& operator=(const CAddressBook&) = delete;

    bool IsOpen() const noexcept { return m_bOpened != 0; }

    // Empties the cache and reads every mail user of every container.
    HRESULT LoadContacts();
    // Writes the marked contacts back, then reloads the cache.
    HRESULT Commit();

private:
    void OpenStore();
    HRESULT LoadContainer(ULONG cbEntryID, LPENTRYID lpEntryID);
    void FreeRowSet(LPSRowSet lpRows) noexcept;
    void ClearCache() noexcept;
    void SelectEntry(LONG nPosition);
    HRESULT DeleteCurrentEntry();
    bool SaveContact(const CContact& contact, bool bNew);

    int m_bOpened = 0;
    HMODULE m_hWabLib = nullptr;
    LPWABOPEN m_lpfnWABOpen = nullptr;
    LPADRBOOK m_lpAdrBook = nullptr;
    LPWABOBJECT m_lpWABObject = nullptr;
    SBinary m_sbCurrentEntryID = {0, nullptr};
};
