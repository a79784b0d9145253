#include "objects.h"

#include "allocator.h"
#include "com.h"
#include "values.h"

#include <cstring>

namespace wabstub {

namespace {

using CRows = std::vector<std::shared_ptr<const CEntryData>>;

// The columns a table has before SetColumns.
const std::vector<ULONG> g_vDefaultColumns = {g_tagEntryId, g_tagObjectType, g_tagDisplayName};

void FreeRows(LPSRowSet lpRows)
{
    for (ULONG i = 0; i < lpRows->cRows; ++i) Allocator().Free(lpRows->aRow[i].lpProps);
    Allocator().Free(lpRows);
}

// As MAPI lays a row set out: the set and each row's property array are roots
// of their own; a row's strings and byte blocks are chained to its array.
LPSRowSet BuildRows(const CRows& vRows, size_t nFirst, size_t n, const std::vector<ULONG>& vColumns)
{
    auto lpRows = static_cast<LPSRowSet>(Allocator().Allocate(CbNewSRowSet(n)));
    try {
        for (size_t i = 0; i < n; ++i) {
            auto lpProps = static_cast<LPSPropValue>(
                Allocator().Allocate(vColumns.size() * sizeof(SPropValue)));
            lpRows->aRow[i].lpProps = lpProps;
            lpRows->aRow[i].cValues = static_cast<ULONG>(vColumns.size());
            lpRows->cRows = static_cast<ULONG>(i + 1);
            FillColumns(lpProps, vColumns, *vRows[nFirst + i]);
        }
    } catch (...) {
        FreeRows(lpRows);
        throw;
    }
    return lpRows;
}

std::vector<ULONG> TagList(const SPropTagArray& tags)
{
    return std::vector<ULONG>(tags.aulPropTag, tags.aulPropTag + tags.cValues);
}

// GetProps on any object: the asked-for tags, or all of them.
HRESULT GetPropsOf(const CEntryData& object, LPSPropTagArray lpTags, ULONG* lpcValues,
                   LPSPropValue* lppProps)
{
    if (lpcValues == nullptr || lppProps == nullptr) return MAPI_E_INVALID_PARAMETER;
    std::vector<ULONG> vTags = lpTags ? TagList(*lpTags) : AllTags(object);
    CBlockHolder block(Allocator().Allocate(vTags.size() * sizeof(SPropValue)));
    auto lpProps = static_cast<LPSPropValue>(block.Get());
    bool bAll = FillColumns(lpProps, vTags, object);
    *lpcValues = static_cast<ULONG>(vTags.size());
    *lppProps = static_cast<LPSPropValue>(block.Release());
    return bAll ? S_OK : MAPI_W_ERRORS_RETURNED;
}

void ReturnProblems(const std::vector<SPropProblem>& vProblems, LPSPropProblemArray* lppProblems)
{
    if (lppProblems == nullptr || vProblems.empty()) return;
    auto lp = static_cast<LPSPropProblemArray>(
        Allocator().Allocate(CbNewSPropProblemArray(vProblems.size())));
    lp->cProblem = static_cast<ULONG>(vProblems.size());
    std::copy(vProblems.begin(), vProblems.end(), lp->aProblem);
    *lppProblems = lp;
}

// Hands out one reference to a new object through an interface it supports.
template <class T>
HRESULT HandOut(T* lpObject, LPCIID lpInterface, LPUNKNOWN* lppUnk)
{
    HRESULT hr = S_OK;
    if (lpInterface == nullptr)
        *lppUnk = lpObject;
    else if (FAILED(hr = lpObject->QueryInterface(*lpInterface, reinterpret_cast<void**>(lppUnk))))
        *lppUnk = nullptr;
    if (lpInterface != nullptr) lpObject->Release();
    return hr;
}

// ---------------------------------------------------------------------------

class CTable : public CComObject<IMAPITable>
{
public:
    explicit CTable(CRows vRows)
        : CComObject("table"), m_vRows(std::move(vRows)), m_vColumns(g_vDefaultColumns)
    {}

