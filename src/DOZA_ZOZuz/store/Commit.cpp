// Writing the marked contacts back to the address book.
#include "store/AddressBook.h"
#include "store/FlushReport.h"
#include "store/WrittenValues.h"
#include "support/com_error.h"
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace {

// The call named when the private copy of a stored identifier could not be made.
const char g_szEntryIDCopyCall[] = "LocalAlloc (copy of the entry identifier)";

// The marks table: what a Flush does with a contact.
CPendingAction PendingAction(const CContact& contact) noexcept
{
    if (!contact.IsModified()) return CPendingAction::None;
    if (contact.GetEntryID())
        return contact.IsDeleted() ? CPendingAction::Delete : CPendingAction::Update;
    // Added and deleted again before any save: there is nothing to write.
    return contact.IsDeleted() ? CPendingAction::None : CPendingAction::Create;
}

const char* Verb(CPendingAction action) noexcept
{
    static const char* const s_rgszVerb[] = {"", "deleted", "updated", "created"};
    return s_rgszVerb[static_cast<int>(action)];
}

// "contact 1 (Ann Lee)": the contact by its index and name, for errors.
std::string ContactName(LONG nPosition, const CContact& contact)
{
    std::string strName = contact.m_strDisplayName;
    if (strName.empty()) strName = contact.m_strFirstName + " " + contact.m_strLastName;
    return "contact " + std::to_string(nPosition + 1) + " (" + strName + ")";
}

}  // namespace

// A change that a Flush could not write, kept across the reload.
struct CAddressBook::CKeptChange
{
    size_t nReportEntry = 0;
    CContact edited;                 // as the client left it, marks included
    std::optional<CContact> loaded;  // what it is compared with when written
    bool bNamesFromDisplayName = false;
    std::vector<BYTE> vEntryID;  // the stored entry's; none for a new contact
};

HRESULT CAddressBook::Commit()
{
    m_vCreatedEntries.clear();
    if (!IsOpen()) {
        LONG nPending = 0;
        for (LONG i = 0; i < GetCount(); ++i)
            if (PendingAction(GetContact(i)) != CPendingAction::None) ++nPending;
        if (nPending == 0) return S_OK;
        throw std::runtime_error("The address book is not open: " + std::to_string(nPending) +
                                 " pending change(s) were not written");
    }

    // Every contact is treated even after a failure; the failures are told at the end.
    CFlushReport report;
    std::vector<CKeptChange> vKept;
    for (LONG i = 0; i < GetCount(); ++i) {
        if (!m_Cache.CachedAt(i).IsModified()) continue;  // before unpacking: most contacts are not
        const CContact contact = GetContact(i);
        CPendingAction action = PendingAction(contact);
        if (action == CPendingAction::None) continue;
        std::string strRefused;
        CCallResult result = WriteBack(i, contact, action, strRefused);
        const std::string strName = ContactName(i, contact);
        if (result.Failed() && result.bWritten) {
            report.ContactFailed(strName + " was " + Verb(action) +
                                     ", but its entry identifier could not be read",
                                 FailureText(result), false);
        } else if (result.Failed()) {
            size_t nEntry = report.ContactFailed(strName + " was not " + Verb(action),
                                                 FailureText(result), true);
            vKept.push_back(KeepChange(i, contact, nEntry, !strRefused.empty()));
        }
        // Never kept: it could never be written.
        if (!strRefused.empty())
            report.ContactFailed(
                strName, "its birthday " + strRefused + " is not a date and was not written", false,
                "a birthday that is not a date");
    }

    // A reload that misses a container or an entry would show the client fewer
    // contacts than the book holds: that is a failure too, told after the writes.
    HRESULT hr = LoadContacts();
    for (const CKeptChange& kept : vKept) PutBack(kept, m_vReadFailures.empty(), report);
    report.ReadFailures(m_vReadFailures);
    if (!report.Empty()) throw std::runtime_error(report.Text());
    return hr;
}

CAddressBook::CKeptChange CAddressBook::KeepChange(LONG nPosition, const CContact& contact,
                                                   size_t nReportEntry, bool bDropBirthday)
{
    CKeptChange kept;
    kept.nReportEntry = nReportEntry;
    kept.edited = contact;
    if (const SBinary* lpID = contact.GetEntryID())
        kept.vEntryID.assign(lpID->lpb, lpID->lpb + lpID->cb);
    if (const CCachedContact* lpLoaded = m_Cache.LoadedAt(nPosition)) {
        kept.loaded = lpLoaded->Unpack();
        kept.bNamesFromDisplayName = lpLoaded->NamesFromDisplayName();
    }
    if (bDropBirthday) {
        kept.edited.m_nBirthdayDay = kept.loaded ? kept.loaded->m_nBirthdayDay : 0;
        kept.edited.m_nBirthdayMonth = kept.loaded ? kept.loaded->m_nBirthdayMonth : 0;
    }
    return kept;
}

