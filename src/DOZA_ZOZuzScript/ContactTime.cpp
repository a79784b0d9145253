#include "ContactTime.h"
#include "ScriptError.h"
#include "VariantCopy.h"
#include <cmath>
#include <cwchar>

namespace {

constexpr LONGLONG k_llFileTimeOf1970 = 116444736000000000LL;  // 100-ns units since 1601
constexpr LONGLONG k_llPerSecond = 10000000LL;
constexpr double k_dSecondsPerDay = 86400.0;

// Whole seconds; a time before 1601 cannot be expressed and fails.
bool UtcToSeconds(const SYSTEMTIME& stUtc, double& dSeconds)
{
    FILETIME ft;
    if (!SystemTimeToFileTime(&stUtc, &ft)) return false;
    ULARGE_INTEGER u{{ft.dwLowDateTime, ft.dwHighDateTime}};
    dSeconds = static_cast<double>((static_cast<LONGLONG>(u.QuadPart) - k_llFileTimeOf1970) /
                                   k_llPerSecond);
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

// Reads exactly n digits.
bool Digits(const wchar_t*& p, int n, int& nValue)
{
    nValue = 0;
    for (int i = 0; i < n; ++i, ++p) {
        if (*p < L'0' || *p > L'9') return false;
        nValue = nValue * 10 + (*p - L'0');
    }
    return true;
}

bool ParseIso(const wchar_t* p, double& dSeconds)
{
    int nYear, nMonth, nDay, nHour = 0, nMinute = 0, nSecond = 0;
    if (!Digits(p, 4, nYear) || *p++ != L'-' || !Digits(p, 2, nMonth) || *p++ != L'-' ||
        !Digits(p, 2, nDay))
        return false;
    if (*p == L'T' || *p == L' ') {
        ++p;
        if (!Digits(p, 2, nHour) || *p++ != L':' || !Digits(p, 2, nMinute)) return false;
        if (*p == L':') {
            ++p;
            if (!Digits(p, 2, nSecond)) return false;
            if (*p == L'.' || *p == L',')
                for (++p; *p >= L'0' && *p <= L'9'; ++p) {}
        }
    }
    bool bUtc = false;
    int nOffset = 0;
    if (*p == L'Z') {
        bUtc = true;
        ++p;
    } else if (*p == L'+' || *p == L'-') {
        int nSign = *p++ == L'-' ? -1 : 1, nOffHour, nOffMinute = 0;
        if (!Digits(p, 2, nOffHour)) return false;
        if (*p == L':') ++p;
        if (*p && !Digits(p, 2, nOffMinute)) return false;
        bUtc = true;
        nOffset = nSign * (nOffHour * 60 + nOffMinute) * 60;
    }
    if (*p) return false;

    SYSTEMTIME st = {};
    st.wYear = static_cast<WORD>(nYear);
    st.wMonth = static_cast<WORD>(nMonth);
    st.wDay = static_cast<WORD>(nDay);
    st.wHour = static_cast<WORD>(nHour);
    st.wMinute = static_cast<WORD>(nMinute);
    st.wSecond = static_cast<WORD>(nSecond);
    FILETIME ft;
    if (nMonth < 1 || nMonth > 12 || nDay < 1 || nHour > 23 || nMinute > 59 || nSecond > 59 ||
        !SystemTimeToFileTime(&st, &ft))
        return false;
    if (!bUtc) return LocalToSeconds(st, dSeconds);
    if (!UtcToSeconds(st, dSeconds)) return false;
    dSeconds -= nOffset;
    return true;
}

}  // namespace

DATE SecondsToLocalDate(double dSeconds)
{
    if (dSeconds == 0.0) return 0.0;
    ULARGE_INTEGER u;
    u.QuadPart = static_cast<ULONGLONG>(static_cast<LONGLONG>(dSeconds) * k_llPerSecond +
                                        k_llFileTimeOf1970);
    FILETIME ft{u.LowPart, u.HighPart};
    SYSTEMTIME stUtc, stLocal;
    if (dSeconds < -11644473600.0 || !FileTimeToSystemTime(&ft, &stUtc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &stUtc, &stLocal))
        return 0.0;
    // The day, then the time of day as DateSerial + TimeSerial make it, so
    // that a script comparing with "=" meets the same double.
    SYSTEMTIME stDay = stLocal;
    stDay.wHour = stDay.wMinute = stDay.wSecond = stDay.wMilliseconds = 0;
    DATE dDay = 0.0;
    if (!SystemTimeToVariantTime(&stDay, &dDay)) return 0.0;
    return dDay +
           (stLocal.wHour * 3600 + stLocal.wMinute * 60 + stLocal.wSecond) / k_dSecondsPerDay;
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
