#pragma once
// Bytes in and out: standard streams in binary mode (the text is UTF-8, line
// ends are the caller's), files by their Windows path, "-" for a standard stream.
#include <windows.h>

#include <string>
#include <string_view>

void PrepareStandardStreams();
// Never throw; on a console, bytes that are not UTF-8 appear as \xE9.
void WriteStdout(std::string_view text) noexcept;
void WriteStderr(std::string_view text) noexcept;
// Columns of the console that standard output shows, 0 when it is no console.
size_t ConsoleWidth();

// "writing 5000 of 117000" on standard error during long work: when it is a
// console (redrawn in place) or when asked (one line each), a few times a second.
class CProgress
{
public:
    explicit CProgress(bool bAsked);
    ~CProgress();
    CProgress(const CProgress&) = delete;
    CProgress& operator=(const CProgress&) = delete;
    // The last step (n == nTotal) is always shown.
    void Show(const char* pszWhat, size_t n, size_t nTotal);
    // Ends the console's progress line, so that what follows starts on a line of its own.
    void End();

private:
    bool m_bOn;
    bool m_bConsole;
    bool m_bShown = false;
    unsigned long long m_nLastTick = 0;
};

// Throws CClientError "cannot read 'path': reason".
std::string ReadInput(const std::string& strPath);
// Throws CClientError "cannot write 'path': reason".
void WriteOutput(const std::string& strPath, const std::string& strData);

// The system's text for an HRESULT (or a Win32 code), without the final period.
std::string SystemMessage(HRESULT hr);
