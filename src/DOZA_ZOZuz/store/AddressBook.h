#pragma once
// The connection to the address book and the contact cache loaded from it.
#include "object/ContactCache.h"
#include "store/ContactColumns.h"
#include "store/StoreHandles.h"
#include "support/com_ptr.h"
#include <windows.h>
#include <wabdefs.h>
#include <wabapi.h>
#include <wabiab.h>
#include <wabcode.h>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a Flush does with a contact, by its marks.
enum class CPendingAction
{
    None,
    Delete,
    Update,
    Create
};

// "IMAPIProp::SaveChanges failed with 0x80070070": a failed call, for messages.
std::string CallFailureText(const std::string& strCall, HRESULT hr);

// The columns requested from every contents table.
extern const SizedSPropTagArray(CONTACT_COLUMNS, g_ContactColumns);

class CAddressBook
{
public:
    // Opens the store and loads every contact. Address-book failures never
    // raise: they leave a closed store or a partly loaded cache; only exhausted
    // memory or a length limit raises.
    CAddressBook();
    ~CAddressBook();
    CAddressBook(const CAddressBook&) = delete;
    CAddressBook& operator=(const CAddressBook&) = delete;

    bool IsOpen() const noexcept { return m_bOpen; }

    // The cache's operations (positions count from 0).
    LONG GetCount() const noexcept { return m_Cache.GetCount(); }
    CContact GetContact(LONG nPosition) const { return m_Cache.GetContact(nPosition); }
    CContact ContactAt(LONG nPosition) const { return m_Cache.GetContact(nPosition); }
    CContactRecord RecordAt(LONG nPosition) const { return m_Cache.RecordAt(nPosition); }
    void SetContact(LONG nPosition, CContact contact)
    {
        m_Cache.SetContact(nPosition, std::move(contact));
    }
    void DeleteContact(LONG nPosition) { m_Cache.DeleteContact(nPosition); }
    void AddContact(CContact contact) { m_Cache.AddContact(std::move(contact)); }
    LONG FindEntry(std::string_view str) const { return m_Cache.FindEntry(str); }

    // S_OK and no text when the store is open and the last load read
    // everything; S_FALSE and what it missed when it read only part; when
    // the store is closed or its root container could not be read, the
    // failure and the step that failed.
    struct CStatus
    {
        HRESULT hr = S_OK;
        std::string strDescription;
    };
    CStatus OpenStatus() const;
    // The entry identifiers the last Commit gave the contacts it had to
    // create, in cache order; empty text for one it could not create.
    const std::vector<std::string>& CreatedEntries() const noexcept { return m_vCreatedEntries; }

    // Empties the cache and reads every mail user of every container; returns
    // the result of the last root-level call (MAPI_E_NOT_INITIALIZED, calling
    // nothing, when the store is closed). A failure below the root ends only
    // its container or entry; every failed call is kept for Commit to tell.
    HRESULT LoadContacts();
    // Writes the marked contacts back, then reloads the cache. Raises
    // std::runtime_error naming every change that could not be written and
    // every failure of the reload; with a closed store and pending changes it
    // changes nothing and raises.
    HRESULT Commit();

private:
    // What became of one step: done, or the address-book call that failed.
    struct CCallResult
    {
        const char* pszCall = nullptr;
        HRESULT hr = S_OK;
        bool bWritten = false;  // the change is in the book; only a later step failed
        bool Failed() const noexcept { return pszCall != nullptr; }
    };

    void OpenStore();
    void NoteOpenFailure(const std::string& strCall, HRESULT hr);
    HRESULT OpenContainer(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulFlags,
                          com_ptr<IABContainer>& container);
    template <class OnRow>
    CCallResult ForEachRow(IABContainer* lpContainer, ULONG ulTableFlags, OnRow&& onRow);
    HRESULT LoadContainer(ULONG cbEntryID, LPENTRYID lpEntryID, const std::string& strContainer);
    CCallResult CopyEntryID(const SBinary& sb, SBinary*& lpID);
    HRESULT NoteReadFailure(const std::string& strWhere, const CCallResult& failure);
    static std::string FailureText(const CCallResult& failure);
    // Empties the cache, then gives back the identifiers it pointed at.
    void ClearCache() noexcept;

    struct CKeptChange;
    // A changed birthday that is no date is not written; strRefusedBirthday names it.
    CCallResult WriteBack(LONG nPosition, const CContact& contact, CPendingAction action,
                          std::string& strRefusedBirthday);
    CKeptChange KeepChange(LONG nPosition, const CContact& contact, size_t nReportEntry,
                           bool bDropBirthday);
    void PutBack(const CKeptChange& kept, bool bReadAll, class CFlushReport& report);
    CCallResult DeleteEntry(const CLocalBinary& entryID);
    // Writes what differs from lpLoaded (everything when it is null).
    CCallResult UpdateEntry(const CLocalBinary& entryID, const CContact& contact,
                            const CContact* lpLoaded, bool bNamesFromDisplayName,
                            std::string& strRefusedBirthday);
    // strCreatedID receives the new entry's identifier.
    CCallResult CreateEntry(const CContact& contact, std::string& strCreatedID,
                            std::string& strRefusedBirthday);
    CCallResult SaveValues(IMAPIProp* lpEntry, class CWrittenValues& values, ULONG ulSaveFlags);
    CCallResult ReadBirthdayYear(IMAPIProp* lpEntry, std::optional<int>& nYear);
    CCallResult ReadEntryID(IMAPIProp* lpEntry, std::string& strID);
    CCallResult OpenEntryToUpdate(const CLocalBinary& entryID, com_ptr<IMAPIProp>& entry);
    CCallResult CreateEntryInPAB(com_ptr<IABContainer>& pab, com_ptr<IMAPIProp>& entry);

    bool m_bOpen = false;  // WABOpen returned S_OK
    // Why the store did not open: the HRESULT, and the step that failed with it.
    HRESULT m_hrOpenFailure = S_OK;
    std::string m_strOpenFailure;
    CLibraryHandle m_hWabLib;
    LPWABOPEN m_lpfnWABOpen = nullptr;
    com_ptr<IAddrBook> m_lpAdrBook;
    com_ptr<IWABObject> m_lpWABObject;
    // The identifiers the cache's contacts point at, from m_lpWABObject's allocator.
    CEntryIDCopies m_EntryIDs{m_lpWABObject};
    CContactCache m_Cache;
    // What the last load could not read: the container or entry, the call
    // and its HRESULT, one text per failed call.
    std::vector<std::string> m_vReadFailures;
    // The failure of a root-level call of the last load, S_OK when none failed.
    HRESULT m_hrRootFailure = S_OK;
    std::vector<std::string> m_vCreatedEntries;
};