// Found again by its identifier; a new contact goes to the end. One the
// reload did not see is gone when the reload read everything, and kept at
// the end when it did not.
void CAddressBook::PutBack(const CKeptChange& kept, bool bReadAll, CFlushReport& report)
{
    const CContact* lpLoaded = kept.loaded ? &*kept.loaded : nullptr;
    if (kept.vEntryID.empty()) {
        m_Cache.AppendChange(kept.edited, nullptr, nullptr, false);
        return;
    }
    SBinary sb = {static_cast<ULONG>(kept.vEntryID.size()),
                  const_cast<LPBYTE>(kept.vEntryID.data())};
    LONG nAt = m_Cache.FindEntry(EntryIDToHex(sb));
    if (nAt >= 0 && m_Cache.CachedAt(nAt).GetEntryID()) {
        if (kept.edited.IsDeleted())
            m_Cache.DeleteContact(nAt);
        else if (lpLoaded)
            m_Cache.RestoreChange(nAt, kept.edited, *lpLoaded, kept.bNamesFromDisplayName);
        else
            m_Cache.SetContact(nAt, kept.edited);
        return;
    }
    SBinary* lpID = nullptr;
    if (bReadAll || CopyEntryID(sb, lpID).Failed()) {
        report.Dropped(kept.nReportEntry);
        return;
    }
    m_Cache.AppendChange(kept.edited, lpID, lpLoaded, kept.bNamesFromDisplayName);
}

std::string CallFailureText(const std::string& strCall, HRESULT hr)
{
    char szHr[16];
    std::snprintf(szHr, sizeof(szHr), "0x%08lX", static_cast<unsigned long>(hr));
    std::string strMeaning = SystemMeaning(hr);
    return strCall + " failed with " + szHr + (strMeaning.empty() ? "" : " (" + strMeaning + ")");
}

std::string CAddressBook::FailureText(const CCallResult& failure)
{
    return CallFailureText(failure.pszCall, failure.hr);
}

CAddressBook::CCallResult CAddressBook::WriteBack(LONG nPosition, const CContact& contact,
                                                  CPendingAction action,
                                                  std::string& strRefusedBirthday)
{
    switch (action) {
    case CPendingAction::Delete:
        return DeleteEntry(CLocalBinary(*contact.GetEntryID()));
    case CPendingAction::Update: {
        const CCachedContact* lpLoaded = m_Cache.LoadedAt(nPosition);
        std::optional<CContact> loaded;
        if (lpLoaded) loaded = lpLoaded->Unpack();
        return UpdateEntry(CLocalBinary(*contact.GetEntryID()), contact,
                           loaded ? &*loaded : nullptr,
                           lpLoaded && lpLoaded->NamesFromDisplayName(), strRefusedBirthday);
    }
    case CPendingAction::Create:
        // Its place in the list is kept also when it fails: an empty text.
        m_vCreatedEntries.emplace_back();
        return CreateEntry(contact, m_vCreatedEntries.back(), strRefusedBirthday);
    case CPendingAction::None:
        break;
    }
    return {};
}

// Through the root container, whichever container holds the entry.
CAddressBook::CCallResult CAddressBook::DeleteEntry(const CLocalBinary& entryID)
{
    if (entryID.IsEmpty()) return {g_szEntryIDCopyCall, E_OUTOFMEMORY};
    com_ptr<IABContainer> root;
    HRESULT hr = OpenContainer(0, nullptr, 0, root);
    if (FAILED(hr)) return {"IAddrBook::OpenEntry (root container)", hr};
    SBinary sb = entryID.Get();
    ENTRYLIST entries = {1, &sb};
    hr = root->DeleteEntries(&entries, 0);
    // A warning such as a partial completion still counts as done.
    if (FAILED(hr)) return {"IABContainer::DeleteEntries", hr};
    return {};
}

CAddressBook::CCallResult CAddressBook::UpdateEntry(const CLocalBinary& entryID,
                                                    const CContact& contact,
                                                    const CContact* lpLoaded,
                                                    bool bNamesFromDisplayName,
                                                    std::string& strRefusedBirthday)
{
    CWrittenValues values(contact, lpLoaded, bNamesFromDisplayName);
    strRefusedBirthday = values.RefusedBirthday();
    if (values.Empty()) return {};  // nothing of it changed
    com_ptr<IMAPIProp> entry;
    CCallResult result = OpenEntryToUpdate(entryID, entry);
    if (result.Failed()) return result;
    if (values.BirthdayToWrite()) {
        std::optional<int> nYear;
        result = ReadBirthdayYear(entry.get(), nYear);
        if (result.Failed()) return result;
        values.SetBirthday(nYear);
    }
    return SaveValues(entry.get(), values, FORCE_SAVE);
}

