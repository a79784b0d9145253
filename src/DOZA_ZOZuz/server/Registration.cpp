// Self-registration: the type library the DLL carries, then the class keys.
#include "server/DOZA_ZOZuzTraits.h"
#include "server/ServerModule.h"
#include "server/TypeLibRegistration.h"
#include "support/RegKey.h"
#include "support/GuidText.h"
#include "support/com_ptr.h"
#include "support/com_error.h"
#include <olectl.h>
#include <cstdlib>
#include <string>

namespace {

// The DLL's own path, as the loader reports it; empty when it cannot tell.
void GetModulePath(char (&szPath)[MAX_PATH]) noexcept
{
    DWORD cch = GetModuleFileNameA(g_Module.m_hInstance, szPath, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH) szPath[0] = '\0';
}

// Unregistering deletes the whole key, not only the value, and ignores the
// result: the key may already be gone.
void WriteKeyValue(bool bUnregister, const std::string& strKey, const char* pszName,
                   const std::string& strData)
{
    if (bUnregister) {
        RegDeleteKeyA(HKEY_CLASSES_ROOT, strKey.c_str());
        return;
    }
    CRegKey key;
    RaiseOnWin32Error(RegCreateKeyExA(HKEY_CLASSES_ROOT, strKey.c_str(), 0, nullptr,
                                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key.put(),
                                      nullptr));
    RaiseOnWin32Error(RegSetValueExA(key.get(), pszName, 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(strData.c_str()),
                                     static_cast<DWORD>(strData.size() + 1)));
}

void WriteKeyDefault(bool bUnregister, const std::string& strKey, const std::string& strData)
{
    WriteKeyValue(bUnregister, strKey, "", strData);
}

// Unregistering deletes in the same order, so the class key goes last; it
// stays when it has subkeys that registration did not write.
void RegisterClassKeys(bool bUnregister, const char* pszPath)
{
    const std::string strClassKey = "CLSID\\" + GuidToNarrow(CLSID_DOZA_ZOZuz);
    const std::string strServerKey = strClassKey + "\\InprocServer32";
    WriteKeyDefault(bUnregister, strServerKey, pszPath);
    WriteKeyValue(bUnregister, strServerKey, "ThreadingModel", "Apartment");
    WriteKeyDefault(bUnregister, strClassKey + "\\TypeLib", GuidToNarrow(LIBID_DOZA_ZOZuzLib));
    WriteKeyDefault(bUnregister, strClassKey, coclass_traits<DOZA_ZOZuz>::name);
}

// The library is the TYPELIB resource of the DLL file at pszPath.
HRESULT RegisterTypeLibrary(const char* pszPath, bool bUnregister) noexcept
{
    wchar_t szPath[MAX_PATH];
    size_t cchConverted = 0;
    // A path that does not convert is left empty, and loading it fails below.
    if (mbstowcs_s(&cchConverted, szPath, MAX_PATH, pszPath, _TRUNCATE) != 0) szPath[0] = L'\0';

    com_ptr<ITypeLib> pLib;
    HRESULT hr = LoadTypeLib(szPath, pLib.put());
    if (FAILED(hr)) return hr;
    return RegisterLoadedTypeLib(pLib.get(), szPath, bUnregister);
}

}  // namespace

STDAPI DllUnregisterServer()
{
    char szPath[MAX_PATH];
    GetModulePath(szPath);
    RegisterTypeLibrary(szPath, true);
    try {
        RegisterClassKeys(true, szPath);
    } catch (const std::exception&) {
        // Only building a key path can fail here: memory ran out.
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// The type library comes first: without it the class keys are not written.
// A failure while writing them removes everything again.
STDAPI DllRegisterServer()
{
    char szPath[MAX_PATH];
    GetModulePath(szPath);
    if (FAILED(RegisterTypeLibrary(szPath, false))) return SELFREG_E_TYPELIB;
    try {
        RegisterClassKeys(false, szPath);
    } catch (const com_error& e) {
        DllUnregisterServer();
        return PublishComError(e, nullptr, GUID_NULL);
    } catch (const std::exception& e) {
        DllUnregisterServer();
        OutputDebugStringA(e.what());
        return E_FAIL;
    }
    return S_OK;
}
