#pragma once
// What the server tests share: the registry entries that registration owns,
// Wine's regsvr32 started as a child process, and keys that refuse writes.
#include "common/ServerDll.h"
#include "support/KernelHandle.h"
#include <windows.h>
#include <optional>
#include <string>

inline const char g_szClassKey[] = "CLSID\\{5B3624EF-B213-43E7-A8E5-A94CD3BBDC01}";
inline const char g_szLibraryKey[] = "TypeLib\\{8FB12AEF-DF83-437F-9F47-271B1171B267}";
inline const char g_szInterfaceKey[] = "Interface\\{E846454B-FDEE-4035-B17C-21674CC5E77F}";
inline const char g_szInterface2Key[] = "Interface\\{AEF823C5-5D2E-4B86-8C01-9D1CE4FC8D1C}";

inline bool KeyExists(const std::string& strPath)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, strPath.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hKey);
    return true;
}

struct RegString
{
    DWORD dwType = REG_NONE;
    std::string strData;
    bool operator==(const RegString& o) const { return dwType == o.dwType && strData == o.strData; }
};

// The value exactly as stored: its type, and its bytes without the final NUL.
inline std::optional<RegString> ReadValue(const std::string& strPath, const char* pszName)
{
    char szData[1024];
    DWORD cb = sizeof(szData);
    RegString value;
    if (RegGetValueA(HKEY_CLASSES_ROOT, strPath.c_str(), pszName, RRF_RT_ANY | RRF_NOEXPAND,
                     &value.dwType, szData, &cb) != ERROR_SUCCESS)
        return std::nullopt;
    value.strData.assign(szData, cb > 0 && szData[cb - 1] == '\0' ? cb - 1 : cb);
    return value;
}

struct KeyShape
{
    DWORD nSubKeys = 0;
    DWORD nValues = 0;
};

inline KeyShape ShapeOf(const std::string& strPath)
{
    KeyShape shape;
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, strPath.c_str(), 0, KEY_READ, &hKey) == ERROR_SUCCESS) {
        RegQueryInfoKeyA(hKey, nullptr, nullptr, nullptr, &shape.nSubKeys, nullptr, nullptr,
                         &shape.nValues, nullptr, nullptr, nullptr, nullptr);
        RegCloseKey(hKey);
    }
    return shape;
}

// Removes whatever a registration (or an earlier failed case) left behind.
inline void RemoveRegistration()
{
    for (const char* psz : {g_szClassKey, g_szLibraryKey, g_szInterfaceKey, g_szInterface2Key})
        RegDeleteTreeA(HKEY_CLASSES_ROOT, psz);
}

// The built DLL's Windows path as wide text.
inline std::wstring ServerDllPath()
{
    const std::string str = WinPath(DOZA_SERVER_DLL);
    return std::wstring(str.begin(), str.end());
}

// Runs a program of this prefix and returns its exit code. A run takes a
// fraction of a second; the limit, for a hang only, is generous for a busy
// machine and below ctest's, so that a hung child is ended here and the test
// says so.
inline DWORD RunChild(std::wstring strCommand)
{
    constexpr DWORD nTimeoutMs = 240000;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // As for every child of the tests: a start that a loaded Wine fails
    // outright is tried again a few times.
    DWORD dwError = 0;
    for (int nTry = 0; nTry < 5 && !pi.hProcess; ++nTry) {
        if (!CreateProcessW(nullptr, strCommand.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &si, &pi)) {
            dwError = GetLastError();
            Sleep(500);
        }
    }
    if (!pi.hProcess) return dwError | 0x10000000;  // never an exit code of ours
    CKernelHandle process(pi.hProcess), thread(pi.hThread);
    DWORD dwExit = WAIT_TIMEOUT;  // 258 when it did not end in time: never an exit code of ours
    if (WaitForSingleObject(process.get(), nTimeoutMs) == WAIT_OBJECT_0) {
        GetExitCodeProcess(process.get(), &dwExit);
    } else {
        TerminateProcess(process.get(), 255);
        WaitForSingleObject(process.get(), 10000);
    }
    return dwExit;
}

// Runs Wine's regsvr32 on a DLL (the built one unless told) in this prefix;
// returns its exit code.
inline DWORD RunRegsvr32(bool bUnregister, const std::wstring& strDll = ServerDllPath())
{
    return RunChild(std::wstring(L"regsvr32.exe /s ") + (bUnregister ? L"/u " : L"") + L"\"" +
                    strDll + L"\"");
}

// Creates the key with a security descriptor that denies setting values (and
// whatever else dwDenied names) to everyone; all other access stays allowed.
inline LONG CreateKeyDenying(const std::string& strPath, DWORD dwDenied)
{
    HKEY hKey = nullptr;
    LONG lResult = RegCreateKeyExA(HKEY_CLASSES_ROOT, strPath.c_str(), 0, nullptr, 0,
                                   KEY_ALL_ACCESS, nullptr, &hKey, nullptr);
    if (lResult != ERROR_SUCCESS) return lResult;

    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID pEveryone = nullptr;
    AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &pEveryone);
    alignas(DWORD) BYTE abAcl[256];
    PACL pAcl = reinterpret_cast<PACL>(abAcl);
    InitializeAcl(pAcl, sizeof(abAcl), ACL_REVISION);
    AddAccessDeniedAce(pAcl, ACL_REVISION, dwDenied, pEveryone);
    AddAccessAllowedAce(pAcl, ACL_REVISION, KEY_ALL_ACCESS, pEveryone);
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&sd, TRUE, pAcl, FALSE);
    lResult = RegSetKeySecurity(hKey, DACL_SECURITY_INFORMATION, &sd);
    FreeSid(pEveryone);
    RegCloseKey(hKey);
    return lResult;
}
