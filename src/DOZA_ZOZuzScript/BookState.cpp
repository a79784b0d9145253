#include "BookState.h"
#include "ScriptError.h"
#include "VariantCopy.h"
#include "support/unique_any.h"
#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The text an index holds, when it holds one (VBScript passes variables by
// reference); used in place, since a lookup by EntryID should cost no more
// than one by number.
bool TextOf(const VARIANT& index, BSTR& bstr)
{
    switch (V_VT(&index)) {
    case VT_BSTR:
        bstr = V_BSTR(&index);
        return true;
    case VT_BSTR | VT_BYREF:
        bstr = *V_BSTRREF(&index);
        return true;
    case VT_VARIANT | VT_BYREF:
        return TextOf(*V_VARIANTREF(&index), bstr);
    default:
        return false;
    }
}

// "3" as WScript.Arguments gives a number: up to 9 digits, the first not 0.
// An EntryID text is always longer (and "0000" stays one, as it always was).
bool IsIndexText(BSTR bstr, LONG& nIndex)
{
    const UINT cch = SysStringLen(bstr);
    if (cch == 0 || cch > 9 || bstr[0] == L'0') return false;
    nIndex = 0;
    for (UINT i = 0; i < cch; ++i) {
        if (bstr[i] < L'0' || bstr[i] > L'9') return false;
        nIndex = nIndex * 10 + (bstr[i] - L'0');
    }
    return true;
}

[[noreturn]] void RaiseOutOfRange(const CMember& what, const std::wstring& strIndex, LONG nCount)
{
    throw com_error(DOZA_E_INDEXOUTOFRANGE, what.Text() + L": there is no contact " + strIndex +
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

CContactSlotPtr CContactRange::At(CBookState& book, size_t nPosition)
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

CBookState::CBookState()
{
    Open();
}

void CBookState::Open()
{
    com_ptr<IVORN_ZOZuz> lpServer;
    HRESULT hr = CoCreateInstance(CLSID_DOZA_ZOZuz, nullptr, CLSCTX_INPROC_SERVER, IID_IVORN_ZOZuz,
                                  lpServer.put_as<void>());
    if (hr == REGDB_E_CLASSNOTREG)
        throw com_error(hr, L"The address-book server DOZA_ZOZuz is not registered: register "
                            L"DOZA_ZOZuz.dll with regsvr32");
    CheckCall(hr);
    com_ptr<IVORN_ZOZuz2> lpServer2;
    hr = lpServer->QueryInterface(IID_IVORN_ZOZuz2, lpServer2.put_as<void>());
    if (hr == E_NOINTERFACE)
        throw com_error(hr, L"The address-book server DOZA_ZOZuz is older than this component: "
                            L"register the DOZA_ZOZuz.dll that came with it");
    CheckCall(hr);
    // A book that could not be opened would look empty: say why instead.
    SCODE status = S_OK;
    CBstr description;
    CheckCall(lpServer2->OpenStatus(&status, description.put()));
    if (FAILED(status))
        throw com_error(status, L"The address book cannot be opened: " +
                                    std::wstring(description.get() ? description.get() : L"",
                                                 description.Length()));
    m_lpServer = std::move(lpServer);
    m_lpServer2 = std::move(lpServer2);
}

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
    m_vUnbound.erase(std::remove(m_vUnbound.begin(), m_vUnbound.end(), &slot), m_vUnbound.end());
}

CContactSlotPtr CBookState::Track(LONG nIndex)
{
    const size_t i = static_cast<size_t>(nIndex) - 1;
    if (i >= m_vSlots.size()) m_vSlots.resize(std::max(i + 1, static_cast<size_t>(Count())));
    if (m_vSlots[i]) return m_vSlots[i]->shared_from_this();
    auto slot = std::make_shared<CContactSlot>(*this, nIndex);
    m_vSlots[i] = slot.get();
    return slot;
}

CContactSlotPtr CBookState::SlotAt(LONG nIndex, const CMember& what)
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
        throw com_error(DOZA_E_BADVALUE, what.Text() +
                                             L": the index must be a whole number from 1" +
                                             (bEntryIDs ? L" or an EntryID text" : L""));
    const double d = V_R8(&v);
    nIndex = d < -2147483648.0 ? LONG_MIN : d > 2147483647.0 ? LONG_MAX : static_cast<LONG>(d);
    return true;
}

