#include "Dispatch.h"
#include "ScriptError.h"
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace {

using CKind = CDispatchMember::CKind;

// The dual interfaces of the component, each with its place in g_rgTables.
const IID* const g_rgDualInterfaces[] = {&IID_IScriptAddressBook, &IID_IScriptContact,
                                         &IID_IScriptContactList};

// Loaded on first use from the DLL's own TYPELIB resource, so the objects work
// whatever the registry holds. Each place is filled once: a thread that loses
// the race to fill it drops what it made and takes the winner's. Released
// when the DLL is unloaded.
ITypeLib* volatile g_pTypeLib = nullptr;
CDispatchTable* volatile g_rgTables[ARRAYSIZE(g_rgDualInterfaces)] = {};

// Puts p in an empty place; returns the pointer the place then holds.
template <class T>
T* Publish(T* volatile& place, T* p) noexcept
{
    T* pWinner = static_cast<T*>(
        InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&place), p, nullptr));
    return pWinner ? pWinner : p;
}

ITypeLib* TypeLib()
{
    if (ITypeLib* pLib = g_pTypeLib) return pLib;
    wchar_t szPath[MAX_PATH];
    DWORD cch = GetModuleFileNameW(g_Module.m_hInstance, szPath, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH) CheckCall(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
    com_ptr<ITypeLib> pLib;
    CheckCall(LoadTypeLibEx(szPath, REGKIND_NONE, pLib.put()));
    ITypeLib* pKept = Publish(g_pTypeLib, pLib.get());
    if (pKept == pLib.get()) pLib.detach();
    return pKept;
}

size_t PlaceOf(REFGUID guid)
{
    for (size_t i = 0; i < ARRAYSIZE(g_rgDualInterfaces); ++i)
        if (IsEqualGUID(guid, *g_rgDualInterfaces[i])) return i;
    throw com_error(TYPE_E_ELEMENTNOTFOUND);
}

wchar_t FoldAscii(wchar_t ch) noexcept
{
    return ch >= L'a' && ch <= L'z' ? static_cast<wchar_t>(ch - L'a' + L'A') : ch;
}

// The vtable half of a dual interface, whose functions carry their offsets.
com_ptr<ITypeInfo> VtableHalf(ITypeInfo* pInfo)
{
    com_ptr<ITypeInfo> pHalf;
    HREFTYPE hRef = 0;
    if (SUCCEEDED(pInfo->GetRefTypeOfImplType(static_cast<UINT>(-1), &hRef)) &&
        SUCCEEDED(pInfo->GetRefTypeInfo(hRef, pHalf.put())))
        return pHalf;
    pInfo->AddRef();
    return com_ptr<ITypeInfo>::attach(pInfo);
}

// An interface pointer goes into a VARIANT as VT_DISPATCH when the interface
// derives from IDispatch, as the type library's Invoke does it.
CKind InterfaceKind(ITypeInfo* pInfo, HREFTYPE hRef)
{
    com_ptr<ITypeInfo> pRef;
    TYPEATTR* pAttr = nullptr;
    if (FAILED(pInfo->GetRefTypeInfo(hRef, pRef.put())) || FAILED(pRef->GetTypeAttr(&pAttr)))
        return CKind::Other;
    const bool bDispatch =
        pAttr->typekind == TKIND_DISPATCH ||
        (pAttr->typekind == TKIND_INTERFACE && (pAttr->wTypeFlags & TYPEFLAG_FDISPATCHABLE));
    const bool bInterface = bDispatch || pAttr->typekind == TKIND_INTERFACE;
    pRef->ReleaseTypeAttr(pAttr);
    return bDispatch ? CKind::Dispatch : bInterface ? CKind::Unknown : CKind::Other;
}

CKind ArgumentKind(const TYPEDESC& t)
{
    switch (t.vt) {
    case VT_BSTR:
        return CKind::Bstr;
    case VT_I4:
        return CKind::Long;
    case VT_VARIANT:
        return CKind::Variant;
    default:
        return CKind::Other;
    }
}

CKind ResultKind(ITypeInfo* pInfo, const TYPEDESC& t)
{
    if (t.vt != VT_PTR) return CKind::Other;
    const TYPEDESC& target = *t.lptdesc;
    switch (target.vt) {
    case VT_BSTR:
        return CKind::Bstr;
    case VT_I4:
        return CKind::Long;
    case VT_DATE:
        return CKind::Date;
    case VT_PTR:
        if (target.lptdesc->vt == VT_UNKNOWN) return CKind::Unknown;
        if (target.lptdesc->vt == VT_DISPATCH) return CKind::Dispatch;
        if (target.lptdesc->vt == VT_USERDEFINED)
            return InterfaceKind(pInfo, target.lptdesc->hreftype);
        return CKind::Other;
    default:
        return CKind::Other;
    }
}

// At most one [in] parameter and one [out, retval] after it.
CDispatchMember MemberOf(ITypeInfo* pInfo, const FUNCDESC& func)
{
    CDispatchMember member;
    member.memid = func.memid;
    member.invkind = func.invkind;
    member.oVft = func.oVft;
    SHORT nIn = func.cParams;
    if (nIn > 0 && (func.lprgelemdescParam[nIn - 1].paramdesc.wParamFlags & PARAMFLAG_FRETVAL)) {
        member.result = ResultKind(pInfo, func.lprgelemdescParam[nIn - 1].tdesc);
        --nIn;
    }
    if (nIn == 1) member.argument = ArgumentKind(func.lprgelemdescParam[0].tdesc);
    const bool bPlain = func.funckind == FUNC_PUREVIRTUAL && func.callconv == CC_STDCALL &&
                        func.elemdescFunc.tdesc.vt == VT_HRESULT && nIn <= 1 &&
                        func.cParamsOpt == 0;
    if (!bPlain) member.argument = CKind::Other;
    return member;
}

LONGLONG MemberKey(MEMBERID memid, INVOKEKIND invkind)
{
    return (static_cast<LONGLONG>(memid) << 8) | invkind;
}

template <class... TArgs>
HRESULT CallVtable(void* pThis, SHORT oVft, TArgs... args)
{
    using Method = HRESULT(STDMETHODCALLTYPE*)(void*, TArgs...);
    void** lpVtable = *static_cast<void***>(pThis);
    return reinterpret_cast<Method>(lpVtable[oVft / static_cast<SHORT>(sizeof(void*))])(pThis,
                                                                                        args...);
}

template <class... TOut>
HRESULT CallWith(void* pThis, const CDispatchMember& member, VARIANT& argument, TOut... out)
{
    switch (member.argument) {
    case CKind::None:
        return CallVtable(pThis, member.oVft, out...);
    case CKind::Bstr:
        return CallVtable(pThis, member.oVft, V_BSTR(&argument), out...);
    case CKind::Long:
        return CallVtable(pThis, member.oVft, V_I4(&argument), out...);
    default:
        return CallVtable(pThis, member.oVft, argument, out...);  // a VARIANT, by value
    }
}

// The argument as the parameter's type: the caller's own VARIANT when it is
// of that type, else a converted copy in conv.
HRESULT Coerce(VARIANT& given, CKind kind, VARIANT& conv, VARIANT*& pArgument)
{
    const VARTYPE vt = kind == CKind::Bstr ? VT_BSTR : VT_I4;
    if (kind == CKind::Variant || V_VT(&given) == vt) {
        pArgument = &given;
        return S_OK;
    }
    HRESULT hr = VariantCopyInd(&conv, &given);
    if (SUCCEEDED(hr)) hr = VariantChangeType(&conv, &conv, 0, vt);
    pArgument = &conv;
    return hr;
}

// A failed call as the type library's Invoke reports it: DISP_E_EXCEPTION
// and the error information the method left, in EXCEPINFO; without one, the
// method's HRESULT and its error information left to the caller.
HRESULT Raised(HRESULT hr, EXCEPINFO* pExcepInfo)
{
    if (!pExcepInfo) return hr;
    *pExcepInfo = EXCEPINFO{};
    pExcepInfo->scode = hr;
    com_ptr<IErrorInfo> pInfo;
    if (GetErrorInfo(0, pInfo.put()) == S_OK && pInfo) {
        pInfo->GetSource(&pExcepInfo->bstrSource);
        pInfo->GetDescription(&pExcepInfo->bstrDescription);
        pInfo->GetHelpFile(&pExcepInfo->bstrHelpFile);
        pInfo->GetHelpContext(&pExcepInfo->dwHelpContext);
    }
    return DISP_E_EXCEPTION;
}

union CResult
{
    BSTR bstr;
    LONG n;
    DATE date;
    IUnknown* lpUnknown;
};

void Deliver(CKind kind, CResult& result, VARIANT* pVarResult)
{
    if (!pVarResult) {
        if (kind == CKind::Bstr) SysFreeString(result.bstr);
        if ((kind == CKind::Dispatch || kind == CKind::Unknown) && result.lpUnknown)
            result.lpUnknown->Release();
        return;
    }
    VariantInit(pVarResult);
    switch (kind) {
    case CKind::Bstr:
        V_VT(pVarResult) = VT_BSTR, V_BSTR(pVarResult) = result.bstr;
        break;
    case CKind::Long:
        V_VT(pVarResult) = VT_I4, V_I4(pVarResult) = result.n;
        break;
    case CKind::Date:
        V_VT(pVarResult) = VT_DATE, V_DATE(pVarResult) = result.date;
        break;
    case CKind::Dispatch:
        V_VT(pVarResult) = VT_DISPATCH;
        V_DISPATCH(pVarResult) = static_cast<IDispatch*>(static_cast<void*>(result.lpUnknown));
        break;
    case CKind::Unknown:
        V_VT(pVarResult) = VT_UNKNOWN, V_UNKNOWN(pVarResult) = result.lpUnknown;
        break;
    default:
        break;
    }
}

}  // namespace

