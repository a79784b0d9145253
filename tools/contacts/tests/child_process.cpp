#include "child_process.h"

#include "Utf8.h"
#include "support/KernelHandle.h"

#include <windows.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace {

constexpr DWORD CHILD_TIMEOUT_MS = 240000;

std::wstring Quote(const std::string& strArg)
{
    const std::wstring arg = Utf8ToWide(strArg);
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t nSlashes = 0;
    for (wchar_t ch : arg) {
        if (ch == L'\\') {
            ++nSlashes;
            continue;
        }
        out.append(ch == L'"' ? nSlashes * 2 + 1 : nSlashes, L'\\');
        nSlashes = 0;
        out += ch;
    }
    out.append(nSlashes * 2, L'\\');
    return out + L"\"";
}

// A temporary file that a child can inherit; deleted when closed.
CKernelHandle TempFile()
{
    wchar_t szDir[MAX_PATH], szPath[MAX_PATH];
    GetTempPathW(MAX_PATH, szDir);
    GetTempFileNameW(szDir, L"ctl", 0, szPath);
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    const HANDLE hFile =
        CreateFileW(szPath, GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create a temporary file");
    return CKernelHandle(hFile);
}

std::string ReadAll(HANDLE hFile)
{
    SetFilePointer(hFile, 0, nullptr, FILE_BEGIN);
    std::string strData;
    char buffer[4096];
    DWORD nRead = 0;
    while (ReadFile(hFile, buffer, sizeof buffer, &nRead, nullptr) && nRead > 0)
        strData.append(buffer, nRead);
    return strData;
}

}  // namespace

std::string WinPath(std::string strUnixPath)
{
    for (char& ch : strUnixPath)
        if (ch == '/') ch = '\\';
    return "Z:" + strUnixPath;
}

CRunResult RunChild(const std::string& strProgram, const std::vector<std::string>& vArgs,
                    const std::string& strStdin, const std::function<bool()>& kill)
{
    // Tests that run several children at once start them from threads. Under
    // Wine, one of eight cscript processes started at the same moment now and
    // then ran nothing and ended with 0; started one at a time, none did.
    static std::mutex s_starting;
    std::unique_lock<std::mutex> starting(s_starting);
    CKernelHandle in = TempFile(), out = TempFile(), err = TempFile();
    DWORD nWritten = 0;
    WriteFile(in.get(), strStdin.data(), static_cast<DWORD>(strStdin.size()), &nWritten, nullptr);
    SetFilePointer(in.get(), 0, nullptr, FILE_BEGIN);

    std::wstring commandLine = Quote(strProgram);
    for (const std::string& strArg : vArgs) commandLine += L" " + Quote(strArg);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in.get();
    si.hStdOutput = out.get();
    si.hStdError = err.get();
    PROCESS_INFORMATION pi{};
    // On a loaded 2-core machine Wine once failed a start outright; a few
    // tries, a moment apart, keep such a moment from failing a test.
    DWORD dwError = 0;
    for (int nTry = 0; nTry < 5; ++nTry) {
        if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                           &si, &pi))
            break;
        dwError = GetLastError();
        Sleep(500);
    }
    if (!pi.hProcess)
        throw std::runtime_error("cannot start " + strProgram + ": error " +
                                 std::to_string(dwError));
    CKernelHandle process(pi.hProcess), thread(pi.hThread);
    starting.unlock();
    // A run takes well under a second on an idle machine; the limit is for a
    // hang only, generous for a busy one, and below ctest's limit for the
    // whole test, so that the hung child is named and ended, not left behind.
    const ULONGLONG nStart = GetTickCount64();
    while (kill && GetTickCount64() - nStart < CHILD_TIMEOUT_MS &&
           WaitForSingleObject(process.get(), 1) == WAIT_TIMEOUT)
        if (kill()) {
            TerminateProcess(process.get(), 255);
            break;
        }
    if (WaitForSingleObject(process.get(), CHILD_TIMEOUT_MS) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 255);
        WaitForSingleObject(process.get(), 10000);
        throw std::runtime_error(strProgram + " did not end within " +
                                 std::to_string(CHILD_TIMEOUT_MS / 1000) + " s");
    }
    CRunResult result;
    GetExitCodeProcess(process.get(), &result.nExitCode);
    result.strOut = ReadAll(out.get());
    result.strErr = ReadAll(err.get());
    return result;
}
