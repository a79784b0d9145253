#pragma once
// The record's times (seconds since 1970-01-01 UTC) as a script's DATE in
// local time, and back.
#include <windows.h>
#include <oaidl.h>

// 0 (no time) gives the DATE 0.
DATE SecondsToLocalDate(double dSeconds);
// A DATE or OLE date number (local time), ISO 8601 text ("2024-03-05",
// "2024-03-05T14:07:00", with "Z" or "+01:00" for a UTC offset), or Empty or
// "" for no time. Raises DOZA_E_BADVALUE naming pszWhat for anything else.
double ValueToSeconds(const VARIANT& value, const wchar_t* pszWhat);
