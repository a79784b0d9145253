#include "BookState.h"
#include "ScriptError.h"
#include "VariantCopy.h"
#include <climits>
#include <cmath>

namespace {

com_ptr<IVORN_ZOZuz> CreateServer()
{
    com_ptr<IVORN_ZOZuz> lpServer;
    HRESULT hr = CoCreateInstance(CLSID_DOZA_ZOZuz, nullptr, CLSCTX_INPROC_SERVER, IID_IVORN_ZOZuz,
                                  lpServer.put_as<void>());
    if (hr == REGDB_E_CLASSNOTREG)
        throw CScriptError(hr, L"The address-book server DOZA_ZOZuz is not registered: register "
                               L"DOZA_ZOZuz.dll with regsvr32");
    CheckCall(hr);
    return lpServer;
}

bool SameText(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The fields the server stores; a new contact is recognised by them.
bool SameStoredFields(const CRecord& a, const CRecord& b)
{
    for (TextField field : g_RecordTextFields) {
        if (field == &DOZA_ZOZuzContact::DisplayName || field == &DOZA_ZOZuzContact::EntryID)
            continue;
        BSTR x = (*a).*field, y = (*b).*field;
        if (SysStringLen(x) != SysStringLen(y) || wmemcmp(x, y, SysStringLen(x)) != 0) return false;
    }
    return true;
}

[[noreturn]] void RaiseOutOfRange(const wchar_t* pszWhat, const std::wstring& strIndex, LONG nCount)
{
    throw CScriptError(DOZA_E_INDEXOUTOFRANGE, std::wstring(pszWhat) + L": there is no contact " +
                                                   strIndex + L" (the address book has " +
                                                   std::to_wstring(nCount) +
                                                   L" contacts, numbered from 1)");
}

}  // namespace

std::wstring EntryIDOf(const CRecord& record)
{
    BSTR bstr = (*record).EntryID;
    return std::wstring(bstr ? bstr : L"", SysStringLen(bstr));
}

CBookState::CBookState() : m_lpServer(CreateServer()) {}

LONG CBookState::Count()
{
    LONG nCount = 0;
    CheckCall(m_lpServer->Count(&nCount));
    return nCount;
}

SlotPtr CBookState::Track(LONG nIndex, std::wstring strEntryID)
{
    auto it = m_mapSlots.find(nIndex);
    if (it != m_mapSlots.end())
        if (SlotPtr slot = it->second.lock()) return slot;
    auto slot = std::make_shared<CContactSlot>();
    slot->m_nIndex = nIndex;
    slot->m_strEntryID = std::move(strEntryID);
    m_mapSlots[nIndex] = slot;
    return slot;
}

SlotPtr CBookState::SlotAt(LONG nIndex, const wchar_t* pszWhat)
{
    LONG nCount = Count();
    if (nIndex < 1 || nIndex > nCount) RaiseOutOfRange(pszWhat, std::to_wstring(nIndex), nCount);
    auto it = m_mapSlots.find(nIndex);
    if (it != m_mapSlots.end())
        if (SlotPtr slot = it->second.lock()) return slot;
    CRecord record;
    CheckCall(m_lpServer->GetItem(nIndex, record.get()));
    return Track(nIndex, EntryIDOf(record));
}

bool ReadIndex(const VARIANT& index, const wchar_t* pszWhat, LONG& nIndex, std::wstring& strText)
{
    CVariantCopy copy(index);
    VARIANT& v = copy.get();
    const VARTYPE vt = V_VT(&v);
    if (vt == VT_BSTR) {
        strText.assign(V_BSTR(&v), SysStringLen(V_BSTR(&v)));
        return false;
    }
    // VBScript passes its literals as VT_I2, JScript as VT_I4 or VT_R8.
    const bool bNumber = vt == VT_I1 || vt == VT_I2 || vt == VT_I4 || vt == VT_I8 || vt == VT_UI1 ||
                         vt == VT_UI2 || vt == VT_UI4 || vt == VT_UI8 || vt == VT_INT ||
                         vt == VT_UINT || vt == VT_R4 || vt == VT_R8 || vt == VT_CY ||
                         vt == VT_DECIMAL;
    if (!bNumber || FAILED(VariantChangeType(&v, &v, 0, VT_R8)) || V_R8(&v) != std::floor(V_R8(&v)))
        throw CScriptError(DOZA_E_BADVALUE, std::wstring(pszWhat) +
                                                L": the index must be a whole number from 1" +
                                                (strText.empty() ? L"" : L" or an EntryID text"));
    const double d = V_R8(&v);
    nIndex = d < -2147483648.0 ? LONG_MIN : d > 2147483647.0 ? LONG_MAX : static_cast<LONG>(d);
    return true;
}

SlotPtr CBookState::Slot(const VARIANT& index, const wchar_t* pszWhat)
{
    LONG nIndex = 0;
    std::wstring strID = L"?";  // asks ReadIndex to mention EntryID texts
    if (ReadIndex(index, pszWhat, nIndex, strID)) return SlotAt(nIndex, pszWhat);
    LONG nCount = Count();
    for (LONG i = 1; i <= nCount && !strID.empty(); ++i) {
        CRecord record;
        CheckCall(m_lpServer->GetItem(i, record.get()));
        if (SameText(EntryIDOf(record), strID)) return Track(i, EntryIDOf(record));
    }
    RaiseOutOfRange(pszWhat, L"with the EntryID \"" + strID + L"\"", nCount);
}

std::vector<SlotPtr> CBookState::AllSlots()
{
    std::vector<SlotPtr> vSlots;
    LONG nCount = Count();
    vSlots.reserve(static_cast<size_t>(nCount));
    for (LONG i = 1; i <= nCount; ++i) vSlots.push_back(SlotAt(i, L"AddressBook"));
    return vSlots;
}

void CBookState::CheckLive(const CContactSlot& slot, const wchar_t* pszWhat) const
{
    if (slot.m_bGone)
        throw CScriptError(DOZA_E_CONTACTGONE,
                           std::wstring(pszWhat) +
                               L": the contact no longer exists in the address book");
}

void CBookState::Read(const CContactSlot& slot, CRecord& record, const wchar_t* pszWhat)
{
    CheckLive(slot, pszWhat);
    record.Clear();
    CheckCall(m_lpServer->GetItem(slot.m_nIndex, record.get()));
}

void CBookState::Write(const CContactSlot& slot, CRecord& record, const wchar_t* pszWhat)
{
    CheckLive(slot, pszWhat);
    if (IsRemoved(slot))
        throw CScriptError(DOZA_E_CONTACTGONE,
                           std::wstring(pszWhat) +
                               L": the contact was removed and goes at the next Flush "
                               L"(Refresh brings it back); nothing was changed");
    CheckCall(m_lpServer->SetItem(slot.m_nIndex, record.get()));
}

SlotPtr CBookState::Add()
{
    CRecord record;
    CheckCall(m_lpServer->AddItem(record.get()));
    return Track(Count(), std::wstring());
}

void CBookState::Remove(const CContactSlot& slot, const wchar_t* pszWhat)
{
    CheckLive(slot, pszWhat);
    CheckCall(m_lpServer->DeleteItem(slot.m_nIndex));
    m_setRemoved.insert(slot.m_nIndex);
}

void CBookState::Flush()
{
    std::set<std::wstring> setOldIDs;
    LONG nCount = Count();
    for (LONG i = 1; i <= nCount; ++i) {
        CRecord record;
        CheckCall(m_lpServer->GetItem(i, record.get()));
        std::wstring strID = EntryIDOf(record);
        if (!strID.empty()) setOldIDs.insert(strID);
    }
    std::vector<std::pair<SlotPtr, std::unique_ptr<CRecord>>> vNew;
    for (auto& entry : m_mapSlots) {
        SlotPtr slot = entry.second.lock();
        if (!slot || !slot->m_strEntryID.empty() || IsRemoved(*slot)) continue;
        auto record = std::make_unique<CRecord>();
        CheckCall(m_lpServer->GetItem(slot->m_nIndex, record->get()));
        vNew.emplace_back(slot, std::move(record));
    }

    // The server reloads its cache even when a write failed, so the contacts
    // are found again before its failure is raised.
    HRESULT hr = m_lpServer->Flush();
    std::unique_ptr<CScriptError> pFailure;
    try {
        CheckCall(hr);
    } catch (const CScriptError& e) {
        pFailure = std::make_unique<CScriptError>(e);
    }
    m_setRemoved.clear();
    Resolve(setOldIDs, vNew);
    if (pFailure) throw *pFailure;
}

void CBookState::Refresh()
{
    m_lpServer = CreateServer();
    m_setRemoved.clear();
    std::vector<std::pair<SlotPtr, std::unique_ptr<CRecord>>> vNone;
    Resolve(std::set<std::wstring>(), vNone);
}

void CBookState::Resolve(const std::set<std::wstring>& setOldIDs,
                         std::vector<std::pair<SlotPtr, std::unique_ptr<CRecord>>>& vNew)
{
    // The reloaded cache: where each identifier is, and the entries that are new.
    std::map<std::wstring, LONG> mapIndexOf;
    std::vector<std::pair<LONG, std::unique_ptr<CRecord>>> vCreated;
    LONG nCount = Count();
    for (LONG i = 1; i <= nCount; ++i) {
        auto record = std::make_unique<CRecord>();
        CheckCall(m_lpServer->GetItem(i, record->get()));
        std::wstring strID = EntryIDOf(*record);
        mapIndexOf.emplace(strID, i);
        if (!vNew.empty() && !setOldIDs.count(strID)) vCreated.emplace_back(i, std::move(record));
    }

    std::map<LONG, std::weak_ptr<CContactSlot>> mapSlots;
    auto place = [&](const SlotPtr& slot, LONG nIndex, std::wstring strID) {
        slot->m_nIndex = nIndex;
        slot->m_strEntryID = std::move(strID);
        mapSlots[nIndex] = slot;
    };
    for (auto& entry : m_mapSlots) {
        SlotPtr slot = entry.second.lock();
        if (!slot || slot->m_strEntryID.empty()) continue;
        auto it = mapIndexOf.find(slot->m_strEntryID);
        if (it == mapIndexOf.end()) {
            slot->m_bGone = true;
            continue;
        }
        place(slot, it->second, it->first);
    }
    // A new contact takes the created entry with its fields, else the first
    // one left; one written by no entry is gone.
    for (auto& pending : vNew) {
        auto match = vCreated.end();
        for (auto it = vCreated.begin(); it != vCreated.end() && match == vCreated.end(); ++it)
            if (SameStoredFields(*pending.second, *it->second)) match = it;
        if (match == vCreated.end()) match = vCreated.begin();
        if (match == vCreated.end()) {
            pending.first->m_bGone = true;
            continue;
        }
        place(pending.first, match->first, EntryIDOf(*match->second));
        vCreated.erase(match);
    }
    // New contacts that were not written (Refresh, or removed before Flush).
    for (auto& entry : m_mapSlots) {
        SlotPtr slot = entry.second.lock();
        if (slot && slot->m_strEntryID.empty()) slot->m_bGone = true;
    }
    m_mapSlots = std::move(mapSlots);
}