CContactSlotPtr CBookState::Slot(const VARIANT& index, const CMember& what)
{
    LONG nIndex = 0;
    BSTR bstrText = nullptr;
    if (!TextOf(index, bstrText)) {
        std::wstring strUnused;
        ReadIndex(index, what, true, nIndex, strUnused);
    } else if (!IsIndexText(bstrText, nIndex)) {
        nIndex = SysStringLen(bstrText) == 0 ? 0 : FindEntry(bstrText);
        if (nIndex == 0)
            RaiseOutOfRange(what,
                            L"with the EntryID \"" +
                                std::wstring(bstrText ? bstrText : L"", SysStringLen(bstrText)) +
                                L"\"",
                            Count());
    }
    return SlotAt(nIndex, what);
}

LONG CBookState::FindEntry(BSTR bstrEntryID)
{
    LONG nIndex = 0;
    CheckCall(m_lpServer2->FindEntry(bstrEntryID, &nIndex));
    return nIndex;
}

CContactRangePtr CBookState::AllContacts()
{
    return Register(std::make_shared<CContactRange>(Count()));
}

CContactRangePtr CBookState::Contacts(std::vector<LONG> vIndices)
{
    return Register(std::make_shared<CContactRange>(std::move(vIndices)));
}

CContactRangePtr CBookState::Register(CContactRangePtr range)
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
    if (slot.m_bUnbound)
        throw com_error(DOZA_E_CONTACTGONE,
                        what.Text() + L": the contact was not found when the address book was "
                                      L"last read, which missed part of it; the next Flush or "
                                      L"Refresh looks for it again");
    if (slot.m_bGone)
        throw com_error(DOZA_E_CONTACTGONE,
                        what.Text() + L": the contact no longer exists in the address book");
}

void CBookState::ReadAt(LONG nIndex, CContactRecord& record)
{
    CheckCall(m_lpServer->GetItem(nIndex, record.put()));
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
        LearnEntryID(slot, slot.m_Values.get());
        slot.m_nValuesAt = m_nGeneration;
    }
    return slot.m_Values.get();
}

CContactRecord& CBookState::Writable(CContactSlot& slot, const CMember& what)
{
    CheckLive(slot, what);
    if (slot.m_bRemoved)
        throw com_error(DOZA_E_CONTACTGONE,
                        what.Text() + L": the contact was removed and goes at the next Flush "
                                      L"(Refresh brings it back); nothing was changed");
    Values(slot, what);
    return slot.m_Values;
}

void CBookState::Store(CContactSlot& slot)
{
    const HRESULT hr = m_lpServer->SetItem(slot.m_nIndex, &slot.m_Values.get());
    Changed();
    if (FAILED(hr)) {
        slot.m_nValuesAt = 0;  // read again: the change did not happen
        CheckCall(hr);
    }
    // A changed EntryID text is read back as the server keeps it.
    if (EntryIDOf(slot.m_Values.get()) == slot.m_strEntryID || slot.m_bNew)
        slot.m_nValuesAt = m_nGeneration;
}

void CBookState::Changed() noexcept
{
    ++m_nGeneration;
}

