// Self-registration: the type library the DLL carries, then the class keys.
#include "server/DOZA_ZOZuzTraits.h"
#include "com/ServerModule.h"
#include "com/TypeLibRegistration.h"
#include "support/RegKey.h"
#include "support/GuidText.h"
#include "support/com_ptr.h"
#include "support/com_error.h"
#include <olectl.h>
#include <string>

namespace {

// The DLL's own path, as the loader reports it, in the ANSI code page for the
// class keys and as wide text for the type-library calls (converting the ANSI
// form with the C runtime's locale would turn a folder named with "€" into a
// path that does not exist); empty when it cannot tell.
struct CModulePath
{
    char szAnsi[MAX_PATH];
    wchar_t szWide[MAX_PATH];
};

CModulePath GetModulePath() noexcept
{
    CModulePath path;
    DWORD cch = GetModuleFileNameA(g_Module.m_hInstance, path.szAnsi, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH) path.szAnsi[0] = '\0';
    cch = GetModuleFileNameW(g_Module.m_hInstance, path.szWide, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH) path.szWide[0] = L'\0';
    return path;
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

// The library is the TYPELIB resource of the DLL file at pszPath; an empty
// path fails to load.
HRESULT RegisterTypeLibrary(const wchar_t* pszPath, bool bUnregister) noexcept
{
    com_ptr<ITypeLib> pLib;
    HRESULT hr = LoadTypeLib(pszPath, pLib.put());
    if (FAILED(hr)) return hr;
    return RegisterLoadedTypeLib(pLib.get(), pszPath, bUnregister);
}

}  // namespace

STDAPI DllUnregisterServer()
{
    const CModulePath path = GetModulePath();
    RegisterTypeLibrary(path.szWide, true);
    try {
        RegisterClassKeys(true, path.szAnsi);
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
    const CModulePath path = GetModulePath();
    if (FAILED(RegisterTypeLibrary(path.szWide, false))) return SELFREG_E_TYPELIB;
    try {
        RegisterClassKeys(false, path.szAnsi);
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
