#include "BookState.h"
#include "ScriptError.h"
#include "VariantCopy.h"
#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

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

std::wstring Upper(std::wstring str)
{
    for (wchar_t& ch : str)
        if (ch >= L'a' && ch <= L'z') ch = static_cast<wchar_t>(ch - L'a' + L'A');
    return str;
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

// "3" as WScript.Arguments gives a number: up to 9 digits, the first not 0.
// An EntryID text is always longer (and "0000" stays one, as it always was).
bool IsIndexText(const std::wstring& str)
{
    return !str.empty() && str.size() <= 9 && str[0] != L'0' &&
           std::all_of(str.begin(), str.end(), [](wchar_t ch) { return ch >= L'0' && ch <= L'9'; });
}

[[noreturn]] void RaiseOutOfRange(const CMember& what, const std::wstring& strIndex, LONG nCount)
{
    throw CScriptError(DOZA_E_INDEXOUTOFRANGE, what.Text() + L": there is no contact " + strIndex +
                                                   L" (the address book has " +
                                                   std::to_wstring(nCount) +
                                                   L" contacts, numbered from 1)");
}

}  // namespace

std::wstring EntryIDOf(const DOZA_ZOZuzContact& record)
{
    BSTR bstr = record.EntryID;
    return std::wstring(bstr ? bstr : L"", SysStringLen(bstr));
}

CContactSlot::~CContactSlot()
{
    m_Book.Forget(*this);
}

SlotPtr CContactRange::At(CBookState& book, size_t nPosition)
{
    if (m_bPinned) return m_vPinned[nPosition];
    return book.SlotAt(IndexAt(nPosition), {L"AddressBook", L"_NewEnum"});
}

void CContactRange::Pin(CBookState& book)
{
    if (m_bPinned) return;
    m_vPinned.reserve(Size());
    for (size_t i = 0; i < Size(); ++i) m_vPinned.push_back(At(book, i));
    m_bPinned = true;
}

CBookState::CBookState() : m_lpServer(CreateServer()) {}

LONG CBookState::Count()
{
    LONG nCount = 0;
    CheckCall(m_lpServer->Count(&nCount));
    return nCount;
}

void CBookState::Forget(const CContactSlot& slot) noexcept
{
    const size_t i = static_cast<size_t>(slot.m_nIndex) - 1;
    if (i < m_vSlots.size() && m_vSlots[i] == &slot) m_vSlots[i] = nullptr;
}

SlotPtr CBookState::Track(LONG nIndex)
{
    const size_t i = static_cast<size_t>(nIndex) - 1;
    if (i >= m_vSlots.size()) m_vSlots.resize(std::max(i + 1, static_cast<size_t>(Count())));
    if (m_vSlots[i]) return m_vSlots[i]->shared_from_this();
    auto slot = std::make_shared<CContactSlot>(*this, nIndex);
    m_vSlots[i] = slot.get();
    return slot;
}

SlotPtr CBookState::SlotAt(LONG nIndex, const CMember& what)
{
    LONG nCount = Count();
    if (nIndex < 1 || nIndex > nCount) RaiseOutOfRange(what, std::to_wstring(nIndex), nCount);
    return Track(nIndex);
}

bool ReadIndex(const VARIANT& index, const CMember& what, bool bEntryIDs, LONG& nIndex,
               std::wstring& strText)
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
        throw CScriptError(DOZA_E_BADVALUE, what.Text() +
                                                L": the index must be a whole number from 1" +
                                                (bEntryIDs ? L" or an EntryID text" : L""));
    const double d = V_R8(&v);
    nIndex = d < -2147483648.0 ? LONG_MIN : d > 2147483647.0 ? LONG_MAX : static_cast<LONG>(d);
    return true;
}

SlotPtr CBookState::Slot(const VARIANT& index, const CMember& what)
{
    LONG nIndex = 0;
    std::wstring strID;
    if (ReadIndex(index, what, true, nIndex, strID)) return SlotAt(nIndex, what);
    if (IsIndexText(strID)) return SlotAt(std::stol(strID), what);
    nIndex = strID.empty() ? 0 : IndexOfEntryID(strID);
    if (nIndex == 0) RaiseOutOfRange(what, L"with the EntryID \"" + strID + L"\"", Count());
    return SlotAt(nIndex, what);
}

