#include "FolderSide.h"

#include "ClientError.h"
#include "Io.h"
#include "Text.h"
#include "Utf8.h"
#include "support/KernelHandle.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cctype>

namespace {

constexpr const wchar_t* TEMP_LOCK_NAME = L"in-use.lock";

CClientError FileFailure(const char* pszWhat, const std::wstring& wstrPath, DWORD nError)
{
    return CClientError(std::string(pszWhat) + " '" + WideToUtf8(wstrPath) +
                        "': " + SystemMessage(HRESULT_FROM_WIN32(nError)));
}

// Size and modification time (100 ns units): what a rewrite of the file changes.
std::string Version(unsigned long long nSize, const FILETIME& time)
{
    const unsigned long long nTime =
        (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return std::to_string(nSize) + "-" + std::to_string(nTime);
}

bool EndsWithVcf(const std::wstring& wstrName)
{
    if (wstrName.size() < 5) return false;
    std::wstring wstrEnd = wstrName.substr(wstrName.size() - 4);
    for (wchar_t& ch : wstrEnd) ch = static_cast<wchar_t>(towlower(ch));
    return wstrEnd == L".vcf";
}

}  // namespace

std::string CardFileName(const std::string& strUid)
{
    std::string strName;
    for (char ch : strUid.substr(0, 200))
        strName +=
            std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '_' || ch == '-'
                ? ch
                : '_';
    if (strName.empty()) strName = "card";
    // A leading dot hides a file on Linux; a device name (CON, NUL, COM1...)
    // opens a device on Windows.
    if (strName[0] == '.') strName[0] = '_';
    const std::string strStem = Upper(strName.substr(0, strName.find('.')));
    static const char* const s_Devices[] = {"CON", "PRN", "AUX", "NUL"};
    const bool bDevice =
        std::find_if(std::begin(s_Devices), std::end(s_Devices),
                     [&](const char* psz) { return strStem == psz; }) != std::end(s_Devices) ||
        (strStem.size() == 4 &&
         (strStem.compare(0, 3, "COM") == 0 || strStem.compare(0, 3, "LPT") == 0) &&
         std::isdigit(static_cast<unsigned char>(strStem[3])));
    return (bDevice ? "_" : "") + strName + ".vcf";
}

CFolderSide::CFolderSide(const std::string& strFolder, bool bCreate)
{
    const std::wstring wstrFolder = Utf8ToWide(strFolder);
    wchar_t szFull[MAX_PATH * 4];
    const DWORD n = GetFullPathNameW(wstrFolder.c_str(), MAX_PATH * 4, szFull, nullptr);
    if (n == 0 || n >= MAX_PATH * 4)
        throw FileFailure("cannot use the folder", wstrFolder, GetLastError());
    std::wstring wstrFull(szFull, n);
    while (wstrFull.size() > 3 && (wstrFull.back() == L'\\' || wstrFull.back() == L'/'))
        wstrFull.pop_back();
    const DWORD nAttributes = GetFileAttributesW(wstrFull.c_str());
    if (nAttributes == INVALID_FILE_ATTRIBUTES && bCreate) {
        const int nError = SHCreateDirectoryExW(nullptr, wstrFull.c_str(), nullptr);
        if (nError != ERROR_SUCCESS && nError != ERROR_ALREADY_EXISTS)
            throw FileFailure("cannot create the folder", wstrFull, static_cast<DWORD>(nError));
    } else if (nAttributes != INVALID_FILE_ATTRIBUTES && !(nAttributes & FILE_ATTRIBUTE_DIRECTORY))
        throw CClientError("'" + WideToUtf8(wstrFull) + "' is a file, not a folder");
    m_strFolder = WideToUtf8(wstrFull);
    if (bCreate) RemoveLeftovers(wstrFull);
}

// The temporary folders of runs that were killed: those whose lock file can be
// deleted. A live run (another pair's, on another machine's share) keeps its own.
void CFolderSide::RemoveLeftovers(const std::wstring& wstrFolder)
{
    WIN32_FIND_DATAW data;
    const CFindHandle find(FindFirstFileW((wstrFolder + L"\\.contacts-sync.*").c_str(), &data));
    if (!find) return;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            !iswdigit(data.cFileName[wcslen(L".contacts-sync.")]))
            continue;
        const std::wstring wstrTemp = wstrFolder + L"\\" + data.cFileName;
        if (!DeleteFileW((wstrTemp + L"\\" + TEMP_LOCK_NAME).c_str()) &&
            GetLastError() != ERROR_FILE_NOT_FOUND)
            continue;
        WIN32_FIND_DATAW file;
        if (const CFindHandle files(FindFirstFileW((wstrTemp + L"\\*").c_str(), &file)); files) {
            do
                if (!(file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    DeleteFileW((wstrTemp + L"\\" + file.cFileName).c_str());
            while (FindNextFileW(files.get(), &file));
        }
        RemoveDirectoryW(wstrTemp.c_str());
    } while (FindNextFileW(find.get(), &data));
}

CFolderSide::~CFolderSide()
{
    m_hTempLock.reset();  // deletes the lock file, so that the folder is empty
    if (!m_wstrTempFolder.empty()) RemoveDirectoryW(m_wstrTempFolder.c_str());
}

std::wstring CFolderSide::PathOf(const std::string& strId) const
{
    return Utf8ToWide(m_strFolder + "\\" + strId);
}

std::vector<CCardVersion> CFolderSide::List()
{
    std::vector<CCardVersion> vCards;
    WIN32_FIND_DATAW data;
    const std::wstring wstrPattern = Utf8ToWide(m_strFolder) + L"\\*";
    const CFindHandle find(FindFirstFileW(wstrPattern.c_str(), &data));
    if (!find) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)
            return vCards;
        throw FileFailure("cannot list the folder", Utf8ToWide(m_strFolder), GetLastError());
    }
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !EndsWithVcf(data.cFileName) ||
            data.cFileName[0] == L'.')
            continue;
        vCards.push_back({WideToUtf8(data.cFileName),
                          Version((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) |
                                      data.nFileSizeLow,
                                  data.ftLastWriteTime)});
    } while (FindNextFileW(find.get(), &data));
    if (GetLastError() != ERROR_NO_MORE_FILES)
        throw FileFailure("cannot list the folder", Utf8ToWide(m_strFolder), GetLastError());
    std::sort(vCards.begin(), vCards.end(),
              [](const CCardVersion& a, const CCardVersion& b) { return a.strId < b.strId; });
    return vCards;
}

