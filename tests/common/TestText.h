#pragma once
// Texts for checks: a BSTR's whole text, and a wide text as the ANSI code page
// (which the address book stores) has it.
#include <windows.h>
#include <oleauto.h>
#include <string>

// Embedded NULs included; null gives "".
inline std::wstring Held(BSTR b)
{
    return std::wstring(b, SysStringLen(b));
}

inline std::string Ansi(const wchar_t* psz)
{
    char sz[256];
    const int n = WideCharToMultiByte(CP_ACP, 0, psz, -1, sz, sizeof sz, nullptr, nullptr);
    return std::string(sz, n > 0 ? static_cast<size_t>(n - 1) : 0);
}