LONG CBookState::IndexOfEntryID(const std::wstring& strID)
{
    if (!m_bIndexBuilt) {
        m_mapIndexOfID.clear();
        const LONG nCount = Count();
        m_mapIndexOfID.reserve(static_cast<size_t>(nCount));
        CRecord record;
        for (LONG i = 1; i <= nCount; ++i) {
            ReadAt(i, record);
            m_mapIndexOfID.emplace(Upper(EntryIDOf(*record)), i);
        }
        m_bIndexBuilt = true;
    }
    auto it = m_mapIndexOfID.find(Upper(strID));
    return it == m_mapIndexOfID.end() ? 0 : it->second;
}

RangePtr CBookState::AllContacts()
{
    return Register(std::make_shared<CContactRange>(Count()));
}

RangePtr CBookState::Contacts(std::vector<LONG> vIndices)
{
    return Register(std::make_shared<CContactRange>(std::move(vIndices)));
}

RangePtr CBookState::Register(RangePtr range)
{
    m_vRanges.erase(
        std::remove_if(m_vRanges.begin(), m_vRanges.end(),
                       [](const std::weak_ptr<CContactRange>& p) { return p.expired(); }),
        m_vRanges.end());
    m_vRanges.push_back(range);
    return range;
}

void CBookState::CheckLive(const CContactSlot& slot, const CMember& what) const
{
    if (slot.m_bGone)
        throw CScriptError(DOZA_E_CONTACTGONE,
                           what.Text() + L": the contact no longer exists in the address book");
}

void CBookState::ReadAt(LONG nIndex, CRecord& record)
{
    record.Clear();
    CheckCall(m_lpServer->GetItem(nIndex, record.get()));
}

void CBookState::LearnEntryID(CContactSlot& slot, const DOZA_ZOZuzContact& values)
{
    if (slot.m_bEntryIDKnown) return;
    slot.m_strEntryID = EntryIDOf(values);
    slot.m_bEntryIDKnown = true;
}

const DOZA_ZOZuzContact& CBookState::Values(CContactSlot& slot, const CMember& what)
{
    CheckLive(slot, what);
    if (slot.m_nValuesAt != m_nGeneration) {
        ReadAt(slot.m_nIndex, slot.m_Values);
        LearnEntryID(slot, *slot.m_Values);
        slot.m_nValuesAt = m_nGeneration;
    }
    return *slot.m_Values;
}

DOZA_ZOZuzContact& CBookState::Writable(CContactSlot& slot, const CMember& what)
{
    CheckLive(slot, what);
    if (slot.m_bRemoved)
        throw CScriptError(DOZA_E_CONTACTGONE,
                           what.Text() + L": the contact was removed and goes at the next Flush "
                                         L"(Refresh brings it back); nothing was changed");
    Values(slot, what);
    return *slot.m_Values.get();
}

void CBookState::Store(CContactSlot& slot)
{
    const HRESULT hr = m_lpServer->SetItem(slot.m_nIndex, slot.m_Values.get());
    Changed();
    if (FAILED(hr)) {
        slot.m_nValuesAt = 0;  // read again: the change did not happen
        CheckCall(hr);
    }
    // A changed EntryID text is read back as the server keeps it.
    if (EntryIDOf(*slot.m_Values) == slot.m_strEntryID || slot.m_bNew)
        slot.m_nValuesAt = m_nGeneration;
    else
        m_bIndexBuilt = false;
}

void CBookState::Changed() noexcept
{
    ++m_nGeneration;
}

SlotPtr CBookState::Add()
{
    CRecord record;
    CheckCall(m_lpServer->AddItem(record.get()));
    Changed();
    SlotPtr slot = Track(Count());
    slot->m_bNew = true;
    slot->m_bEntryIDKnown = true;
    return slot;
}

void CBookState::Remove(CContactSlot& slot, const CMember& what)
{
    CheckLive(slot, what);
    CheckCall(m_lpServer->DeleteItem(slot.m_nIndex));
    Changed();
    if (!slot.m_bRemoved) m_vRemoved.push_back(slot.shared_from_this());
    slot.m_bRemoved = true;
}

