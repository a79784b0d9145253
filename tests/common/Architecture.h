#pragma once
// The architecture a test program is built for: the type library's system
// kind and its registry key, and the other architecture's key beside it.
#include <windows.h>
#include <oleauto.h>

inline constexpr bool IS_64BIT = sizeof(void*) == 8;
inline constexpr SYSKIND OWN_SYSKIND = IS_64BIT ? SYS_WIN64 : SYS_WIN32;
inline constexpr const char* g_szOwnSysKind = IS_64BIT ? "win64" : "win32";
inline constexpr const char* g_szOtherSysKind = IS_64BIT ? "win32" : "win64";
