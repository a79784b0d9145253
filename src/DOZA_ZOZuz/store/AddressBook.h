#pragma once
// The connection to the address book and the contact cache loaded from it.
#include "object/ContactCache.h"
#include "store/StoreHandles.h"
#include "support/com_ptr.h"
#include <windows.h>
#include <wabdefs.h>
#include <wabapi.h>
#include <wabiab.h>
#include <wabcode.h>
#include <string>
#include <vector>

// The columns requested from every contents table.
extern const SizedSPropTagArray(39, g_ContactColumns);

class CAddressBook : public CContactCache
{
public:
    // Opens the store and loads every contact. Address-book failures never
    // raise: they leave a closed store or a partly loaded cache; only exhausted
    // memory or a length limit raises.
    CAddressBook();
    ~CAddressBook();
    CAddressBook(const CAddressBook&) = delete;
    CAddressBook& operator=(const CAddressBook&) = delete;

    bool IsOpen() const noexcept { return m_bOpened != 0; }

    // Empties the cache and reads every mail user of every container; returns
    // the result of the last root-level call (MAPI_E_NOT_INITIALIZED, calling
    // nothing, when the store is closed).
    HRESULT LoadContacts();
    // Writes the marked contacts back, then reloads the cache. Raises
    // std::runtime_error naming every change that could not be written (or a
    // failed reload); with a closed store and pending changes it changes
    // nothing and raises.
    HRESULT Commit();

private:
    // What became of one pending change: written, or the call that failed.
    struct CWriteResult
    {
        const char* pszCall = nullptr;
        HRESULT hr = S_OK;
        bool Failed() const noexcept { return pszCall != nullptr; }
    };
    class CRowSetGuard;

    void OpenStore();
    HRESULT OpenContainer(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulFlags,
                          com_ptr<IABContainer>& container);
    template <class OnRow>
    HRESULT ForEachRow(IABContainer* lpContainer, ULONG ulTableFlags, OnRow&& onRow);
    HRESULT LoadContainer(ULONG cbEntryID, LPENTRYID lpEntryID);
    SBinary* CopyEntryID(const SBinary& sb);
    void FreeRowSet(LPSRowSet lpRows) noexcept;
    // Empties the cache and gives the identifier blocks of the current load
    // back through FreeBuffer; each belongs to the one contact that points at it.
    void ClearCache() noexcept;
    class CSpareGuard;

    CWriteResult WriteBack(LONG nPosition);
    void SelectEntry(LONG nPosition);
    CWriteResult DeleteCurrentEntry();
    CWriteResult SaveContact(const CContact& contact, bool bNew);
    CWriteResult OpenEntryToUpdate(com_ptr<IMAPIProp>& entry);
    CWriteResult CreateEntryInPAB(com_ptr<IABContainer>& pab, com_ptr<IMAPIProp>& entry);

    int m_bOpened = 0;
    CLibraryHandle m_hWabLib;
    LPWABOPEN m_lpfnWABOpen = nullptr;
    com_ptr<IAddrBook> m_lpAdrBook;
    com_ptr<IWABObject> m_lpWABObject;
    CLocalBinary m_sbCurrentEntryID;
};
