// Writing the marked contacts back to the address book.
#include "store/AddressBook.h"
#include <cstdio>
#include <stdexcept>

namespace {

enum class CPendingAction
{
    None,
    Delete,
    Update,
    Create
};

// The marks table: what a Flush does with a contact.
CPendingAction PendingAction(const CContact& contact) noexcept
{
    if (!contact.IsModified()) return CPendingAction::None;
    if (contact.GetEntryID())
        return contact.IsDeleted() ? CPendingAction::Delete : CPendingAction::Update;
    // Added and deleted again before any save: there is nothing to write.
    return contact.IsDeleted() ? CPendingAction::None : CPendingAction::Create;
}

constexpr ULONG g_rgExpectedWrittenTags[] = {
    0x3003001E, 0x3A06001E, 0x3A11001E, 0x3A45001E, 0x3A59001E, 0x3A16001E, 0x3A56101E, 0x3A5A001E,
    0x3A25001E, 0x3A5D001E, 0x3A17001E, 0x3A44001E, 0x3A1C001E, 0x3A09001E, 0x3A5B001E, 0x3A5C001E,
    0x3A29001E, 0x3A27001E, 0x3A26001E, 0x3A51001E, 0x3A24001E, 0x3A08001E, 0x3A2A001E, 0x3A28001E,
};
static_assert(SameTags(MakeWrittenTags(), g_rgExpectedWrittenTags),
              "the field map no longer gives the written properties");

// The delete list always has every written tag, so that what a contact no
// longer has goes from the entry.
const SizedSPropTagArray(WRITTEN_PROPERTIES, g_WrittenTags) =
    ToTagArray<_SPropTagArray_g_WrittenTags>(MakeWrittenTags());

LPSPropTagArray WrittenTags() noexcept
{
    return reinterpret_cast<LPSPropTagArray>(
        const_cast<_SPropTagArray_g_WrittenTags*>(&g_WrittenTags));
}

// The values SetProps writes; they point into the contact, which must outlive them.
class CWrittenValues
{
public:
    explicit CWrittenValues(const CContact& contact)
    {
        m_vValues.reserve(WRITTEN_PROPERTIES);
        AddText(TAG_EMAIL_ADDRESS, contact.m_strEmail1Address);
        for (const CContactField& f : g_ContactFields) {
            if (!f.bWrittenBack) continue;
            if (f.nValueIndex < 0)
                AddText(f.ulPropTag, contact.*f.pMember);
            else if (f.nValueIndex == 0)
                AddAddresses(f.ulPropTag, contact);
        }
    }

    ULONG Count() const noexcept { return static_cast<ULONG>(m_vValues.size()); }
    LPSPropValue Values() noexcept { return m_vValues.data(); }

private:
    void AddText(ULONG ulTag, const std::string& str)
    {
        SPropValue value = {};
        value.ulPropTag = ulTag;
        value.Value.lpszA = const_cast<LPSTR>(str.c_str());  // an empty member is written empty
        m_vValues.push_back(value);
    }

    // Every non-empty address, in order, so that none is lost; no list at all
    // when there is none.
    void AddAddresses(ULONG ulTag, const CContact& contact)
    {
        for (const CContactField& f : g_ContactFields) {
            const std::string& str = contact.*f.pMember;
            if (f.ulPropTag == ulTag && !str.empty())
                m_vAddresses.push_back(const_cast<LPSTR>(str.c_str()));
        }
        if (m_vAddresses.empty()) return;
        SPropValue value = {};
        value.ulPropTag = ulTag;
        value.Value.MVszA.cValues = static_cast<ULONG>(m_vAddresses.size());
        value.Value.MVszA.lppszA = m_vAddresses.data();
        m_vValues.push_back(value);
    }

    std::vector<SPropValue> m_vValues;
    std::vector<LPSTR> m_vAddresses;
};

std::string ContactLabel(LONG nPosition, const CContact& contact, CPendingAction action,
                         bool bWritten)
{
    static const char* const s_rgszVerb[] = {"", "deleted", "updated", "created"};
    std::string strName = contact.m_strDisplayName;
    if (strName.empty()) strName = contact.m_strFirstName + " " + contact.m_strLastName;
    std::string strVerb = s_rgszVerb[static_cast<int>(action)];
    return "contact " + std::to_string(nPosition + 1) + " (" + strName + ") was " +
           (bWritten ? strVerb + ", but its entry identifier could not be read" : "not " + strVerb);
}

}  // namespace

