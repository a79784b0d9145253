#include "values.h"

#include "allocator.h"

#include <cstring>

namespace wabstub {

namespace {

bool TypeFits(ULONG nColumn, ULONG nType)
{
    return PropType(nColumn) == UNSPECIFIED_TYPE || PropType(nColumn) == nType;
}

// What one column of a row shows: a stored property, a computed one, or nothing.
struct CResolvedColumn
{
    enum CKind
    {
        Missing,
        EntryId,
        ObjectType,
        Stored
    } eKind = Missing;
    const CProp* lpProp = nullptr;
};

CResolvedColumn Resolve(ULONG nColumn, const CEntryData& object)
{
    if (PropId(nColumn) == PropId(g_tagEntryId))
        return {object.nId != 0 && TypeFits(nColumn, PT_BINARY) ? CResolvedColumn::EntryId
                                                                : CResolvedColumn::Missing};
    if (PropId(nColumn) == PropId(g_tagObjectType))
        return {TypeFits(nColumn, PT_LONG) ? CResolvedColumn::ObjectType
                                           : CResolvedColumn::Missing};
    const CProp* lpProp = object.props.Find(nColumn);
    return {lpProp ? CResolvedColumn::Stored : CResolvedColumn::Missing, lpProp};
}

constexpr size_t Aligned(size_t cb)
{
    return (cb + 7) & ~size_t(7);
}

// Bytes a column's value needs beyond its SPropValue.
size_t ExtraBytes(const CResolvedColumn& column)
{
    if (column.eKind == CResolvedColumn::EntryId) return Aligned(g_cbEntryId);
    if (column.eKind != CResolvedColumn::Stored) return 0;
    const CPropValue& value = column.lpProp->value;
    switch (value.index()) {
    case 0:
        return Aligned(std::get<std::string>(value).size() + 1);
    case 1: {
        size_t cb = Aligned(std::get<CStrings>(value).size() * sizeof(LPSTR));
        for (const auto& str : std::get<CStrings>(value)) cb += Aligned(str.size() + 1);
        return cb;
    }
    case 4:
        return Aligned(std::get<CBytes>(value).size());
    }
    return 0;
}

// Hands out pieces of one block, in order.
class CCarver
{
public:
    explicit CCarver(void* lp) : m_lp(static_cast<uint8_t*>(lp)) {}
    void* Take(size_t cb)
    {
        void* lp = m_lp;
        m_lp += Aligned(cb);
        return lp;
    }
    char* Copy(const std::string& str)
    {
        auto lp = static_cast<char*>(Take(str.size() + 1));
        memcpy(lp, str.c_str(), str.size() + 1);
        return lp;
    }

private:
    uint8_t* m_lp;
};

void FillValue(SPropValue& dst, const CProp& prop, CCarver& carver)
{
    dst.ulPropTag = prop.nTag;
    const CPropValue& value = prop.value;
    switch (value.index()) {
    case 0:
        dst.Value.lpszA = carver.Copy(std::get<std::string>(value));
        break;
    case 1: {
        const CStrings& v = std::get<CStrings>(value);
        dst.Value.MVszA.cValues = static_cast<ULONG>(v.size());
        dst.Value.MVszA.lppszA = static_cast<LPSTR*>(carver.Take(v.size() * sizeof(LPSTR)));
        for (size_t i = 0; i < v.size(); ++i) dst.Value.MVszA.lppszA[i] = carver.Copy(v[i]);
        break;
    }
    case 2: {
        uint64_t n = std::get<CFileTime>(value).nTicks;
        dst.Value.ft.dwLowDateTime = static_cast<DWORD>(n);
        dst.Value.ft.dwHighDateTime = static_cast<DWORD>(n >> 32);
        break;
    }
    case 3:
        dst.Value.l = std::get<int32_t>(value);
        break;
    case 4: {
        const CBytes& b = std::get<CBytes>(value);
        dst.Value.bin.cb = static_cast<ULONG>(b.size());
        dst.Value.bin.lpb = static_cast<LPBYTE>(carver.Take(b.size()));
        if (!b.empty()) memcpy(dst.Value.bin.lpb, b.data(), b.size());
        break;
    }
    }
}

void FillColumn(SPropValue& dst, ULONG nColumn, const CResolvedColumn& column,
                const CEntryData& object, CCarver& carver)
{
    switch (column.eKind) {
    case CResolvedColumn::EntryId: {
        dst.ulPropTag = g_tagEntryId;
        dst.Value.bin.cb = static_cast<ULONG>(g_cbEntryId);
        dst.Value.bin.lpb = static_cast<LPBYTE>(carver.Take(g_cbEntryId));
        WriteEntryId(object.nObjectType, object.nId, dst.Value.bin.lpb);
        break;
    }
    case CResolvedColumn::ObjectType:
        dst.ulPropTag = g_tagObjectType;
        dst.Value.l = static_cast<LONG>(object.nObjectType);
        break;
    case CResolvedColumn::Stored:
        FillValue(dst, *column.lpProp, carver);
        break;
    case CResolvedColumn::Missing:
        dst.ulPropTag = PROP_TAG(PT_ERROR, PropId(nColumn));
        dst.Value.err = MAPI_E_NOT_FOUND;
        break;
    }
}

}  // namespace

bool IsComputed(ULONG nTag)
{
    return PropId(nTag) == PropId(g_tagEntryId) || PropId(nTag) == PropId(g_tagObjectType);
}

bool FillColumns(LPSPropValue lpProps, const std::vector<ULONG>& vColumns, const CEntryData& object)
{
    // Two passes: first what each column shows and how much room that takes,
    // then one chained block for all of it, carved up in column order.
    static std::vector<CResolvedColumn>
        vResolved;  // reused; calls are serialised by the global lock
    vResolved.clear();
    size_t cbExtra = 0;
    for (ULONG nColumn : vColumns) {
        vResolved.push_back(Resolve(nColumn, object));
        cbExtra += ExtraBytes(vResolved.back());
    }
    CCarver carver(cbExtra ? Allocator().AllocateMore(cbExtra, lpProps) : nullptr);
    bool bAll = true;
    for (size_t i = 0; i < vColumns.size(); ++i) {
        FillColumn(lpProps[i], vColumns[i], vResolved[i], object, carver);
        bAll &= vResolved[i].eKind != CResolvedColumn::Missing;
    }
    return bAll;
}

std::vector<ULONG> AllTags(const CEntryData& object)
{
    std::vector<ULONG> v;
    if (object.nId != 0) v.push_back(g_tagEntryId);
    v.push_back(g_tagObjectType);
    for (const auto& [id, prop] : object.props.All())
        if (!IsComputed(prop.nTag)) v.push_back(prop.nTag);
    return v;
}

bool ValueFromMapi(const SPropValue& src, CPropValue& out)
{
    const auto& v = src.Value;
    switch (PROP_TYPE(src.ulPropTag)) {
    case PT_STRING8:
        if (v.lpszA == nullptr) return false;
        out = std::string(v.lpszA);
        return true;
    case PT_MV_STRING8: {
        if (v.MVszA.cValues && v.MVszA.lppszA == nullptr) return false;
        CStrings list;
        for (ULONG i = 0; i < v.MVszA.cValues; ++i) {
            if (v.MVszA.lppszA[i] == nullptr) return false;
            list.emplace_back(v.MVszA.lppszA[i]);
        }
        out = std::move(list);
        return true;
    }
    case PT_SYSTIME:
        out = CFileTime{uint64_t(v.ft.dwHighDateTime) << 32 | v.ft.dwLowDateTime};
        return true;
    case PT_LONG:
        out = static_cast<int32_t>(v.l);
        return true;
    case PT_BINARY:
        if (v.bin.cb && v.bin.lpb == nullptr) return false;
        out = CBytes(v.bin.lpb, v.bin.lpb + v.bin.cb);
        return true;
    }
    return false;
}

}  // namespace wabstub
