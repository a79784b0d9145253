#include "SyncState.h"

#include "ClientError.h"
#include "Io.h"
#include "Utf8.h"
#include "support/HexDigits.h"
#include "support/RegKey.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

namespace {

const char g_szMagic[] = "DOZA_ZOZuz sync state 1";
constexpr size_t PRINT_DIGITS = 8;

uint32_t Fnv1a32(const std::string& strText)
{
    uint32_t h = 2166136261u;
    for (unsigned char ch : strText) h = (h ^ ch) * 16777619u;
    return h;
}

uint64_t Fnv1a64(const std::string& strText)
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char ch : strText) h = (h ^ ch) * 1099511628211ull;
    return h;
}

// Tabs and line ends separate the file's fields and records.
std::string Escape(const std::string& strText)
{
    std::string out;
    for (char ch : strText) {
        if (ch == '%' || ch == '\t' || ch == '\r' || ch == '\n') {
            char sz[4];
            std::snprintf(sz, sizeof sz, "%%%02X", static_cast<unsigned char>(ch));
            out += sz;
        } else
            out += ch;
    }
    return out;
}

// Nothing when the text is not one Escape wrote.
std::optional<std::string> Unescape(std::string_view text)
{
    if (text.find('%') == std::string_view::npos) return std::string(text);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const int hi = i + 2 < text.size() ? HexDigitValue(text[i + 1]) : -1;
        const int lo = hi >= 0 ? HexDigitValue(text[i + 2]) : -1;
        if (lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::vector<std::string_view> SplitTabs(std::string_view line)
{
    std::vector<std::string_view> v;
    for (size_t nPos = 0;;) {
        const size_t nTab = line.find('\t', nPos);
        v.push_back(line.substr(nPos, nTab == std::string_view::npos ? nTab : nTab - nPos));
        if (nTab == std::string_view::npos) return v;
        nPos = nTab + 1;
    }
}

std::string LocalAppData()
{
    wchar_t szPath[MAX_PATH];
    if (FAILED(
            SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, szPath)))
        throw CClientError("cannot find the folder for this user's program data (%LOCALAPPDATA%)");
    return WideToUtf8(szPath);
}

void CreateFolders(const std::string& strFolder)
{
    const int n = SHCreateDirectoryExW(nullptr, Utf8ToWide(strFolder).c_str(), nullptr);
    if (n != ERROR_SUCCESS && n != ERROR_ALREADY_EXISTS && n != ERROR_FILE_EXISTS)
        throw CClientError("cannot create the folder '" + strFolder +
                           "': " + SystemMessage(HRESULT_FROM_WIN32(n)));
}

}  // namespace

std::string FieldPrint(const CContactValues& values)
{
    static const char s_szDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(CONTACT_TEXT_FIELDS * PRINT_DIGITS);
    for (int i = 0; i < CONTACT_TEXT_FIELDS; ++i)
        if (FieldInfo(FieldAt(i)).bWrittenBack) {
            const uint32_t h = Fnv1a32(values.Text(FieldAt(i)));
            for (int nShift = 28; nShift >= 0; nShift -= 4) out += s_szDigits[(h >> nShift) & 15];
        }
    return out;
}

std::bitset<CONTACT_FIELDS> ChangedFields(const std::string& strPrint, const std::string& strOther)
{
    std::bitset<CONTACT_FIELDS> changed;
    const bool bComparable = strPrint.size() == strOther.size();
    for (int i = 0, n = 0; i < CONTACT_TEXT_FIELDS; ++i) {
        if (!FieldInfo(FieldAt(i)).bWrittenBack) continue;
        const size_t nAt = static_cast<size_t>(n++) * PRINT_DIGITS;
        if (!bComparable || strPrint.compare(nAt, PRINT_DIGITS, strOther, nAt, PRINT_DIGITS) != 0)
            changed.set(static_cast<size_t>(i));
    }
    return changed;
}

CSyncState::CSyncState(const std::string& strBook, const std::string& strSide,
                       const std::string& strLocation)
{
    m_strHeader = std::string(g_szMagic) + "\nbook\t" + Escape(strBook) + "\nside\t" +
                  Escape(strSide) + "\t" + Escape(strLocation) + "\n";
    char szName[32];
    std::snprintf(szName, sizeof szName, "%016llx.state",
                  static_cast<unsigned long long>(Fnv1a64(m_strHeader)));
    m_strPath = LocalAppData() + "\\DOZA_ZOZuz\\sync\\" + szName;
}