HRESULT CAddressBook::Commit()
{
    m_vCreatedEntries.clear();
    if (!IsOpen()) {
        LONG nPending = 0;
        for (LONG i = 0; i < m_nCount; ++i)
            if (PendingAction(ContactAt(i)) != CPendingAction::None) ++nPending;
        if (nPending == 0) return S_OK;
        throw std::runtime_error("The address book is not open: " + std::to_string(nPending) +
                                 " pending change(s) were not written");
    }

    // Every contact is treated even after a failure; the failures are told at the end.
    std::string strFailures;
    auto note = [&strFailures](const std::string& str) {
        strFailures += (strFailures.empty() ? "" : "; ") + str;
    };
    for (LONG i = 0; i < m_nCount; ++i) {
        CCallResult result = WriteBack(i);
        if (!result.Failed()) continue;
        const CContact contact = ContactAt(i);
        note(ContactLabel(i, contact, PendingAction(contact), result.bWritten) + ": " +
             FailureText(result));
    }

    // A reload that misses a container or an entry would show the client fewer
    // contacts than the book holds: that is a failure too, told after the writes.
    HRESULT hr = LoadContacts();
    if (!m_vReadFailures.empty()) {
        std::string strRead = "the address book was not read back completely: ";
        for (size_t i = 0; i < m_vReadFailures.size(); ++i)
            strRead += (i ? "; " : "") + m_vReadFailures[i];
        note(strRead);
    }
    if (!strFailures.empty()) throw std::runtime_error("Flush failed: " + strFailures);
    return hr;
}

std::string CallFailureText(const std::string& strCall, HRESULT hr)
{
    char szHr[16];
    std::snprintf(szHr, sizeof(szHr), "0x%08lX", static_cast<unsigned long>(hr));
    return strCall + " failed with " + szHr;
}

std::string CAddressBook::FailureText(const CCallResult& failure)
{
    return CallFailureText(failure.pszCall, failure.hr);
}

CAddressBook::CCallResult CAddressBook::WriteBack(LONG nPosition)
{
    if (!m_vContacts[nPosition].IsModified()) return {};  // before unpacking: most contacts are not
    const CContact contact = ContactAt(nPosition);
    switch (PendingAction(contact)) {
    case CPendingAction::Delete:
        SelectEntry(nPosition);
        return DeleteCurrentEntry();
    case CPendingAction::Update:
        SelectEntry(nPosition);
        return SaveContact(contact, nullptr);
    case CPendingAction::Create: {
        // Its place in the list is kept also when it fails: an empty text.
        m_vCreatedEntries.emplace_back();
        return SaveContact(contact, &m_vCreatedEntries.back());
    }
    case CPendingAction::None:
        break;
    }
    return {};
}

void CAddressBook::SelectEntry(LONG nPosition)
{
    if (const SBinary* lpID = m_vContacts[nPosition].GetEntryID()) m_sbCurrentEntryID.assign(*lpID);
}

// Through the root container, whichever container holds the entry.
CAddressBook::CCallResult CAddressBook::DeleteCurrentEntry()
{
    if (m_sbCurrentEntryID.empty())
        return {"LocalAlloc (copy of the entry identifier)", E_OUTOFMEMORY};
    com_ptr<IABContainer> root;
    HRESULT hr = OpenContainer(0, nullptr, 0, root);
    if (FAILED(hr)) return {"IAddrBook::OpenEntry (root container)", hr};
    SBinary sb = m_sbCurrentEntryID.get();
    ENTRYLIST entries = {1, &sb};
    hr = root->DeleteEntries(&entries, 0);
    // A warning such as a partial completion still counts as done.
    if (FAILED(hr)) return {"IABContainer::DeleteEntries", hr};
    return {};
}

CAddressBook::CCallResult CAddressBook::SaveContact(const CContact& contact,
                                                    std::string* lpstrCreatedID)
{
    CWrittenValues values(contact);
    com_ptr<IABContainer> pab;
    com_ptr<IMAPIProp> entry;
    CCallResult result = lpstrCreatedID ? CreateEntryInPAB(pab, entry) : OpenEntryToUpdate(entry);
    if (result.Failed()) return result;

    // Old values that stay would outlive the write (an address the new record
    // no longer has): a failed delete means the contact was not written.
    HRESULT hr = entry->DeleteProps(WrittenTags(), nullptr);
    if (FAILED(hr)) return {"IMAPIProp::DeleteProps", hr};
    hr = entry->SetProps(values.Count(), values.Values(), nullptr);
    if (FAILED(hr)) return {"IMAPIProp::SetProps", hr};
    // A new entry stays open for reading the identifier it was given.
    hr = entry->SaveChanges(lpstrCreatedID ? FORCE_SAVE | KEEP_OPEN_READONLY : FORCE_SAVE);
    if (FAILED(hr)) return {"IMAPIProp::SaveChanges", hr};
    return lpstrCreatedID ? ReadEntryID(entry.get(), *lpstrCreatedID) : CCallResult{};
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

CAddressBook::CCallResult CAddressBook::OpenEntryToUpdate(com_ptr<IMAPIProp>& entry)
{
    if (m_sbCurrentEntryID.empty())
        return {"LocalAlloc (copy of the entry identifier)", E_OUTOFMEMORY};
    const SBinary& sb = m_sbCurrentEntryID.get();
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