    STDMETHODIMP SetColumns(LPSPropTagArray lpPropTagArray, ULONG ulFlags) override
    {
        WABSTUB_ENTER("IMAPITable::SetColumns");
        CCall call("IMAPITable::SetColumns");
        call.Arg("tags", TagsOrNull(lpPropTagArray));
        call.Arg("flags", ulFlags);
        return Run(call, [&]() -> HRESULT {
            if (lpPropTagArray == nullptr) return MAPI_E_INVALID_PARAMETER;
            m_vColumns = TagList(*lpPropTagArray);
            return S_OK;
        });
    }

    STDMETHODIMP SeekRow(BOOKMARK bkOrigin, LONG lRowCount, LONG* lplRowsSought) override
    {
        WABSTUB_ENTER("IMAPITable::SeekRow");
        CCall call("IMAPITable::SeekRow");
        call.Arg("bookmark", bkOrigin);
        call.Arg("rowCount", lRowCount);
        if (lplRowsSought) *lplRowsSought = 0;
        return Run(call, [&]() -> HRESULT {
            int64_t nBase;
            switch (bkOrigin) {
            case BOOKMARK_BEGINNING:
                nBase = 0;
                break;
            case BOOKMARK_CURRENT:
                nBase = static_cast<int64_t>(m_nCursor);
                break;
            case BOOKMARK_END:
                nBase = static_cast<int64_t>(m_vRows.size());
                break;
            default:
                return MAPI_E_INVALID_BOOKMARK;
            }
            int64_t nTo =
                std::clamp<int64_t>(nBase + lRowCount, 0, static_cast<int64_t>(m_vRows.size()));
            m_nCursor = static_cast<size_t>(nTo);
            if (lplRowsSought) *lplRowsSought = static_cast<LONG>(nTo - nBase);
            return S_OK;
        });
    }

    STDMETHODIMP QueryRows(LONG lRowCount, ULONG ulFlags, LPSRowSet* lppRows) override
    {
        WABSTUB_ENTER("IMAPITable::QueryRows");
        CCall call("IMAPITable::QueryRows");
        call.Arg("rowCount", lRowCount);
        call.Arg("flags", ulFlags);
        if (lppRows) *lppRows = nullptr;
        return Run(call, [&]() -> HRESULT {
            if (lppRows == nullptr || lRowCount == 0) return MAPI_E_INVALID_PARAMETER;
            if (lRowCount < 0) return MAPI_E_NO_SUPPORT;  // reading backwards
            size_t n = std::min(static_cast<size_t>(lRowCount), m_vRows.size() - m_nCursor);
            *lppRows = BuildRows(m_vRows, m_nCursor, n, m_vColumns);
            if (!(ulFlags & TBL_NOADVANCE)) m_nCursor += n;
            return S_OK;
        });
    }

    STDMETHODIMP GetLastError(HRESULT, ULONG, LPMAPIERROR*) override
        WABSTUB_NO_SUPPORT("IMAPITable::GetLastError") STDMETHODIMP
        Advise(ULONG, LPMAPIADVISESINK, ULONG*) override
        WABSTUB_NO_SUPPORT("IMAPITable::Advise") STDMETHODIMP Unadvise(ULONG) override
        WABSTUB_NO_SUPPORT("IMAPITable::Unadvise") STDMETHODIMP GetStatus(ULONG*, ULONG*) override
        WABSTUB_NO_SUPPORT("IMAPITable::GetStatus") STDMETHODIMP
        QueryColumns(ULONG, LPSPropTagArray*) override
        WABSTUB_NO_SUPPORT("IMAPITable::QueryColumns") STDMETHODIMP
        GetRowCount(ULONG, ULONG*) override
        WABSTUB_NO_SUPPORT("IMAPITable::GetRowCount") STDMETHODIMP
        SeekRowApprox(ULONG, ULONG) override
        WABSTUB_NO_SUPPORT("IMAPITable::SeekRowApprox") STDMETHODIMP
        QueryPosition(ULONG*, ULONG*, ULONG*) override
        WABSTUB_NO_SUPPORT("IMAPITable::QueryPosition") STDMETHODIMP
        FindRow(LPSRestriction, BOOKMARK, ULONG) override
        WABSTUB_NO_SUPPORT("IMAPITable::FindRow") STDMETHODIMP
        Restrict(LPSRestriction, ULONG) override
        WABSTUB_NO_SUPPORT("IMAPITable::Restrict") STDMETHODIMP CreateBookmark(BOOKMARK*) override
        WABSTUB_NO_SUPPORT("IMAPITable::CreateBookmark") STDMETHODIMP
        FreeBookmark(BOOKMARK) override WABSTUB_NO_SUPPORT("IMAPITable::FreeBookmark") STDMETHODIMP
        SortTable(LPSSortOrderSet, ULONG) override
        WABSTUB_NO_SUPPORT("IMAPITable::SortTable") STDMETHODIMP
        QuerySortOrder(LPSSortOrderSet*) override
        WABSTUB_NO_SUPPORT("IMAPITable::QuerySortOrder") STDMETHODIMP Abort() override
        WABSTUB_NO_SUPPORT("IMAPITable::Abort") STDMETHODIMP
        ExpandRow(ULONG, LPBYTE, ULONG, ULONG, LPSRowSet*, ULONG*) override
        WABSTUB_NO_SUPPORT("IMAPITable::ExpandRow") STDMETHODIMP
        CollapseRow(ULONG, LPBYTE, ULONG, ULONG*) override
        WABSTUB_NO_SUPPORT("IMAPITable::CollapseRow") STDMETHODIMP
        WaitForCompletion(ULONG, ULONG, ULONG*) override
        WABSTUB_NO_SUPPORT("IMAPITable::WaitForCompletion") STDMETHODIMP
        GetCollapseState(ULONG, ULONG, LPBYTE, ULONG*, LPBYTE*) override
        WABSTUB_NO_SUPPORT("IMAPITable::GetCollapseState") STDMETHODIMP
        SetCollapseState(ULONG, ULONG, LPBYTE, BOOKMARK*) override
        WABSTUB_NO_SUPPORT("IMAPITable::SetCollapseState")