CAddressBook::CCallResult CAddressBook::CreateEntry(const CContact& contact,
                                                    std::string& strCreatedID,
                                                    std::string& strRefusedBirthday)
{
    CWrittenValues values(contact, nullptr, false);
    strRefusedBirthday = values.RefusedBirthday();
    com_ptr<IABContainer> pab;
    com_ptr<IMAPIProp> entry;
    CCallResult result = CreateEntryInPAB(pab, entry);
    if (result.Failed()) return result;
    if (values.BirthdayToWrite()) values.SetBirthday(std::nullopt);
    // A new entry stays open for reading the identifier it was given.
    result = SaveValues(entry.get(), values, FORCE_SAVE | KEEP_OPEN_READONLY);
    if (result.Failed()) return result;
    return ReadEntryID(entry.get(), strCreatedID);
}

// What the contact no longer has goes; a failed delete means the contact was not written.
CAddressBook::CCallResult CAddressBook::SaveValues(IMAPIProp* lpEntry, CWrittenValues& values,
                                                   ULONG ulSaveFlags)
{
    HRESULT hr = S_OK;
    if (LPSPropTagArray lpRemoved = values.Removed()) hr = lpEntry->DeleteProps(lpRemoved, nullptr);
    if (FAILED(hr)) return {"IMAPIProp::DeleteProps", hr};
    if (values.Count()) hr = lpEntry->SetProps(values.Count(), values.Values(), nullptr);
    if (FAILED(hr)) return {"IMAPIProp::SetProps", hr};
    hr = lpEntry->SaveChanges(ulSaveFlags);
    if (FAILED(hr)) return {"IMAPIProp::SaveChanges", hr};
    return {};
}

// The stored birthday's year is kept; an entry without one has none.
CAddressBook::CCallResult CAddressBook::ReadBirthdayYear(IMAPIProp* lpEntry,
                                                         std::optional<int>& nYear)
{
    SizedSPropTagArray(1, tags) = {1, {TAG_BIRTHDAY}};
    ULONG cValues = 0;
    LPSPropValue lpProps = nullptr;
    HRESULT hr = lpEntry->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &cValues, &lpProps);
    CWabBuffer props(lpProps, {m_lpWABObject.get()});
    if (FAILED(hr)) return {"IMAPIProp::GetProps", hr};
    if (cValues == 1 && lpProps && lpProps[0].ulPropTag == TAG_BIRTHDAY)
        nYear = BirthdayYear(lpProps[0].Value.ft);
    return {};
}

CAddressBook::CCallResult CAddressBook::ReadEntryID(IMAPIProp* lpEntry, std::string& strID)
{
    SizedSPropTagArray(1, tags) = {1, {TAG_ENTRYID}};
    ULONG cValues = 0;
    LPSPropValue lpProps = nullptr;
    HRESULT hr = lpEntry->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &cValues, &lpProps);
    CWabBuffer props(lpProps, {m_lpWABObject.get()});
    if (FAILED(hr)) return {"IMAPIProp::GetProps", hr, true};
    if (cValues != 1 || !lpProps || lpProps[0].ulPropTag != TAG_ENTRYID)
        return {"IMAPIProp::GetProps", MAPI_E_NOT_FOUND, true};
    EntryIDToHex(lpProps[0].Value.bin, strID);
    return {};
}

CAddressBook::CCallResult CAddressBook::OpenEntryToUpdate(const CLocalBinary& entryID,
                                                          com_ptr<IMAPIProp>& entry)
{
    if (entryID.IsEmpty()) return {g_szEntryIDCopyCall, E_OUTOFMEMORY};
    const SBinary& sb = entryID.Get();
    ULONG ulObjType = 0;
    HRESULT hr = m_lpAdrBook->OpenEntry(sb.cb, reinterpret_cast<LPENTRYID>(sb.lpb), nullptr,
                                        MAPI_MODIFY, &ulObjType, entry.put_as<IUnknown>());
    // Told through Flush's error information only: a dialog would stop an
    // unattended client until someone closed it.
    if (FAILED(hr) || !entry) return {"IAddrBook::OpenEntry", FAILED(hr) ? hr : MAPI_E_NOT_FOUND};
    return {};
}

// New contacts always go into the personal address book.
CAddressBook::CCallResult CAddressBook::CreateEntryInPAB(com_ptr<IABContainer>& pab,
                                                         com_ptr<IMAPIProp>& entry)
{
    ULONG cbPAB = 0;
    LPENTRYID lpPAB = nullptr;
    HRESULT hr = m_lpAdrBook->GetPAB(&cbPAB, &lpPAB);
    CWabBuffer pabID(lpPAB, {m_lpWABObject.get()});  // the identifier is ours to free
    if (FAILED(hr)) return {"IAddrBook::GetPAB", hr};
    hr = OpenContainer(cbPAB, lpPAB, MAPI_MODIFY, pab);
    if (FAILED(hr)) return {"IAddrBook::OpenEntry (personal address book)", hr};
    hr = pab->CreateEntry(0, nullptr, CREATE_CHECK_DUP_LOOSE | CREATE_REPLACE, entry.put());
    if (SUCCEEDED(hr) && !entry) hr = MAPI_E_NOT_FOUND;
    if (FAILED(hr)) return {"IABContainer::CreateEntry", hr};
    return {};
}
