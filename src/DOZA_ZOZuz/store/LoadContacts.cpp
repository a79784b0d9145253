// Reading every mail user of every container into the cache.
#include "store/AddressBook.h"
#include <array>
#include <cstring>
#include <string_view>

const _SPropTagArray_g_ContactColumns g_ContactColumns =
    ToTagArray<_SPropTagArray_g_ContactColumns>(MakeContactColumns());

namespace {

constexpr int COLUMN_ENTRYID = 1;
constexpr int COLUMN_OBJECT_TYPE = 2;

LPSPropTagArray ContactColumns() noexcept
{
    return reinterpret_cast<LPSPropTagArray>(
        const_cast<_SPropTagArray_g_ContactColumns*>(&g_ContactColumns));
}

// "container 2 (Other)": a table row by its position and display name, for errors.
std::string RowLabel(const char* pszKind, ULONG nPosition, const SRow& row)
{
    const SPropValue& name = row.lpProps[0];
    const char* pszName =
        name.ulPropTag == TAG_DISPLAY_NAME && name.Value.lpszA ? name.Value.lpszA : "";
    return std::string(pszKind) + " " + std::to_string(nPosition) + " (" + pszName + ")";
}

void SetFromValue(CLoadedContact& contact, const CContactField& f, const SPropValue& value)
{
    const char* pszText = nullptr;
    if (PROP_TYPE(f.ulPropTag) == PT_STRING8)
        pszText = value.Value.lpszA;
    else if (PROP_TYPE(f.ulPropTag) == PT_MV_STRING8 &&
             static_cast<ULONG>(f.nValueIndex) < value.Value.MVszA.cValues)
        pszText = value.Value.MVszA.lppszA[f.nValueIndex];
    if (pszText) contact.Text(static_cast<int>(&f - g_ContactFields)) = pszText;
}

// For each column, the fields of the map whose tag it is (the addresses fill three).
struct CColumnFields
{
    const CContactField* rgpFields[3] = {};
    int nFields = 0;
};

constexpr std::array<CColumnFields, CONTACT_COLUMNS> MakeFieldsByColumn() noexcept
{
    constexpr auto tags = MakeContactColumns();
    std::array<CColumnFields, CONTACT_COLUMNS> columns{};
    for (std::size_t i = 0; i < tags.size(); ++i)
        for (const CContactField& f : g_ContactFields)
            if (f.ulPropTag == tags[i] && columns[i].nFields < 3)
                columns[i].rgpFields[columns[i].nFields++] = &f;
    return columns;
}

constexpr auto g_FieldsByColumn = MakeFieldsByColumn();

// The value of a text column goes to the member that the field map names;
// the multi-valued addresses fill one member per value without shifting.
// Values come in column order, so the column's own fields are tried first;
// the full tag decides either way.
void SetTextField(CLoadedContact& contact, const SPropValue& value, ULONG nColumn)
{
    if (PROP_TYPE(value.ulPropTag) == PT_ERROR)
        return;  // the entry lacks it: no field has this type
    if (nColumn < g_ContactColumns.cValues &&
        value.ulPropTag == g_ContactColumns.aulPropTag[nColumn]) {
        const CColumnFields& column = g_FieldsByColumn[nColumn];
        for (int i = 0; i < column.nFields; ++i) SetFromValue(contact, *column.rgpFields[i], value);
        return;
    }
    for (const CContactField& f : g_ContactFields)
        if (f.ulPropTag == value.ulPropTag) SetFromValue(contact, f, value);
}

// The fields that loading fills in when the entry lacks them.
struct CDerivedFields
{
    int nFirstName = ContactFieldIndex(&CContact::m_strFirstName);
    int nMiddleName = ContactFieldIndex(&CContact::m_strMiddleName);
    int nLastName = ContactFieldIndex(&CContact::m_strLastName);
    int nDisplayName = ContactFieldIndex(&CContact::m_strDisplayName);
    int nEmail1Address = ContactFieldIndex(&CContact::m_strEmail1Address);
};

const CDerivedFields& DerivedFields()
{
    static const CDerivedFields s_fields;
    return s_fields;
}

// An entry known only by its display name gets a first and last name from it.
void SplitDisplayName(CLoadedContact& contact)
{
    const CDerivedFields& at = DerivedFields();
    std::string_view display = contact.Text(at.nDisplayName);
    if (display.empty() || !contact.Text(at.nFirstName).empty() ||
        !contact.Text(at.nMiddleName).empty() || !contact.Text(at.nLastName).empty())
        return;
    contact.bNamesFromDisplayName = true;
    std::string_view::size_type nSpace = display.rfind(' ');
    if (nSpace == std::string_view::npos) {
        contact.Text(at.nFirstName) = display;
        contact.Text(at.nLastName) = display;
        return;
    }
    if (nSpace + 1 < display.size()) contact.Text(at.nLastName) = display.substr(nSpace + 1);
    if (nSpace > 0) contact.Text(at.nFirstName) = display.substr(0, nSpace);
}

// The contact's texts stay in the row: the cache copies them once, packed.
void ContactFromRow(const SRow& row, SBinary* lpEntryID, CLoadedContact& contact)
{
    contact = CLoadedContact();
    contact.lpEntryID = lpEntryID;
    const char* pszEmailAddress = nullptr;
    for (ULONG i = 0; i < row.cValues; ++i) {
        const SPropValue& value = row.lpProps[i];
        switch (value.ulPropTag) {
        case TAG_EMAIL_ADDRESS:
            pszEmailAddress = value.Value.lpszA;
            break;
        case TAG_CREATION_TIME:
            contact.dCreationTime = FileTimeToUnixSeconds(value.Value.ft);
            break;
        case TAG_LAST_MODIFICATION_TIME:
            contact.dLastModificationTime = FileTimeToUnixSeconds(value.Value.ft);
            break;
        case TAG_BIRTHDAY:
            FileTimeToBirthday(value.Value.ft, contact.nBirthdayDay, contact.nBirthdayMonth);
            break;
        default:
            SetTextField(contact, value, i);
        }
    }
    std::string_view& email1 = contact.Text(DerivedFields().nEmail1Address);
    if (email1.empty() && pszEmailAddress) email1 = pszEmailAddress;
    SplitDisplayName(contact);
}

// Gives back the places a load did not refill, however it ends.
class CSpareGuard
{
public:
    explicit CSpareGuard(CContactCache& cache) noexcept : m_Cache(cache) {}
    CSpareGuard(const CSpareGuard&) = delete;
    CSpareGuard& operator=(const CSpareGuard&) = delete;
    ~CSpareGuard() { m_Cache.DropSpare(); }

private:
    CContactCache& m_Cache;
};

}  // namespace