            private : bool Supports(REFIID riid) const override
    {
        return IsEqualGUID(riid, g_iidMAPITable);
    }
    void OnFinalRelease() override
    {
        CRows().swap(m_vRows);
        std::vector<ULONG>().swap(m_vColumns);
    }

    CRows m_vRows;  // the rows as they were when the table was made
    std::vector<ULONG> m_vColumns;
    size_t m_nCursor = 0;
};

// ---------------------------------------------------------------------------

// A mail user or distribution list, opened or newly created. It works on a
// copy of the entry's properties; SaveChanges stores the copy.
class CEntryObject : public CPropObject<IMailUser>
{
public:
    CEntryObject(std::shared_ptr<CLiveStore> store, CEntryData data, uint32_t nContainerId,
                 bool bWritable)
        : CPropObject("entry"), m_lpStore(std::move(store)), m_data(std::move(data)),
          m_nContainerId(nContainerId), m_bWritable(bWritable)
    {}

    STDMETHODIMP GetProps(LPSPropTagArray lpPropTagArray, ULONG ulFlags, ULONG* lpcValues,
                          LPSPropValue* lppPropArray) override
    {
        WABSTUB_ENTER("IMAPIProp::GetProps");
        CCall call("IMAPIProp::GetProps");
        call.Arg("tags", TagsOrNull(lpPropTagArray));
        call.Arg("flags", ulFlags);
        if (lpcValues) *lpcValues = 0;
        if (lppPropArray) *lppPropArray = nullptr;
        return Run(call,
                   [&] { return GetPropsOf(m_data, lpPropTagArray, lpcValues, lppPropArray); });
    }

    STDMETHODIMP SetProps(ULONG cValues, LPSPropValue lpPropArray,
                          LPSPropProblemArray* lppProblems) override
    {
        WABSTUB_ENTER("IMAPIProp::SetProps");
        CCall call("IMAPIProp::SetProps");
        if (call.Logging()) {
            nlohmann::json values = nlohmann::json::array();
            for (ULONG i = 0; lpPropArray && i < cValues; ++i)
                values.push_back({{"tag", TagToText(lpPropArray[i].ulPropTag)},
                                  {"value", ValueForLog(lpPropArray[i])}});
            call.Arg("values", lpPropArray ? values : nlohmann::json(nullptr));
        }
        if (lppProblems) *lppProblems = nullptr;
        return Run(call, [&]() -> HRESULT {
            if (!m_bWritable) return MAPI_E_NO_ACCESS;
            if (lpPropArray == nullptr && cValues != 0) return MAPI_E_INVALID_PARAMETER;
            std::vector<SPropProblem> vProblems;
            for (ULONG i = 0; i < cValues; ++i) {
                CPropValue value;
                ULONG nTag = lpPropArray[i].ulPropTag;
                if (IsComputed(nTag))
                    vProblems.push_back({i, nTag, MAPI_E_COMPUTED});
                else if (!ValueFromMapi(lpPropArray[i], value))
                    vProblems.push_back({i, nTag, MAPI_E_BAD_VALUE});
                else
                    m_data.props.Set(nTag, std::move(value));
            }
            ReturnProblems(vProblems, lppProblems);
            return S_OK;
        });
    }