std::vector<CSyncPair> CSyncState::Load()
{
    if (GetFileAttributesW(Utf8ToWide(m_strPath).c_str()) == INVALID_FILE_ATTRIBUTES &&
        GetLastError() == ERROR_FILE_NOT_FOUND)
        return {};
    const std::string strText = ReadInput(m_strPath);
    if (strText.compare(0, m_strHeader.size(), m_strHeader) != 0)
        throw CClientError("the sync state '" + m_strPath +
                           "' is not one of this address book and side; remove it to start "
                           "again with a first sync");
    const CClientError damaged("the sync state '" + m_strPath +
                               "' is damaged; remove it to start again with a first sync");
    std::vector<CSyncPair> vPairs;
    vPairs.reserve(static_cast<size_t>(std::count(strText.begin(), strText.end(), '\n')));
    const std::string_view text(strText);
    for (size_t nPos = m_strHeader.size(); nPos < text.size();) {
        const size_t nEnd = text.find('\n', nPos);
        if (nEnd == std::string::npos) throw damaged;
        const std::vector<std::string_view> v = SplitTabs(text.substr(nPos, nEnd - nPos));
        nPos = nEnd + 1;
        if (v.size() != 6 || v[0] != "pair") throw damaged;
        std::optional<std::string> strEntryID = Unescape(v[1]), strCardId = Unescape(v[2]),
                                   strVersion = Unescape(v[3]);
        if (!strEntryID || !strCardId || !strVersion) throw damaged;
        vPairs.push_back({std::move(*strEntryID), std::move(*strCardId), std::move(*strVersion),
                          std::string(v[4]), std::string(v[5])});
    }
    m_strLoaded = strText;
    return vPairs;
}

std::string CSyncState::Text(const std::vector<CSyncPair>& vPairs) const
{
    std::string out = m_strHeader;
    out.reserve(out.size() + vPairs.size() * 480);
    for (const CSyncPair& pair : vPairs)
        out += "pair\t" + Escape(pair.strEntryID) + "\t" + Escape(pair.strCardId) + "\t" +
               Escape(pair.strCardVersion) + "\t" + pair.strBookPrint + "\t" + pair.strCardPrint +
               "\n";
    return out;
}

void CSyncState::Save(const std::vector<CSyncPair>& vPairs)
{
    const std::string strText = Text(vPairs);
    if (strText == m_strLoaded) return;
    CreateFolders(m_strPath.substr(0, m_strPath.rfind('\\')));
    const std::string strTemp = m_strPath + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
    WriteOutput(strTemp, strText);
    if (!MoveFileExW(Utf8ToWide(strTemp).c_str(), Utf8ToWide(m_strPath).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD nError = GetLastError();
        DeleteFileW(Utf8ToWide(strTemp).c_str());
        throw CClientError("cannot write the sync state '" + m_strPath +
                           "': " + SystemMessage(HRESULT_FROM_WIN32(nError)));
    }
    m_strLoaded = strText;
}

CFileHandle CSyncState::Lock() const
{
    CreateFolders(m_strPath.substr(0, m_strPath.rfind('\\')));
    const std::wstring wstrLock = Utf8ToWide(m_strPath + ".lock");
    CFileHandle lock(CreateFileW(wstrLock.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                 FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!lock) {
        if (GetLastError() == ERROR_SHARING_VIOLATION)
            throw CClientError(
                "another sync of this address book with the same folder or server is running; "
                "nothing was changed (try again when it has finished)");
        throw CClientError("cannot lock the sync state '" + m_strPath +
                           "': " + SystemMessage(HRESULT_FROM_WIN32(GetLastError())));
    }
    return lock;
}

std::string BookIdentity()
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\WAB\\WAB4\\Wab File Name", 0,
                      KEY_QUERY_VALUE, &hKey) != ERROR_SUCCESS)
        return "(default address book)";
    CRegKey key(hKey);
    wchar_t szPath[MAX_PATH * 2] = {};
    DWORD nBytes = sizeof szPath - sizeof(wchar_t), nType = 0;
    if (RegQueryValueExW(key.get(), nullptr, nullptr, &nType, reinterpret_cast<BYTE*>(szPath),
                         &nBytes) != ERROR_SUCCESS ||
        (nType != REG_SZ && nType != REG_EXPAND_SZ) || !szPath[0])
        return "(default address book)";
    return WideToUtf8(szPath);
}