std::vector<CCard> CFolderSide::Read(const std::vector<std::string>& vIds)
{
    std::vector<CCard> vCards;
    vCards.reserve(vIds.size());
    for (const std::string& strId : vIds) {
        const std::wstring wstrPath = PathOf(strId);
        CFileHandle file(CreateFileW(wstrPath.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            if (GetLastError() == ERROR_FILE_NOT_FOUND) continue;  // gone since the listing
            throw FileFailure("cannot read", wstrPath, GetLastError());
        }
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(file.get(), &info))
            throw FileFailure("cannot read", wstrPath, GetLastError());
        const unsigned long long nSize =
            (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        if (nSize > 16u << 20)
            throw CClientError("'" + WideToUtf8(wstrPath) + "' is larger than 16 MB; no card is");
        CCard card{strId, Version(nSize, info.ftLastWriteTime), std::string()};
        card.strBytes.resize(static_cast<size_t>(nSize));
        DWORD nRead = 0;
        if (nSize && (!ReadFile(file.get(), card.strBytes.data(), static_cast<DWORD>(nSize), &nRead,
                                nullptr) ||
                      nRead != nSize))
            throw FileFailure("cannot read", wstrPath, GetLastError());
        vCards.push_back(std::move(card));
    }
    return vCards;
}

std::string CFolderSide::VersionOf(const std::string& strId) const
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    const std::wstring wstrPath = PathOf(strId);
    if (!GetFileAttributesExW(wstrPath.c_str(), GetFileExInfoStandard, &data)) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::string();
        throw FileFailure("cannot read", wstrPath, GetLastError());
    }
    return Version((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                   data.ftLastWriteTime);
}