    STDMETHODIMP DeleteProps(LPSPropTagArray lpPropTagArray,
                             LPSPropProblemArray* lppProblems) override
    {
        WABSTUB_ENTER("IMAPIProp::DeleteProps");
        CCall call("IMAPIProp::DeleteProps");
        call.Arg("tags", TagsOrNull(lpPropTagArray));
        if (lppProblems) *lppProblems = nullptr;
        return Run(call, [&]() -> HRESULT {
            if (!m_bWritable) return MAPI_E_NO_ACCESS;
            if (lpPropTagArray == nullptr) return MAPI_E_INVALID_PARAMETER;
            for (ULONG nTag : TagList(*lpPropTagArray))
                if (!IsComputed(nTag)) m_data.props.Erase(nTag);
            return S_OK;
        });
    }

    STDMETHODIMP SaveChanges(ULONG ulFlags) override
    {
        WABSTUB_ENTER("IMAPIProp::SaveChanges");
        CCall call("IMAPIProp::SaveChanges");
        call.Arg("flags", ulFlags);
        return Run(call, [&]() -> HRESULT {
            if (!m_bWritable) return MAPI_E_NO_ACCESS;
            CEntryData pending = m_data;
            CFileTime now = Now();
            pending.props.Set(g_tagLastModificationTime, now);
            if (pending.nId == 0) pending.props.Set(g_tagCreationTime, now);
            ComposeDisplayName(pending.props);
            HRESULT hr = m_lpStore->SaveEntry(pending, m_nContainerId);
            if (SUCCEEDED(hr)) m_data = std::move(pending);
            return hr;
        });
    }

private:
    bool Supports(REFIID riid) const override
    {
        return IsEqualGUID(riid, g_iidMAPIProp) ||
               (m_data.nObjectType == MAIL_USER_TYPE && IsEqualGUID(riid, g_iidMailUser));
    }
    void OnFinalRelease() override
    {
        m_lpStore.reset();
        m_data = CEntryData{};
    }

    // The real library never stores an entry without a display name.
    static void ComposeDisplayName(CPropMap& props)
    {
        auto text = [&props](ULONG nTag) {
            const CProp* lp = props.Find(nTag);
            return lp ? std::get<std::string>(lp->value) : std::string();
        };
        if (!text(g_tagDisplayName).empty()) return;
        std::string strName;
        for (ULONG nTag : {g_tagGivenName, g_tagMiddleName, g_tagSurname}) {
            std::string strPart = text(nTag);
            if (!strPart.empty()) strName += (strName.empty() ? "" : " ") + strPart;
        }
        if (strName.empty()) strName = text(g_tagEmailAddress);
        if (const CProp* lp = props.Find(g_tagContactEmailAddresses); strName.empty() && lp)
            for (const auto& s : std::get<CStrings>(lp->value))
                if (strName.empty()) strName = s;
        if (!strName.empty()) props.Set(g_tagDisplayName, strName);
    }

    std::shared_ptr<CLiveStore> m_lpStore;
    CEntryData m_data;        // nId 0 until a new entry is first saved
    uint32_t m_nContainerId;  // where a new entry goes
    bool m_bWritable;
};

// ---------------------------------------------------------------------------

// The root container (id 0), whose table lists the containers, or one container.
class CContainerObject : public CPropObject<IABContainer>
{
public:
    CContainerObject(std::shared_ptr<CLiveStore> store, uint32_t nId, bool bWritable)
        : CPropObject("container"), m_lpStore(std::move(store)), m_nId(nId), m_bWritable(bWritable)
    {}

