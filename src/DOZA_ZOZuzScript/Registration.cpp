// Self-registration: the type library, the AddressBook class and its ProgIDs.
#include "ScriptObjects.h"
#include "com/TypeLibRegistration.h"
#include "support/GuidText.h"
#include "support/RegKey.h"
#include "support/RegistryView.h"
#include "support/com_error.h"
#include <olectl.h>
#include <vector>

namespace {

const char g_szProgID[] = "DOZA_ZOZuz.AddressBook";
const char g_szVersionedProgID[] = "DOZA_ZOZuz.AddressBook.1";
const char g_szClassName[] = "DOZA_ZOZuz AddressBook";

struct CRegEntry
{
    std::string strKey;   // under HKEY_CLASSES_ROOT
    std::string strName;  // "" for the default value
    std::string strData;
};

// Parents before their subkeys, so that deleting in reverse order empties
// each key before it is deleted.
std::vector<CRegEntry> Entries(const std::string& strPath)
{
    const std::string strClassKey = "CLSID\\" + GuidToNarrow(CLSID_AddressBook);
    const std::string strClassText = GuidToNarrow(CLSID_AddressBook);
    return {
        {strClassKey, "", g_szClassName},
        {strClassKey + "\\InprocServer32", "", strPath},
        {strClassKey + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {strClassKey + "\\ProgID", "", g_szVersionedProgID},
        {strClassKey + "\\VersionIndependentProgID", "", g_szProgID},
        {strClassKey + "\\TypeLib", "", GuidToNarrow(LIBID_DOZA_ZOZuzScriptLib)},
        {strClassKey + "\\Version", "", "1.0"},
        {g_szVersionedProgID, "", g_szClassName},
        {std::string(g_szVersionedProgID) + "\\CLSID", "", strClassText},
        {g_szProgID, "", g_szClassName},
        {std::string(g_szProgID) + "\\CLSID", "", strClassText},
        {std::string(g_szProgID) + "\\CurVer", "", g_szVersionedProgID},
    };
}

void WriteEntries(const std::vector<CRegEntry>& vEntries)
{
    for (const CRegEntry& entry : vEntries) {
        CRegKey key;
        RaiseOnWin32Error(RegCreateKeyExA(HKEY_CLASSES_ROOT, entry.strKey.c_str(), 0, nullptr,
                                          REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                          key.put(), nullptr));
        RaiseOnWin32Error(RegSetValueExA(key.get(), entry.strName.c_str(), 0, REG_SZ,
                                         reinterpret_cast<const BYTE*>(entry.strData.c_str()),
                                         static_cast<DWORD>(entry.strData.size() + 1)));
    }
}

// Only the keys registration writes; a key that still holds someone else's
// subkeys stays. The ProgIDs are shared by both architectures' views: they stay
// while the other architecture's class is still registered.
void DeleteEntries(const std::vector<CRegEntry>& vEntries)
{
    const std::string strClassKey = "CLSID\\" + GuidToNarrow(CLSID_AddressBook);
    const bool bKeepProgIDs = OtherViewHasKey((strClassKey + "\\InprocServer32").c_str());
    for (auto it = vEntries.rbegin(); it != vEntries.rend(); ++it)
        if (!bKeepProgIDs || it->strKey.compare(0, strClassKey.size(), strClassKey) == 0)
            RegDeleteKeyA(HKEY_CLASSES_ROOT, it->strKey.c_str());
}

bool ModulePath(wchar_t (&szWide)[MAX_PATH], char (&szNarrow)[MAX_PATH]) noexcept
{
    DWORD cch = GetModuleFileNameW(g_Module.m_hInstance, szWide, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH) return false;
    return WideCharToMultiByte(CP_ACP, 0, szWide, -1, szNarrow, MAX_PATH, nullptr, nullptr) != 0;
}

HRESULT RegisterTypeLibrary(const wchar_t* pszPath, bool bUnregister) noexcept
{
    com_ptr<ITypeLib> pLib;
    HRESULT hr = LoadTypeLibEx(pszPath, REGKIND_NONE, pLib.put());
    if (FAILED(hr)) return hr;
    return RegisterLoadedTypeLib(pLib.get(), pszPath, bUnregister);
}

}  // namespace

STDAPI DllUnregisterServer()
{
    wchar_t szWide[MAX_PATH];
    char szNarrow[MAX_PATH];
    if (ModulePath(szWide, szNarrow)) RegisterTypeLibrary(szWide, true);
    try {
        DeleteEntries(Entries(szNarrow));
    } catch (const std::exception&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// A failure part-way removes everything again.
STDAPI DllRegisterServer()
{
    wchar_t szWide[MAX_PATH];
    char szNarrow[MAX_PATH];
    if (!ModulePath(szWide, szNarrow)) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    if (FAILED(RegisterTypeLibrary(szWide, false))) return SELFREG_E_TYPELIB;
    try {
        WriteEntries(Entries(szNarrow));
    } catch (const com_error& e) {
        DllUnregisterServer();
        return e.m_hr;
    } catch (const std::exception&) {
        DllUnregisterServer();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
