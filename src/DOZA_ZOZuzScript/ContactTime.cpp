#include "ContactTime.h"
#include "ScriptError.h"
#include "VariantCopy.h"
#include "support/CalendarTime.h"
#include <string>

namespace {

// Whole seconds; a time before 1601 cannot be expressed and fails.
bool UtcToSeconds(const SYSTEMTIME& stUtc, double& dSeconds)
{
    FILETIME ft;
    if (!SystemTimeToFileTime(&stUtc, &ft)) return false;
    ULARGE_INTEGER u{{ft.dwLowDateTime, ft.dwHighDateTime}};
    dSeconds = static_cast<double>(UnixSecondsOfTicks(u.QuadPart));
    return true;
}

// By the time zone's rules for that date, daylight saving included.
bool LocalToSeconds(const SYSTEMTIME& stLocal, double& dSeconds)
{
    SYSTEMTIME stUtc;
    return TzSpecificLocalTimeToSystemTime(nullptr, &stLocal, &stUtc) &&
           UtcToSeconds(stUtc, dSeconds);
}

[[noreturn]] void RaiseBadTime(const wchar_t* pszWhat)
{
    throw com_error(DOZA_E_BADVALUE, std::wstring(pszWhat) +
                                         L": give a date, an OLE date number or an ISO 8601 text "
                                         L"such as 2024-03-05T14:07:00Z (a JScript Date cannot be "
                                         L"passed); nothing was changed");
}

// A date, with or without a time of day to the minute or the second (a
// fraction is passed over) after 'T' or a space; with "Z" or an offset in
// UTC, else in local time. From 1601 on, as a FILETIME counts.
bool ParseIso(const wchar_t* psz, double& dSeconds)
{
    std::string str;
    for (; *psz; ++psz) {
        if (*psz > 0x7F) return false;
        str += static_cast<char>(*psz);
    }
    const std::optional<CIsoTime> t =
        ReadIsoTime(str, ISO_DATE | ISO_DATE_ZONE | ISO_SPACE | ISO_MINUTES | ISO_FRACTION |
                             ISO_LOCAL | ISO_OFFSET);
    if (!t || t->civil.nYear < 1601 ||
        !IsCalendarDate(t->civil.nYear, t->civil.nMonth, t->civil.nDay))
        return false;
    if (t->bZone) {
        dSeconds = static_cast<double>(UnixSecondsOf(t->civil) - t->nOffsetSeconds);
        return true;
    }
    SYSTEMTIME st = {};
    st.wYear = static_cast<WORD>(t->civil.nYear);
    st.wMonth = static_cast<WORD>(t->civil.nMonth);
    st.wDay = static_cast<WORD>(t->civil.nDay);
    st.wHour = static_cast<WORD>(t->civil.nHour);
    st.wMinute = static_cast<WORD>(t->civil.nMinute);
    st.wSecond = static_cast<WORD>(t->civil.nSecond);
    return LocalToSeconds(st, dSeconds);
}

}  // namespace

DATE SecondsToLocalDate(double dSeconds)
{
    if (dSeconds == 0.0) return 0.0;
    const std::optional<uint64_t> nTicks = TicksOfUnixSeconds(static_cast<int64_t>(dSeconds));
    if (!nTicks) return 0.0;
    ULARGE_INTEGER u;
    u.QuadPart = *nTicks;
    FILETIME ft{u.LowPart, u.HighPart};
    SYSTEMTIME stUtc, stLocal;
    if (!FileTimeToSystemTime(&ft, &stUtc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &stUtc, &stLocal))
        return 0.0;
    // The day, then the time of day as DateSerial + TimeSerial make it, so
    // that a script comparing with "=" meets the same double.
    SYSTEMTIME stDay = stLocal;
    stDay.wHour = stDay.wMinute = stDay.wSecond = stDay.wMilliseconds = 0;
    DATE dDay = 0.0;
    if (!SystemTimeToVariantTime(&stDay, &dDay)) return 0.0;
    return dDay + (stLocal.wHour * 3600 + stLocal.wMinute * 60 + stLocal.wSecond) /
                      static_cast<double>(SECONDS_PER_DAY);
}

double ValueToSeconds(const VARIANT& value, const wchar_t* pszWhat)
{
    CVariantCopy copy(value);
    VARIANT& v = copy.get();

    switch (V_VT(&v)) {
    case VT_EMPTY:
    case VT_NULL:
        return 0.0;
    case VT_BSTR: {
        if (SysStringLen(V_BSTR(&v)) == 0) return 0.0;
        double dSeconds = 0;
        if (!ParseIso(V_BSTR(&v), dSeconds)) RaiseBadTime(pszWhat);
        return dSeconds;
    }
    case VT_DATE:
    case VT_R8:
    case VT_R4:
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_CY:
    case VT_DECIMAL: {
        SYSTEMTIME st;
        double dSeconds = 0;
        if (FAILED(VariantChangeType(&v, &v, 0, VT_R8))) RaiseBadTime(pszWhat);
        if (V_R8(&v) == 0.0) return 0.0;
        if (!VariantTimeToSystemTime(V_R8(&v), &st) || !LocalToSeconds(st, dSeconds))
            RaiseBadTime(pszWhat);
        return dSeconds;
    }
    default:
        RaiseBadTime(pszWhat);
    }
}