    STDMETHODIMP GetContentsTable(ULONG ulFlags, LPMAPITABLE* lppTable) override
    {
        WABSTUB_ENTER("IABContainer::GetContentsTable");
        CCall call("IABContainer::GetContentsTable");
        call.Arg("flags", ulFlags);
        if (lppTable) *lppTable = nullptr;
        return Run(call, [&]() -> HRESULT {
            if (lppTable == nullptr) return MAPI_E_INVALID_PARAMETER;
            if (HRESULT hr = m_lpStore->Refresh(); FAILED(hr)) return hr;
            CRows vRows;
            if (m_nId == 0) {
                for (const auto& c : m_lpStore->Containers())
                    vRows.push_back(std::make_shared<CEntryData>(Describe(c->nId, c->strName)));
            } else {
                const auto* lpContainer = m_lpStore->FindContainer(m_nId);
                if (lpContainer == nullptr)
                    return MAPI_E_NOT_FOUND;  // gone from a file rewritten by someone else
                vRows.assign(lpContainer->lEntries.begin(), lpContainer->lEntries.end());
            }
            *lppTable = new CTable(std::move(vRows));
            return S_OK;
        });
    }

    STDMETHODIMP CreateEntry(ULONG cbEntryID, LPENTRYID, ULONG ulCreateFlags,
                             LPMAPIPROP* lppMAPIPropEntry) override
    {
        WABSTUB_ENTER("IABContainer::CreateEntry");
        CCall call("IABContainer::CreateEntry");
        call.Arg("cbEntryID", cbEntryID);
        call.Arg("flags", ulCreateFlags);
        if (lppMAPIPropEntry) *lppMAPIPropEntry = nullptr;
        return Run(call, [&]() -> HRESULT {
            if (lppMAPIPropEntry == nullptr) return MAPI_E_INVALID_PARAMETER;
            if (m_nId == 0) return MAPI_E_NO_SUPPORT;
            if (!m_bWritable) return MAPI_E_NO_ACCESS;
            // The template identifier is not looked at: the new entry is always a mail user.
            *lppMAPIPropEntry = new CEntryObject(m_lpStore, CEntryData{}, m_nId, true);
            return S_OK;
        });
    }

    STDMETHODIMP DeleteEntries(LPENTRYLIST lpEntries, ULONG ulFlags) override
    {
        WABSTUB_ENTER("IABContainer::DeleteEntries");
        CCall call("IABContainer::DeleteEntries");
        if (call.Logging()) {
            nlohmann::json entries = nlohmann::json::array();
            for (ULONG i = 0; lpEntries && i < lpEntries->cValues; ++i)
                entries.push_back(HexOrNull(lpEntries->lpbin[i].lpb, lpEntries->lpbin[i].cb));
            call.Arg("entries", lpEntries ? entries : nlohmann::json(nullptr));
        }
        call.Arg("flags", ulFlags);
        return Run(call, [&]() -> HRESULT {
            if (lpEntries == nullptr || (lpEntries->cValues && lpEntries->lpbin == nullptr))
                return MAPI_E_INVALID_PARAMETER;
            std::vector<uint32_t> vIds;
            for (ULONG i = 0; i < lpEntries->cValues; ++i) {
                uint32_t nType, nId;
                if (ParseEntryId(lpEntries->lpbin[i].lpb, lpEntries->lpbin[i].cb, nType, nId) &&
                    nType != CONTAINER_TYPE)
                    vIds.push_back(nId);
            }
            size_t nDeleted = 0;
            HRESULT hr = m_lpStore->DeleteEntries(vIds, m_nId, nDeleted);
            if (FAILED(hr) || nDeleted == lpEntries->cValues) return hr;
            return nDeleted == 0 ? MAPI_E_NOT_FOUND : MAPI_W_PARTIAL_COMPLETION;
        });
    }

    STDMETHODIMP GetProps(LPSPropTagArray lpPropTagArray, ULONG ulFlags, ULONG* lpcValues,
                          LPSPropValue* lppPropArray) override
    {
        WABSTUB_ENTER("IMAPIProp::GetProps");
        CCall call("IMAPIProp::GetProps");
        call.Arg("tags", TagsOrNull(lpPropTagArray));
        call.Arg("flags", ulFlags);
        if (lpcValues) *lpcValues = 0;
        if (lppPropArray) *lppPropArray = nullptr;
        return Run(call, [&] {
            const auto* lpContainer = m_nId ? m_lpStore->FindContainer(m_nId) : nullptr;
            return GetPropsOf(Describe(m_nId, lpContainer ? lpContainer->strName : std::string()),
                              lpPropTagArray, lpcValues, lppPropArray);
        });
    }