CContactSlotPtr CBookState::Add()
{
    CContactRecord record;
    CheckCall(m_lpServer->AddItem(&record.get()));
    Changed();
    const LONG nIndex = Count();
    m_vNewIndices.push_back(nIndex);
    CContactSlotPtr slot = Track(nIndex);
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

std::vector<CContactSlotPtr> CBookState::PrepareForReload()
{
    for (const auto& weak : m_vRanges)
        if (CContactRangePtr range = weak.lock()) range->Pin(*this);
    std::vector<CContactSlotPtr> vSlots;
    CContactRecord record;
    for (CContactSlot* pSlot : m_vSlots) {
        if (!pSlot) continue;
        vSlots.push_back(pSlot->shared_from_this());
        if (pSlot->m_bEntryIDKnown) continue;
        ReadAt(pSlot->m_nIndex, record);
        LearnEntryID(*pSlot, record.get());
    }
    for (CContactSlot* pSlot : m_vUnbound) vSlots.push_back(pSlot->shared_from_this());
    return vSlots;
}

std::vector<std::wstring> CBookState::CreatedEntries()
{
    SAFEARRAY* lpArray = nullptr;
    CheckCall(m_lpServer2->CreatedEntries(&lpArray));
    unique_any<SAFEARRAY*, close_with<SafeArrayDestroy>> array(lpArray);
    std::vector<std::wstring> vIDs;
    LONG nLower = 0, nUpper = -1;
    SafeArrayGetLBound(lpArray, 1, &nLower);
    SafeArrayGetUBound(lpArray, 1, &nUpper);
    BSTR* rgIDs = nullptr;
    CheckCall(SafeArrayAccessData(lpArray, reinterpret_cast<void**>(&rgIDs)));
    for (LONG i = 0; i <= nUpper - nLower; ++i)
        vIDs.emplace_back(rgIDs[i] ? rgIDs[i] : L"", SysStringLen(rgIDs[i]));
    SafeArrayUnaccessData(lpArray);
    return vIDs;
}

void CBookState::Flush()
{
    const std::vector<CContactSlotPtr> vSlots = PrepareForReload();
    // The new contacts the server tries to create: those not removed.
    std::vector<LONG> vTried;
    for (LONG nIndex : m_vNewIndices) {
        const bool bRemoved =
            std::any_of(m_vRemoved.begin(), m_vRemoved.end(),
                        [&](const CContactSlotPtr& p) { return p->m_nIndex == nIndex; });
        if (!bRemoved) vTried.push_back(nIndex);
    }
    // The server reads its cache again even when a write failed, so the
    // contacts are found again before its failure is raised.
    HRESULT hr = m_lpServer->Flush();
    std::unique_ptr<com_error> pFailure;
    try {
        CheckCall(hr);
    } catch (const com_error& e) {
        pFailure = std::make_unique<com_error>(e);
    }
    Rebind(vSlots, vTried, CreatedEntries());
    if (pFailure) throw *pFailure;
}

void CBookState::Refresh()
{
    const std::vector<CContactSlotPtr> vSlots = PrepareForReload();
    Open();
    // The new server object has no pending change: removals and additions go.
    for (const CContactSlotPtr& slot : m_vRemoved) slot->m_bRemoved = false;
    m_vRemoved.clear();
    Rebind(vSlots, {}, {});
}

void CBookState::Rebind(const std::vector<CContactSlotPtr>& vSlots, const std::vector<LONG>& vTried,
                        const std::vector<std::wstring>& vCreated)
{
    Changed();
    const LONG nCount = Count();
    // The new contacts a failed Flush kept pending stand at the end, still
    // without an EntryID, in the order they were added.
    std::vector<LONG> vPending;
    CContactRecord record;
    for (LONG i = nCount; i >= 1 && vPending.size() < vTried.size(); --i) {
        ReadAt(i, record);
        if (SysStringLen(record.get().EntryID) != 0) break;
        vPending.insert(vPending.begin(), i);
    }
    auto indexOfNew = [&](CContactSlot& slot) -> LONG {
        auto it = std::find(vTried.begin(), vTried.end(), slot.m_nIndex);
        if (it == vTried.end()) return 0;  // removed before it was stored, or Refresh
        const size_t k = static_cast<size_t>(it - vTried.begin());
        if (k < vCreated.size() && !vCreated[k].empty()) {
            slot.m_strEntryID = vCreated[k];
            slot.m_bNew = false;
            return FindEntry(CBstr(vCreated[k].c_str()).get());
        }
        // Its place among those not created is its place among the pending.
        const auto nCreatedBefore =
            std::count_if(vCreated.begin(), vCreated.begin() + std::min(k, vCreated.size()),
                          [](const std::wstring& str) { return !str.empty(); });
        const size_t nRank = k - static_cast<size_t>(nCreatedBefore);
        return nRank < vPending.size() ? vPending[nRank] : 0;
    };

    // A contact missing from a load that missed something may be back at the next.
    SCODE status = S_OK;
    CBstr description;
    CheckCall(m_lpServer2->OpenStatus(&status, description.put()));
    const bool bComplete = status == S_OK;

    m_vSlots.assign(static_cast<size_t>(nCount), nullptr);
    m_vUnbound.clear();
    std::vector<CContactSlotPtr> vRemoved;
    for (const CContactSlotPtr& slot : vSlots) {
        const LONG nIndex = slot->m_bNew ? indexOfNew(*slot)
                            : slot->m_strEntryID.empty()
                                ? 0
                                : FindEntry(CBstr(slot->m_strEntryID.c_str()).get());
        slot->m_bGone = nIndex == 0;
        slot->m_bUnbound = nIndex == 0 && !bComplete && !slot->m_bNew;
        if (slot->m_bUnbound) m_vUnbound.push_back(slot.get());
        if (nIndex == 0) continue;
        slot->m_nIndex = nIndex;
        m_vSlots[static_cast<size_t>(nIndex) - 1] = slot.get();
        // A removal that a failed Flush could not make is still pending.
        if (slot->m_bRemoved) vRemoved.push_back(slot);
    }
    m_vRemoved = std::move(vRemoved);
    m_vNewIndices = std::move(vPending);
}