std::vector<SlotPtr> CBookState::LiveSlots() const
{
    std::vector<SlotPtr> vSlots;
    for (CContactSlot* pSlot : m_vSlots)
        if (pSlot) vSlots.push_back(pSlot->shared_from_this());
    return vSlots;
}

void CBookState::PrepareForReload()
{
    for (const auto& weak : m_vRanges)
        if (RangePtr range = weak.lock()) range->Pin(*this);
    CRecord record;
    for (CContactSlot* pSlot : m_vSlots) {
        if (!pSlot || pSlot->m_bEntryIDKnown) continue;
        ReadAt(pSlot->m_nIndex, record);
        LearnEntryID(*pSlot, *record);
    }
}

void CBookState::Flush()
{
    PrepareForReload();
    std::vector<SlotPtr> vSlots = LiveSlots();
    std::vector<std::pair<SlotPtr, std::unique_ptr<CRecord>>> vNew;
    for (const SlotPtr& slot : vSlots) {
        if (!slot->m_bNew || slot->m_bRemoved) continue;
        auto record = std::make_unique<CRecord>();
        ReadAt(slot->m_nIndex, *record);
        vNew.emplace_back(slot, std::move(record));
    }
    std::vector<std::wstring> vOldIDs;
    if (!vNew.empty()) {
        CRecord record;
        for (LONG i = 1, nCount = Count(); i <= nCount; ++i) {
            ReadAt(i, record);
            vOldIDs.push_back(EntryIDOf(*record));
        }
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
    Resolve(vSlots, vOldIDs, vNew);
    if (pFailure) throw *pFailure;
}

void CBookState::Refresh()
{
    PrepareForReload();
    std::vector<SlotPtr> vSlots = LiveSlots();
    m_lpServer = CreateServer();
    std::vector<std::pair<SlotPtr, std::unique_ptr<CRecord>>> vNone;
    Resolve(vSlots, {}, vNone);
}

void CBookState::Resolve(const std::vector<SlotPtr>& vSlots,
                         const std::vector<std::wstring>& vOldIDs,
                         std::vector<std::pair<SlotPtr, std::unique_ptr<CRecord>>>& vNew)
{
    Changed();
    m_bIndexBuilt = false;
    for (const SlotPtr& slot : m_vRemoved) slot->m_bRemoved = false;
    m_vRemoved.clear();

    // The reloaded cache: where each identifier is, and the entries that are new.
    const std::set<std::wstring> setOldIDs(vOldIDs.begin(), vOldIDs.end());
    std::unordered_map<std::wstring, LONG> mapIndexOf;
    std::vector<std::pair<LONG, std::unique_ptr<CRecord>>> vCreated;
    const LONG nCount = Count();
    for (LONG i = 1; i <= nCount; ++i) {
        auto record = std::make_unique<CRecord>();
        ReadAt(i, *record);
        std::wstring strID = EntryIDOf(**record);
        if (!vNew.empty() && !setOldIDs.count(strID)) vCreated.emplace_back(i, std::move(record));
        mapIndexOf.emplace(std::move(strID), i);
    }

    m_vSlots.assign(static_cast<size_t>(nCount), nullptr);
    auto place = [&](CContactSlot& slot, LONG nIndex, std::wstring strID) {
        slot.m_nIndex = nIndex;
        slot.m_strEntryID = std::move(strID);
        slot.m_bNew = false;
        m_vSlots[static_cast<size_t>(nIndex) - 1] = &slot;
    };
    for (const SlotPtr& slot : vSlots) {
        if (slot->m_bNew) {
            slot->m_bGone = true;  // unless it is found among the created below
            continue;
        }
        auto it = mapIndexOf.find(slot->m_strEntryID);
        if (it == mapIndexOf.end())
            slot->m_bGone = true;
        else
            place(*slot, it->second, it->first);
    }
    // A new contact takes the created entry with its fields, else the first
    // one left; one written by no entry is gone.
    for (auto& pending : vNew) {
        auto match = vCreated.end();
        for (auto it = vCreated.begin(); it != vCreated.end() && match == vCreated.end(); ++it)
            if (SameStoredFields(*pending.second, *it->second)) match = it;
        if (match == vCreated.end()) match = vCreated.begin();
        if (match == vCreated.end()) continue;
        pending.first->m_bGone = false;
        place(*pending.first, match->first, EntryIDOf(**match->second));
        vCreated.erase(match);
    }
}