    STDMETHODIMP GetHierarchyTable(ULONG, LPMAPITABLE*) override
        WABSTUB_NO_SUPPORT("IABContainer::GetHierarchyTable") STDMETHODIMP
        OpenEntry(ULONG, LPENTRYID, LPCIID, ULONG, ULONG*, LPUNKNOWN*) override
        WABSTUB_NO_SUPPORT("IABContainer::OpenEntry") STDMETHODIMP
        SetSearchCriteria(LPSRestriction, LPENTRYLIST, ULONG) override
        WABSTUB_NO_SUPPORT("IABContainer::SetSearchCriteria") STDMETHODIMP
        GetSearchCriteria(ULONG, LPSRestriction*, LPENTRYLIST*, ULONG*) override
        WABSTUB_NO_SUPPORT("IABContainer::GetSearchCriteria") STDMETHODIMP
        CopyEntries(LPENTRYLIST, ULONG, LPMAPIPROGRESS, ULONG) override
        WABSTUB_NO_SUPPORT("IABContainer::CopyEntries") STDMETHODIMP
        ResolveNames(LPSPropTagArray, ULONG, LPADRLIST, LPFlagList) override
        WABSTUB_NO_SUPPORT("IABContainer::ResolveNames")

            private :
        // A container as a row: its identifier, object type and name.
        static CEntryData Describe(uint32_t nId, const std::string& strName)
    {
        CEntryData row{nId, CONTAINER_TYPE, {}};
        if (nId != 0) row.props.Set(g_tagDisplayName, strName);
        return row;
    }
    bool Supports(REFIID riid) const override
    {
        return IsEqualGUID(riid, g_iidMAPIProp) || IsEqualGUID(riid, g_iidMAPIContainer) ||
               IsEqualGUID(riid, g_iidABContainer);
    }
    void OnFinalRelease() override { m_lpStore.reset(); }

    std::shared_ptr<CLiveStore> m_lpStore;
    uint32_t m_nId;  // 0 for the root
    bool m_bWritable;
};

// ---------------------------------------------------------------------------

class CAddrBook : public CPropObject<IAddrBook>
{
public:
    explicit CAddrBook(std::shared_ptr<CLiveStore> store)
        : CPropObject("address book"), m_lpStore(std::move(store))
    {}

    STDMETHODIMP OpenEntry(ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                           ULONG* lpulObjType, LPUNKNOWN* lppUnk) override
    {
        WABSTUB_ENTER("IAddrBook::OpenEntry");
        CCall call("IAddrBook::OpenEntry");
        call.Arg("entryID", HexOrNull(lpEntryID, cbEntryID));
        call.Arg("iid", GuidOrNull(lpInterface));
        call.Arg("flags", ulFlags);
        if (lpulObjType) *lpulObjType = 0;
        if (lppUnk) *lppUnk = nullptr;
        return Run(call, [&]() -> HRESULT {
            if (lpulObjType == nullptr || lppUnk == nullptr) return MAPI_E_INVALID_PARAMETER;
            if (HRESULT hr = m_lpStore->Refresh(); FAILED(hr)) return hr;
            const bool bWritable = (ulFlags & (MAPI_MODIFY | MAPI_BEST_ACCESS)) != 0;
            if (cbEntryID == 0 || lpEntryID == nullptr) {
                *lpulObjType = MAPI_ABCONT;
                return HandOut(new CContainerObject(m_lpStore, 0, bWritable), lpInterface, lppUnk);
            }
            uint32_t nType, nId;
            if (!ParseEntryId(lpEntryID, cbEntryID, nType, nId)) return MAPI_E_NOT_FOUND;
            if (nType == CONTAINER_TYPE) {
                if (!m_lpStore->FindContainer(nId)) return MAPI_E_NOT_FOUND;
                *lpulObjType = MAPI_ABCONT;
                return HandOut(new CContainerObject(m_lpStore, nId, bWritable), lpInterface,
                               lppUnk);
            }
            std::shared_ptr<CEntryData> entry = m_lpStore->FindEntry(nId);
            if (!entry || entry->nObjectType != nType) return MAPI_E_NOT_FOUND;
            *lpulObjType = entry->nObjectType;
            HRESULT hr =
                HandOut(new CEntryObject(m_lpStore, *entry, 0, bWritable), lpInterface, lppUnk);
            if (FAILED(hr)) *lpulObjType = 0;
            return hr;
        });
    }