// A card that replaces another is on the disk before the rename, so that a power cut
// cannot leave an empty file where a card was; a new card is not waited for (5 ms a
// card under Wine): cut short, it is an unreadable card the next run leaves alone.
void CFolderSide::Put(const std::string& strId, const std::string& strBytes, bool bReplace)
{
    // A folder of its own for the temporary files: in a folder of thousands of cards each
    // new name would cost Wine a search of the whole folder. Hidden on Linux, no *.vcf:
    // other programs pass it over.
    if (m_wstrTempFolder.empty()) {
        // The tick count keeps a reused process id from meeting a killed run's folder.
        const std::wstring wstrFolder =
            Utf8ToWide(m_strFolder + "\\.contacts-sync." + std::to_string(GetCurrentProcessId()) +
                       "." + std::to_string(GetTickCount64()));
        if (!CreateDirectoryW(wstrFolder.c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            throw FileFailure("cannot create the folder", wstrFolder, GetLastError());
        m_wstrTempFolder = wstrFolder;
        const std::wstring wstrLock = wstrFolder + L"\\" + TEMP_LOCK_NAME;
        m_hTempLock.reset(CreateFileW(wstrLock.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (!m_hTempLock) throw FileFailure("cannot write", wstrLock, GetLastError());
    }
    const std::wstring wstrTemp = m_wstrTempFolder + L"\\" + Utf8ToWide(strId);
    {
        CFileHandle file(CreateFileW(wstrTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) throw FileFailure("cannot write", wstrTemp, GetLastError());
        DWORD nWritten = 0;
        if (!WriteFile(file.get(), strBytes.data(), static_cast<DWORD>(strBytes.size()), &nWritten,
                       nullptr) ||
            nWritten != strBytes.size() || (bReplace && !FlushFileBuffers(file.get()))) {
            const DWORD nError = GetLastError();
            file.reset();
            DeleteFileW(wstrTemp.c_str());
            throw FileFailure("cannot write", wstrTemp, nError);
        }
    }
    // Without MOVEFILE_REPLACE_EXISTING the rename fails when the name is taken.
    if (!MoveFileExW(wstrTemp.c_str(), PathOf(strId).c_str(),
                     bReplace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        const DWORD nError = GetLastError();
        DeleteFileW(wstrTemp.c_str());
        if (nError == ERROR_ALREADY_EXISTS || nError == ERROR_FILE_EXISTS)
            throw CCardConflict(strId + " was created meanwhile");
        throw FileFailure("cannot write", PathOf(strId), nError);
    }
}

CCardVersion CFolderSide::Create(const std::string& strUid, const std::string& strBytes)
{
    const std::string strId = CardFileName(strUid);
    Put(strId, strBytes, false);
    return {strId, VersionOf(strId)};
}

std::string CFolderSide::Replace(const std::string& strId, const std::string& strExpectedVersion,
                                 const std::string& strBytes)
{
    if (VersionOf(strId) != strExpectedVersion) throw CCardConflict(strId + " changed meanwhile");
    Put(strId, strBytes, true);
    return VersionOf(strId);
}

void CFolderSide::Remove(const std::string& strId, const std::string& strExpectedVersion)
{
    const std::string strVersion = VersionOf(strId);
    if (strVersion.empty()) return;
    if (strVersion != strExpectedVersion) throw CCardConflict(strId + " changed meanwhile");
    if (!DeleteFileW(PathOf(strId).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        throw FileFailure("cannot remove", PathOf(strId), GetLastError());
}
