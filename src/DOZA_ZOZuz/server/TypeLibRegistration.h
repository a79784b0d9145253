#pragma once
// Registering or unregistering a type library that a DLL carries, once it is
// loaded from the DLL's path.
#include <oleauto.h>

inline HRESULT RegisterLoadedTypeLib(ITypeLib* pLib, const wchar_t* pszPath,
                                     bool bUnregister) noexcept
{
    if (!bUnregister) return RegisterTypeLib(pLib, const_cast<wchar_t*>(pszPath), nullptr);
    TLIBATTR* pAttr = nullptr;
    HRESULT hr = pLib->GetLibAttr(&pAttr);
    if (FAILED(hr)) return hr;
    hr = UnRegisterTypeLib(pAttr->guid, pAttr->wMajorVerNum, pAttr->wMinorVerNum, pAttr->lcid,
                           pAttr->syskind);
    pLib->ReleaseTLibAttr(pAttr);
    return hr;
}