const CDispatchTable& ScriptDispatchTable(REFGUID guid)
{
    CDispatchTable* volatile& place = g_rgTables[PlaceOf(guid)];
    if (CDispatchTable* pTable = place) return *pTable;
    com_ptr<ITypeInfo> pInfo;
    CheckCall(TypeLib()->GetTypeInfoOfGuid(guid, pInfo.put()));
    auto pTable = std::make_unique<CDispatchTable>(std::move(pInfo));
    CDispatchTable* pKept = Publish(place, pTable.get());
    if (pKept == pTable.get()) pTable.release();
    return *pKept;
}

void ReleaseScriptDispatchTables() noexcept
{
    for (CDispatchTable* volatile& place : g_rgTables) delete std::exchange(place, nullptr);
    if (ITypeLib* pLib = std::exchange(g_pTypeLib, nullptr)) pLib->Release();
}

size_t CDispatchTable::CFoldHash::operator()(std::wstring_view str) const noexcept
{
    uint64_t nHash = 14695981039346656037ull;  // FNV-1a
    for (wchar_t ch : str) nHash = (nHash ^ FoldAscii(ch)) * 1099511628211ull;
    return static_cast<size_t>(nHash);
}

bool CDispatchTable::CFoldEqual::operator()(std::wstring_view a, std::wstring_view b) const noexcept
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