HRESULT CAddressBook::OpenContainer(ULONG cbEntryID, LPENTRYID lpEntryID, ULONG ulFlags,
                                    com_ptr<IABContainer>& container)
{
    ULONG ulObjType = 0;
    HRESULT hr = m_lpAdrBook->OpenEntry(cbEntryID, lpEntryID, nullptr, ulFlags, &ulObjType,
                                        container.put_as<IUnknown>());
    if (SUCCEEDED(hr) && !container) hr = MAPI_E_NOT_FOUND;
    return hr;
}

// One row per QueryRows, each row set freed before the next call, so at most
// one is alive. Returns the result of the last call, naming it when it failed.
template <class OnRow>
CAddressBook::CCallResult CAddressBook::ForEachRow(IABContainer* lpContainer, ULONG ulTableFlags,
                                                   OnRow&& onRow)
{
    com_ptr<IMAPITable> table;
    HRESULT hr = lpContainer->GetContentsTable(ulTableFlags, table.put());
    if (FAILED(hr) || !table)
        return {"IABContainer::GetContentsTable", FAILED(hr) ? hr : MAPI_E_NOT_FOUND};
    hr = table->SetColumns(ContactColumns(), 0);
    if (FAILED(hr)) return {"IMAPITable::SetColumns", hr};
    hr = table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr);
    if (FAILED(hr)) return {"IMAPITable::SeekRow", hr};
    for (;;) {
        LPSRowSet lpRows = nullptr;
        hr = table->QueryRows(1, 0, &lpRows);
        CRowSet rows(lpRows, {m_lpWABObject.get()});  // freed before the next call
        if (FAILED(hr)) return {"IMAPITable::QueryRows", hr};
        if (!lpRows || lpRows->cRows == 0) return {nullptr, hr};
        onRow(lpRows->aRow[0]);
    }
}

HRESULT CAddressBook::LoadContacts()
{
    ClearCache();
    m_vReadFailures.clear();
    m_hrRootFailure = S_OK;
    CSpareGuard spare(m_Cache);
    if (!IsOpen()) return MAPI_E_NOT_INITIALIZED;
    com_ptr<IABContainer> root;
    HRESULT hr = OpenContainer(0, nullptr, 0, root);
    if (FAILED(hr))
        return m_hrRootFailure = NoteReadFailure("root container", {"IAddrBook::OpenEntry", hr});
    // The root's rows are taken to be containers.
    ULONG nContainer = 0;
    CCallResult result = ForEachRow(root.get(), WAB_LOCAL_CONTAINERS, [&](const SRow& row) {
        const SBinary& id = row.lpProps[COLUMN_ENTRYID].Value.bin;
        LoadContainer(id.cb, reinterpret_cast<LPENTRYID>(id.lpb),
                      RowLabel("container", ++nContainer, row));
    });
    if (result.Failed()) return m_hrRootFailure = NoteReadFailure("root container", result);
    return result.hr;
}

HRESULT CAddressBook::LoadContainer(ULONG cbEntryID, LPENTRYID lpEntryID,
                                    const std::string& strContainer)
{
    com_ptr<IABContainer> container;
    HRESULT hr = OpenContainer(cbEntryID, lpEntryID, 0, container);
    if (FAILED(hr)) return NoteReadFailure(strContainer, {"IAddrBook::OpenEntry", hr});
    ULONG nRow = 0;
    CLoadedContact contact;
    CCallResult result = ForEachRow(container.get(), 0, [&](const SRow& row) {
        ++nRow;
        // Distribution lists and every other kind of entry are not contacts.
        if (row.lpProps[COLUMN_OBJECT_TYPE].Value.l != MAPI_MAILUSER) return;
        SBinary* lpID = nullptr;
        CCallResult copy = CopyEntryID(row.lpProps[COLUMN_ENTRYID].Value.bin, lpID);
        // An entry without its identifier cannot be written back: it is left out, and said so.
        if (copy.Failed()) {
            NoteReadFailure(strContainer + ", " + RowLabel("entry", nRow, row), copy);
            return;
        }
        ContactFromRow(row, lpID, contact);
        m_Cache.Append(contact);
    });
    if (result.Failed()) return NoteReadFailure(strContainer, result);
    return result.hr;
}

HRESULT CAddressBook::NoteReadFailure(const std::string& strWhere, const CCallResult& failure)
{
    m_vReadFailures.push_back(strWhere + ": " + FailureText(failure));
    return failure.hr;
}

CAddressBook::CCallResult CAddressBook::CopyEntryID(const SBinary& sb, SBinary*& lpID)
{
    CCallResult result;
    lpID = m_EntryIDs.Copy(sb, result.pszCall, result.hr);
    return result;
}
