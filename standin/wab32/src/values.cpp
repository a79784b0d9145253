#include "values.h"

#include "allocator.h"

#include <cstring>

namespace wabstub {

namespace {

char* CopyString(const std::string& str, void* lpRoot) {
    char* lp = static_cast<char*>(Allocator().AllocateMore(str.size() + 1, lpRoot));
    memcpy(lp, str.c_str(), str.size() + 1);
    return lp;
}

void FillValue(SPropValue& dst, ULONG nTag, const PropValue& value, void* lpRoot) {
    dst.ulPropTag = nTag;
    switch (value.index()) {
    case 0:
        dst.Value.lpszA = CopyString(std::get<std::string>(value), lpRoot);
        break;
    case 1: {
        const Strings& v = std::get<Strings>(value);
        dst.Value.MVszA.cValues = static_cast<ULONG>(v.size());
        dst.Value.MVszA.lppszA =
            static_cast<LPSTR*>(Allocator().AllocateMore(v.size() * sizeof(LPSTR), lpRoot));
        for (size_t i = 0; i < v.size(); ++i)
            dst.Value.MVszA.lppszA[i] = CopyString(v[i], lpRoot);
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
        const Bytes& b = std::get<Bytes>(value);
        dst.Value.bin.cb = static_cast<ULONG>(b.size());
        dst.Value.bin.lpb = static_cast<LPBYTE>(Allocator().AllocateMore(b.size(), lpRoot));
        if (!b.empty())
            memcpy(dst.Value.bin.lpb, b.data(), b.size());
        break;
    }
    }
}

bool TypeFits(ULONG nColumn, ULONG nType) {
    return PropType(nColumn) == g_nUnspecifiedType || PropType(nColumn) == nType;
}

}  // namespace

bool IsComputed(ULONG nTag) {
    return PropId(nTag) == PropId(g_tagEntryId) || PropId(nTag) == PropId(g_tagObjectType);
}

bool FillColumn(SPropValue& dst, ULONG nColumn, const CEntryData& object, void* lpRoot) {
    if (PropId(nColumn) == PropId(g_tagEntryId)) {
        if (object.nId != 0 && TypeFits(nColumn, PT_BINARY)) {
            FillValue(dst, g_tagEntryId, MakeEntryId(object.nObjectType, object.nId), lpRoot);
            return true;
        }
    } else if (PropId(nColumn) == PropId(g_tagObjectType)) {
        if (TypeFits(nColumn, PT_LONG)) {
            FillValue(dst, g_tagObjectType, static_cast<int32_t>(object.nObjectType), lpRoot);
            return true;
        }
    } else if (const CProp* lpProp = object.props.Find(nColumn)) {
        FillValue(dst, lpProp->nTag, lpProp->value, lpRoot);
        return true;
    }
    dst.ulPropTag = PROP_TAG(PT_ERROR, PropId(nColumn));
    dst.Value.err = MAPI_E_NOT_FOUND;
    return false;
}

std::vector<ULONG> AllTags(const CEntryData& object) {
    std::vector<ULONG> v;
    if (object.nId != 0)
        v.push_back(g_tagEntryId);
    v.push_back(g_tagObjectType);
    for (const auto& [id, prop] : object.props.All())
        if (!IsComputed(prop.nTag))
            v.push_back(prop.nTag);
    return v;
}

bool ValueFromMapi(const SPropValue& src, PropValue& out) {
    const auto& v = src.Value;
    switch (PROP_TYPE(src.ulPropTag)) {
    case PT_STRING8:
        if (v.lpszA == nullptr)
            return false;
        out = std::string(v.lpszA);
        return true;
    case PT_MV_STRING8: {
        if (v.MVszA.cValues && v.MVszA.lppszA == nullptr)
            return false;
        Strings list;
        for (ULONG i = 0; i < v.MVszA.cValues; ++i) {
            if (v.MVszA.lppszA[i] == nullptr)
                return false;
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
        if (v.bin.cb && v.bin.lpb == nullptr)
            return false;
        out = Bytes(v.bin.lpb, v.bin.lpb + v.bin.cb);
        return true;
    }
    return false;
}

}  // namespace wabstub