CDispatchTable::CDispatchTable(com_ptr<ITypeInfo> pInfo) : m_pInfo(std::move(pInfo))
{
    com_ptr<ITypeInfo> pVtable = VtableHalf(m_pInfo.get());
    TYPEATTR* pAttr = nullptr;
    CheckCall(pVtable->GetTypeAttr(&pAttr));
    const WORD cFuncs = pAttr->cFuncs;
    pVtable->ReleaseTypeAttr(pAttr);

    std::map<MEMBERID, std::wstring> mapNames;
    for (WORD i = 0; i < cFuncs; ++i) {
        FUNCDESC* pFunc = nullptr;
        CheckCall(pVtable->GetFuncDesc(i, &pFunc));
        CDispatchMember member = MemberOf(pVtable.get(), *pFunc);
        pVtable->ReleaseFuncDesc(pFunc);
        m_mapMembers.emplace(MemberKey(member.memid, member.invkind), member);
        CBstr bstrName;
        if (!mapNames.count(member.memid) &&
            SUCCEEDED(
                pVtable->GetDocumentation(member.memid, bstrName.put(), nullptr, nullptr, nullptr)))
            mapNames.emplace(member.memid, std::wstring(bstrName.get(), bstrName.Length()));
    }
    // The views point into m_vNames, which does not change after this.
    m_vNames.reserve(mapNames.size());
    for (auto& name : mapNames) m_vNames.push_back(name.second);
    size_t i = 0;
    for (auto& name : mapNames) m_mapIds.emplace(m_vNames[i++], name.first);
}