    STDMETHODIMP GetPAB(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) override
    {
        WABSTUB_ENTER("IAddrBook::GetPAB");
        CCall call("IAddrBook::GetPAB");
        if (lpcbEntryID) *lpcbEntryID = 0;
        if (lppEntryID) *lppEntryID = nullptr;
        return Run(call, [&]() -> HRESULT {
            if (lpcbEntryID == nullptr || lppEntryID == nullptr) return MAPI_E_INVALID_PARAMETER;
            const auto* lpPab = m_lpStore->Pab();
            if (lpPab == nullptr) return MAPI_E_NOT_FOUND;
            CBytes id = MakeEntryId(CONTAINER_TYPE, lpPab->nId);
            void* lp = Allocator().Allocate(id.size());
            memcpy(lp, id.data(), id.size());
            *lpcbEntryID = static_cast<ULONG>(id.size());
            *lppEntryID = static_cast<LPENTRYID>(lp);
            return S_OK;
        });
    }

    STDMETHODIMP CompareEntryIDs(ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG, ULONG*) override
        WABSTUB_NO_SUPPORT("IAddrBook::CompareEntryIDs") STDMETHODIMP
        Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG*) override
        WABSTUB_NO_SUPPORT("IAddrBook::Advise") STDMETHODIMP Unadvise(ULONG) override
        WABSTUB_NO_SUPPORT("IAddrBook::Unadvise") STDMETHODIMP
        CreateOneOff(LPTSTR, LPTSTR, LPTSTR, ULONG, ULONG*, LPENTRYID*) override
        WABSTUB_NO_SUPPORT("IAddrBook::CreateOneOff") STDMETHODIMP
        NewEntry(ULONG, ULONG, ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG*, LPENTRYID*) override
        WABSTUB_NO_SUPPORT("IAddrBook::NewEntry") STDMETHODIMP
        ResolveName(ULONG_PTR, ULONG, LPTSTR, LPADRLIST) override
        WABSTUB_NO_SUPPORT("IAddrBook::ResolveName") STDMETHODIMP
        Address(ULONG*, LPADRPARM, LPADRLIST*) override
        WABSTUB_NO_SUPPORT("IAddrBook::Address") STDMETHODIMP
        Details(ULONG*, LPFNDISMISS, LPVOID, ULONG, LPENTRYID, LPFNBUTTON, LPVOID, LPTSTR,
                ULONG) override WABSTUB_NO_SUPPORT("IAddrBook::Details") STDMETHODIMP
        RecipOptions(ULONG, ULONG, LPADRENTRY) override
        WABSTUB_NO_SUPPORT("IAddrBook::RecipOptions") STDMETHODIMP
        QueryDefaultRecipOpt(LPTSTR, ULONG, ULONG*, LPSPropValue*) override
        WABSTUB_NO_SUPPORT("IAddrBook::QueryDefaultRecipOpt") STDMETHODIMP
        SetPAB(ULONG, LPENTRYID) override WABSTUB_NO_SUPPORT("IAddrBook::SetPAB") STDMETHODIMP
        GetDefaultDir(ULONG*, LPENTRYID*) override
        WABSTUB_NO_SUPPORT("IAddrBook::GetDefaultDir") STDMETHODIMP
        SetDefaultDir(ULONG, LPENTRYID) override
        WABSTUB_NO_SUPPORT("IAddrBook::SetDefaultDir") STDMETHODIMP
        GetSearchPath(ULONG, LPSRowSet*) override
        WABSTUB_NO_SUPPORT("IAddrBook::GetSearchPath") STDMETHODIMP
        SetSearchPath(ULONG, LPSRowSet) override
        WABSTUB_NO_SUPPORT("IAddrBook::SetSearchPath") STDMETHODIMP
        PrepareRecips(ULONG, LPSPropTagArray, LPADRLIST) override
        WABSTUB_NO_SUPPORT("IAddrBook::PrepareRecips")

