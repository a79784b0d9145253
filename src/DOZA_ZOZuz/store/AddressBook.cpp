// Opening and closing the store.
#include "store/AddressBook.h"
#include "support/RegKey.h"
#include "support/com_error.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char g_szDLLPathKey[] = "Software\\Microsoft\\WAB\\DLLPath";
const char g_szLibraryName[] = "WAB32.DLL";
const char g_szCommonFilesToken[] = "%CommonProgramFiles%";

// The default value of the library's registry key; empty when it cannot be read.
std::string ReadLibraryPath()
{
    CRegKey key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, g_szDLLPathKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return {};
    char szPath[MAX_PATH] = {};
    DWORD cbPath = sizeof(szPath);
    // Any value type: a string and an expandable string read alike.
    if (RegQueryValueExA(key.get(), nullptr, nullptr, nullptr, reinterpret_cast<LPBYTE>(szPath),
                         &cbPath) != ERROR_SUCCESS)
        return {};
    return std::string(szPath, strnlen(szPath, cbPath < sizeof(szPath) ? cbPath : sizeof(szPath)));
}

// Only the first occurrence of the one token is replaced; nothing else expands.
std::string ExpandCommonFiles(std::string strPath)
{
    std::string::size_type nAt = strPath.find(g_szCommonFilesToken);
    if (nAt != std::string::npos) {
        const char* pszValue = std::getenv("CommonProgramFiles");
        strPath.replace(nAt, sizeof(g_szCommonFilesToken) - 1, pszValue ? pszValue : "");
    }
    return strPath;
}

// strCall names the call that loaded it, for the open status.
HMODULE LoadAddressBookLibrary(std::string& strCall)
{
    std::string strPath = ExpandCommonFiles(ReadLibraryPath());
    if (!strPath.empty()) {
        strCall = "LoadLibraryA (" + strPath + ")";
        return LoadLibraryA(strPath.c_str());  // no retry under the bare name
    }
    // Never from the current directory or PATH: a server loaded into any
    // client must not pick up a library planted in the folder it works in.
    strCall = std::string("LoadLibraryExA (") + g_szLibraryName + ")";
    return LoadLibraryExA(g_szLibraryName, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

}  // namespace

CAddressBook::CAddressBook()
{
    OpenStore();
    try {
        LoadContacts();  // a failed load leaves what it read; only exceptions matter here
    } catch (...) {
        ClearCache();  // the destructor does not run for a failed construction
        throw;
    }
}

CAddressBook::~CAddressBook()
{
    // The identifier blocks go back while the allocator's object is still
    // held; the library's objects go before the library.
    ClearCache();
    m_lpAdrBook.reset();
    m_lpWABObject.reset();
    m_hWabLib.reset();
}

void CAddressBook::OpenStore()
{
    m_bOpen = false;

    std::string strLoad;
    m_hWabLib.reset(LoadAddressBookLibrary(strLoad));
    if (!m_hWabLib) return NoteOpenFailure(strLoad, HResultFromWin32(LONG(GetLastError())));
    m_lpfnWABOpen = reinterpret_cast<LPWABOPEN>(
        reinterpret_cast<void*>(GetProcAddress(m_hWabLib.get(), "WABOpen")));
    if (!m_lpfnWABOpen)
        return NoteOpenFailure("GetProcAddress (WABOpen)", HResultFromWin32(LONG(GetLastError())));

    WAB_PARAM wp;
    std::memset(&wp, 0, sizeof(wp));
    wp.cbSize = sizeof(wp);
    wp.ulFlags = WAB_ENABLE_PROFILES;
    HRESULT hr = m_lpfnWABOpen(m_lpAdrBook.put(), m_lpWABObject.put(), &wp, 0);
    // Other success codes do not count: only S_OK promises both objects.
    if (hr == S_OK) {
        m_bOpen = true;
        return;
    }
    if (FAILED(hr)) return NoteOpenFailure("WABOpen", hr);
    char szHr[16];
    std::snprintf(szHr, sizeof(szHr), "0x%08lX", static_cast<unsigned long>(hr));
    m_hrOpenFailure = E_FAIL;
    m_strOpenFailure = std::string("WABOpen returned ") + szHr + " instead of S_OK";
}

void CAddressBook::NoteOpenFailure(const std::string& strCall, HRESULT hr)
{
    // A call that failed without saying why still fails.
    m_hrOpenFailure = FAILED(hr) ? hr : E_FAIL;
    m_strOpenFailure = CallFailureText(strCall, hr);
}

CAddressBook::CStatus CAddressBook::OpenStatus() const
{
    if (!IsOpen()) return {m_hrOpenFailure, m_strOpenFailure};
    std::string strMissed;
    for (const std::string& str : m_vReadFailures)
        strMissed += (strMissed.empty() ? "" : "; ") + str;
    if (FAILED(m_hrRootFailure)) return {m_hrRootFailure, strMissed};
    return {strMissed.empty() ? S_OK : S_FALSE, strMissed};
}

// The places and their text blocks stay for the next load to refill.
void CAddressBook::ClearCache() noexcept
{
    m_Cache.Clear();
    m_EntryIDs.Clear();
}