HRESULT CDispatchTable::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, DISPID* rgDispId) const
{
    if (cNames == 1 && rgszNames && rgszNames[0] && rgDispId) {
        auto it = m_mapIds.find(std::wstring_view(rgszNames[0]));
        if (it != m_mapIds.end()) {
            rgDispId[0] = it->second;
            return S_OK;
        }
    }
    // Parameter names, inherited members and unknown names.
    return DispGetIDsOfNames(m_pInfo.get(), rgszNames, cNames, rgDispId);
}

const CDispatchMember* CDispatchTable::Find(DISPID memid, WORD wFlags,
                                            const DISPPARAMS* pParams) const
{
    auto pick = [&](INVOKEKIND invkind) -> const CDispatchMember* {
        auto it = m_mapMembers.find(MemberKey(memid, invkind));
        return it == m_mapMembers.end() ? nullptr : &it->second;
    };
    if (!pParams) return nullptr;
    const CDispatchMember* pMember = nullptr;
    if (wFlags & DISPATCH_PROPERTYPUT) {
        pMember = pick(INVOKE_PROPERTYPUT);
        const bool bPut = pParams->cArgs == 1 && pParams->cNamedArgs == 1 &&
                          pParams->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
        if (!bPut) return nullptr;
    } else if (!(wFlags & DISPATCH_PROPERTYPUTREF)) {
        if (wFlags & DISPATCH_METHOD) pMember = pick(INVOKE_FUNC);
        if (!pMember && (wFlags & DISPATCH_PROPERTYGET)) pMember = pick(INVOKE_PROPERTYGET);
        const UINT nIn = pMember && pMember->argument != CKind::None ? 1 : 0;
        if (pParams->cArgs != nIn || pParams->cNamedArgs != 0) return nullptr;
    }
    if (!pMember || pMember->argument == CKind::Other || pMember->result == CKind::Other)
        return nullptr;
    return pMember;
}

HRESULT CDispatchTable::Call(void* pThis, const CDispatchMember& member, DISPPARAMS* pParams,
                             VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr)
{
    VARIANT conv;
    VariantInit(&conv);
    VARIANT* pArgument = &conv;
    if (member.argument != CKind::None) {
        HRESULT hr = Coerce(pParams->rgvarg[0], member.argument, conv, pArgument);
        if (FAILED(hr)) {
            VariantClear(&conv);
            if (puArgErr) *puArgErr = 0;
            return hr;
        }
    }
    CResult result = {};
    HRESULT hr = member.result == CKind::None
                     ? CallWith(pThis, member, *pArgument)
                     : CallWith(pThis, member, *pArgument, static_cast<void*>(&result));
    VariantClear(&conv);
    // Even a failed call gives its (empty) result, as the type library's
    // Invoke does: VBScript's Set of a failed call assigns it.
    Deliver(member.result, result, pVarResult);
    return FAILED(hr) ? Raised(hr, pExcepInfo) : S_OK;
}