            private : bool Supports(REFIID riid) const override
    {
        return IsEqualGUID(riid, g_iidMAPIProp) || IsEqualGUID(riid, g_iidAddrBook);
    }
    void OnFinalRelease() override { m_lpStore.reset(); }

    std::shared_ptr<CLiveStore> m_lpStore;
};

// ---------------------------------------------------------------------------

class CWabObject : public CComObject<IWABObject>
{
public:
    CWabObject() : CComObject("WAB object") {}

    STDMETHODIMP AllocateBuffer(ULONG cbSize, LPVOID* lppBuffer) override
    {
        WABSTUB_ENTER("IWABObject::AllocateBuffer");
        CCall call("IWABObject::AllocateBuffer");
        call.Arg("size", cbSize);
        if (lppBuffer) *lppBuffer = nullptr;
        return Run(call, [&]() -> HRESULT {
            if (lppBuffer == nullptr) return MAPI_E_INVALID_PARAMETER;
            *lppBuffer = Allocator().Allocate(cbSize);
            return S_OK;
        });
    }

    STDMETHODIMP AllocateMore(ULONG cbSize, LPVOID lpObject, LPVOID* lppBuffer) override
    {
        WABSTUB_ENTER("IWABObject::AllocateMore");
        CCall call("IWABObject::AllocateMore");
        call.Arg("size", cbSize);
        if (lppBuffer) *lppBuffer = nullptr;
        return Run(call, [&]() -> HRESULT {
            if (lppBuffer == nullptr) return MAPI_E_INVALID_PARAMETER;
            *lppBuffer = Allocator().AllocateMore(cbSize, lpObject);
            return *lppBuffer ? S_OK : MAPI_E_INVALID_PARAMETER;
        });
    }

    // Logged, never failed on purpose: a FreeBuffer that did not free would only leak.
    STDMETHODIMP FreeBuffer(LPVOID lpBuffer) override
    {
        WABSTUB_ENTER("IWABObject::FreeBuffer");
        CCall call("IWABObject::FreeBuffer");
        call.Arg("null", lpBuffer == nullptr);
        return call.Done(Allocator().Free(lpBuffer));
    }

    STDMETHODIMP GetLastError(HRESULT, ULONG, LPMAPIERROR*) override
        WABSTUB_NO_SUPPORT("IWABObject::GetLastError") STDMETHODIMP Backup(LPSTR) override
        WABSTUB_NO_SUPPORT("IWABObject::Backup") STDMETHODIMP Import(LPSTR) override
        WABSTUB_NO_SUPPORT("IWABObject::Import") STDMETHODIMP Find(LPADRBOOK, HWND) override
        WABSTUB_NO_SUPPORT("IWABObject::Find") STDMETHODIMP
        VCardDisplay(LPADRBOOK, HWND, LPSTR) override
        WABSTUB_NO_SUPPORT("IWABObject::VCardDisplay") STDMETHODIMP
        LDAPUrl(LPADRBOOK, HWND, ULONG, LPSTR, LPMAILUSER*) override
        WABSTUB_NO_SUPPORT("IWABObject::LDAPUrl") STDMETHODIMP
        VCardCreate(LPADRBOOK, ULONG, LPSTR, LPMAILUSER) override
        WABSTUB_NO_SUPPORT("IWABObject::VCardCreate") STDMETHODIMP
        VCardRetrieve(LPADRBOOK, ULONG, LPSTR, LPMAILUSER*) override
        WABSTUB_NO_SUPPORT("IWABObject::VCardRetrieve") STDMETHODIMP
        GetMe(LPADRBOOK, ULONG, DWORD*, SBinary*, ULONG) override
        WABSTUB_NO_SUPPORT("IWABObject::GetMe") STDMETHODIMP
        SetMe(LPADRBOOK, ULONG, SBinary, ULONG) override WABSTUB_NO_SUPPORT("IWABObject::SetMe")

            private :
        // The utility object has no published identifier of its own here: IUnknown only.
        bool Supports(REFIID) const override
    {
        return false;
    }
    void OnFinalRelease() override {}
};

}  // namespace

void CreateBookObjects(const std::shared_ptr<CLiveStore>& store, LPADRBOOK* lppAdrBook,
                       LPWABOBJECT* lppWABObject)
{
    *lppAdrBook = new CAddrBook(store);
    *lppWABObject = new CWabObject();
}

}  // namespace wabstub
