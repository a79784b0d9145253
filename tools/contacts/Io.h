#pragma once
// Bytes in and out: standard streams in binary mode (the text is UTF-8, line
// ends are the caller's), files by their Windows path, "-" for a standard stream.
#include <windows.h>

#include <string>
#include <string_view>

void PrepareStandardStreams();
void WriteStdout(std::string_view text);
void WriteStderr(std::string_view text);
// Columns of the console that standard output shows, 0 when it is no console.
size_t ConsoleWidth();

// Throws CClientError "cannot read 'path': reason".
std::string ReadInput(const std::string& strPath);
// Throws CClientError "cannot write 'path': reason".
void WriteOutput(const std::string& strPath, const std::string& strData);

// The system's text for an HRESULT (or a Win32 code), without the final period.
std::string SystemMessage(HRESULT hr);
