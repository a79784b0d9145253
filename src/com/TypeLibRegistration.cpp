#include "com/TypeLibRegistration.h"
#include "support/RegKey.h"
#include "support/RegistryView.h"
#include "support/com_error.h"
#include "support/com_ptr.h"
#include <cwchar>

namespace {

// TypeLib\{libid}\major.minor\lcid\win32 or win64: the other architecture's
// registration of the library. TypeLib is shared between the views.
bool OtherArchitectureRegistered(const TLIBATTR& attr)
{
    wchar_t szLib[40], szKey[128];
    StringFromGUID2(attr.guid, szLib, ARRAYSIZE(szLib));
    swprintf(szKey, ARRAYSIZE(szKey), L"TypeLib\\%ls\\%x.%x\\%lx\\%ls", szLib, attr.wMajorVerNum,
             attr.wMinorVerNum, static_cast<unsigned long>(attr.lcid),
             sizeof(void*) == 8 ? L"win32" : L"win64");
    CRegKey key;
    return RegOpenKeyExW(HKEY_CLASSES_ROOT, szKey, 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// The other view's keys of every interface that the library registers.
std::vector<CSavedKey> OtherArchitectureInterfaceKeys(ITypeLib* pLib, const TLIBATTR& attr)
{
    std::vector<CSavedKey> vSaved;
    if (!HasOtherRegistryView() || !OtherArchitectureRegistered(attr)) return vSaved;
    for (UINT i = 0, n = pLib->GetTypeInfoCount(); i < n; ++i) {
        TYPEKIND kind;
        if (FAILED(pLib->GetTypeInfoType(i, &kind)) ||
            (kind != TKIND_INTERFACE && kind != TKIND_DISPATCH))
            continue;
        com_ptr<ITypeInfo> pInfo;
        TYPEATTR* pTypeAttr = nullptr;
        if (FAILED(pLib->GetTypeInfo(i, pInfo.put())) || FAILED(pInfo->GetTypeAttr(&pTypeAttr)))
            continue;
        wchar_t szIid[40];
        StringFromGUID2(pTypeAttr->guid, szIid, ARRAYSIZE(szIid));
        pInfo->ReleaseTypeAttr(pTypeAttr);
        CSavedKey saved =
            CSavedKey::Read(OTHER_REGISTRY_VIEW, std::wstring(L"Interface\\") + szIid);
        if (!saved.Empty()) vSaved.push_back(std::move(saved));
    }
    return vSaved;
}

HRESULT UnregisterKeepingOtherArchitecture(ITypeLib* pLib, const TLIBATTR& attr)
{
    std::vector<CSavedKey> vSaved;
    try {
        vSaved = OtherArchitectureInterfaceKeys(pLib, attr);
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }
    HRESULT hr =
        UnRegisterTypeLib(attr.guid, attr.wMajorVerNum, attr.wMinorVerNum, attr.lcid, attr.syskind);
    try {
        for (const CSavedKey& saved : vSaved) saved.RestoreIfGone();
    } catch (const com_error& e) {
        if (SUCCEEDED(hr)) hr = e.m_hr;
    } catch (const std::exception&) {
        if (SUCCEEDED(hr)) hr = E_OUTOFMEMORY;
    }
    return hr;
}

}  // namespace

HRESULT RegisterLoadedTypeLib(ITypeLib* pLib, const wchar_t* pszPath, bool bUnregister) noexcept
{
    if (!bUnregister) return RegisterTypeLib(pLib, const_cast<wchar_t*>(pszPath), nullptr);
    TLIBATTR* pAttr = nullptr;
    HRESULT hr = pLib->GetLibAttr(&pAttr);
    if (FAILED(hr)) return hr;
    hr = UnregisterKeepingOtherArchitecture(pLib, *pAttr);
    pLib->ReleaseTLibAttr(pAttr);
    return hr;
}
