#include "Io.h"

#include "ClientError.h"
#include "Utf8.h"
#include "support/KernelHandle.h"
#include "support/SystemMessage.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

CClientError LastError(const char* pszWhat, const std::string& strPath)
{
    return CClientError(std::string(pszWhat) + " '" + strPath +
                        "': " + SystemMessage(HRESULT_FROM_WIN32(GetLastError())));
}

// Never throws: it also writes the last-resort error message.
void WriteStream(FILE* pStream, std::string_view text) noexcept
{
    // A console takes UTF-16 whole; bytes would reach it one at a time.
    const HANDLE hOut = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(pStream)));
    DWORD nMode = 0;
    if (GetConsoleMode(hOut, &nMode)) {
        try {
            const std::wstring wide = ConsoleText(text);
            DWORD nWritten = 0;
            WriteConsoleW(hOut, wide.data(), static_cast<DWORD>(wide.size()), &nWritten, nullptr);
            return;
        } catch (...) {
            // Out of memory: the bytes as they are are better than nothing.
        }
    }
    std::fwrite(text.data(), 1, text.size(), pStream);
    std::fflush(pStream);
}

}  // namespace

void PrepareStandardStreams()
{
    // Exported files carry CR LF themselves; text mode would double the CR.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

void WriteStdout(std::string_view text) noexcept
{
    WriteStream(stdout, text);
}

void WriteStderr(std::string_view text) noexcept
{
    WriteStream(stderr, text);
}

size_t ConsoleWidth()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
    // A line that fills the last column makes some consoles wrap.
    const int nColumns = info.srWindow.Right - info.srWindow.Left + 1;
    return nColumns > 1 ? static_cast<size_t>(nColumns - 1) : 0;
}

std::string ReadInput(const std::string& strPath)
{
    std::string strData;
    char buffer[65536];
    if (strPath == "-") {
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) strData.append(buffer, n);
        if (std::ferror(stdin)) throw CClientError("cannot read standard input");
        return strData;
    }
    CFileHandle file(CreateFileW(Utf8ToWide(strPath).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw LastError("cannot read", strPath);
    DWORD nRead = 0;
    for (;;) {
        if (!ReadFile(file.get(), buffer, sizeof buffer, &nRead, nullptr))
            throw LastError("cannot read", strPath);
        if (nRead == 0) return strData;
        strData.append(buffer, nRead);
    }
}

void WriteOutput(const std::string& strPath, const std::string& strData)
{
    if (strPath == "-") {
        WriteStdout(strData);
        return;
    }
    CFileHandle file(CreateFileW(Utf8ToWide(strPath).c_str(), GENERIC_WRITE, 0, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw LastError("cannot write", strPath);
    DWORD nWritten = 0;
    if (!WriteFile(file.get(), strData.data(), static_cast<DWORD>(strData.size()), &nWritten,
                   nullptr) ||
        nWritten != strData.size())
        throw LastError("cannot write", strPath);
}

std::string SystemMessage(HRESULT hr)
{
    const std::string strMessage =
        WideToUtf8(SystemMessageText(static_cast<DWORD>(hr), CMessageEnd::Phrase));
    return strMessage.empty() ? "unknown error" : strMessage;
}

CProgress::CProgress(bool bAsked)
{
    DWORD nMode = 0;
    m_bConsole = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &nMode) != 0;
    m_bOn = bAsked || m_bConsole;
}

CProgress::~CProgress()
{
    End();
}

void CProgress::End()
{
    if (m_bShown && m_bConsole) WriteStderr("\n");
    m_bShown = false;
}

void CProgress::Show(const char* pszWhat, size_t n, size_t nTotal)
{
    if (!m_bOn) return;
    const unsigned long long nNow = GetTickCount64();
    if (n != nTotal && m_bShown && nNow - m_nLastTick < 250) return;
    m_nLastTick = nNow;
    m_bShown = true;
    const std::string strLine =
        std::string(pszWhat) + " " + std::to_string(n) + " of " + std::to_string(nTotal);
    // On a console the line is redrawn; the spaces cover a longer one before it.
    WriteStderr(m_bConsole ? "\r" + strLine + "          " : strLine + "\n");
}
