#include "support/RegistryView.h"
#include "support/RegKey.h"
#include "support/com_error.h"

namespace {

CRegKey OpenKey(REGSAM view, const std::wstring& strKey, REGSAM access) noexcept
{
    CRegKey key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, strKey.c_str(), 0, access | view, key.put()) !=
        ERROR_SUCCESS)
        key.reset();
    return key;
}

std::vector<std::wstring> SubKeyNames(HKEY hKey)
{
    std::vector<std::wstring> vNames;
    wchar_t szName[256];
    for (DWORD i = 0;; ++i) {
        DWORD cch = ARRAYSIZE(szName);
        if (RegEnumKeyExW(hKey, i, szName, &cch, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            return vNames;
        vNames.emplace_back(szName, cch);
    }
}

}  // namespace

bool HasOtherRegistryView() noexcept
{
    if (sizeof(void*) == 8) return true;
    BOOL bWow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &bWow64) && bWow64;
}

bool OtherViewHasKey(const char* pszKey) noexcept
{
    if (!HasOtherRegistryView()) return false;
    CRegKey key;
    return RegOpenKeyExA(HKEY_CLASSES_ROOT, pszKey, 0, KEY_READ | OTHER_REGISTRY_VIEW, key.put()) ==
           ERROR_SUCCESS;
}

CSavedKey CSavedKey::Read(REGSAM view, const std::wstring& strKey)
{
    CSavedKey saved;
    saved.m_view = view;
    CRegKey top = OpenKey(view, strKey, KEY_READ);
    if (!top) return saved;
    std::vector<std::wstring> vPaths{strKey};
    for (const std::wstring& strName : SubKeyNames(top.get()))
        vPaths.push_back(strKey + L"\\" + strName);
    for (const std::wstring& strPath : vPaths) {
        CRegKey key = OpenKey(view, strPath, KEY_READ);
        if (!key) continue;
        CKey& saveTo = saved.m_vKeys.emplace_back(CKey{strPath, {}});
        wchar_t szName[256];
        BYTE abData[1024];
        for (DWORD i = 0;; ++i) {
            DWORD cch = ARRAYSIZE(szName), cb = sizeof(abData), dwType = 0;
            if (RegEnumValueW(key.get(), i, szName, &cch, nullptr, &dwType, abData, &cb) !=
                ERROR_SUCCESS)
                break;
            saveTo.vValues.push_back({std::wstring(szName, cch), dwType, {abData, abData + cb}});
        }
    }
    return saved;
}

void CSavedKey::RestoreIfGone() const
{
    if (m_vKeys.empty() || OpenKey(m_view, m_vKeys.front().strPath, KEY_READ)) return;
    for (const CKey& saved : m_vKeys) {
        CRegKey key;
        RaiseOnWin32Error(RegCreateKeyExW(HKEY_CLASSES_ROOT, saved.strPath.c_str(), 0, nullptr,
                                          REG_OPTION_NON_VOLATILE, KEY_WRITE | m_view, nullptr,
                                          key.put(), nullptr));
        for (const CValue& value : saved.vValues)
            RaiseOnWin32Error(RegSetValueExW(key.get(), value.strName.c_str(), 0, value.dwType,
                                             value.vData.data(),
                                             static_cast<DWORD>(value.vData.size())));
    }
}
