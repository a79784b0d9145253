#include "ContactTime.h"
#include "ScriptError.h"
#include <cmath>
#include <cwchar>
#include <ctime>

namespace {

constexpr double k_dUnixEpochDate = 25569.0;  // 1970-01-01 as an OLE date
constexpr double k_dSecondsPerDay = 86400.0;
constexpr LONGLONG k_llFileTimeOf1970 = 116444736000000000LL;

// Seconds west of UTC of local standard time, as the runtime library's mktime
// uses it: the server reads times with mktime and no daylight saving.
long StandardBias()
{
    _tzset();
    return _timezone;
}

double LocalDateToSeconds(DATE d)
{
    return std::floor((d - k_dUnixEpochDate) * k_dSecondsPerDay + 0.5) + StandardBias();
}

[[noreturn]] void RaiseBadTime(const wchar_t* pszWhat)
{
    throw CScriptError(DOZA_E_BADVALUE,
                       std::wstring(pszWhat) + L": give a date, an OLE date number or an ISO 8601 text "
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
                for (++p; *p >= L'0' && *p <= L'9'; ++p) {
                }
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
    if (bUtc) {
        // As the server reads a stored time: the local time of that moment.
        ULARGE_INTEGER u{{ft.dwLowDateTime, ft.dwHighDateTime}};
        u.QuadPart -= static_cast<LONGLONG>(nOffset) * 10000000LL;
        FILETIME ftUtc{u.LowPart, u.HighPart}, ftLocal;
        if (!FileTimeToLocalFileTime(&ftUtc, &ftLocal)) return false;
        ft = ftLocal;
    }
    ULARGE_INTEGER u{{ft.dwLowDateTime, ft.dwHighDateTime}};
    dSeconds = static_cast<double>((static_cast<LONGLONG>(u.QuadPart) - k_llFileTimeOf1970) / 10000000LL) +
               StandardBias();
    return true;
}

}  // namespace

DATE SecondsToLocalDate(double dSeconds)
{
    if (dSeconds == 0.0) return 0.0;
    return k_dUnixEpochDate + (dSeconds - StandardBias()) / k_dSecondsPerDay;
}

double ValueToSeconds(const VARIANT& value, const wchar_t* pszWhat)
{
    VARIANT v;
    VariantInit(&v);
    struct Clear { VARIANT& v; ~Clear() { VariantClear(&v); } } clear{v};
    CheckCall(VariantCopyInd(&v, const_cast<VARIANT*>(&value)));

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
    case VT_DATE: case VT_R8: case VT_R4: case VT_I1: case VT_I2: case VT_I4: case VT_I8:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_INT: case VT_UINT:
    case VT_CY: case VT_DECIMAL:
        if (FAILED(VariantChangeType(&v, &v, 0, VT_R8))) RaiseBadTime(pszWhat);
        return V_R8(&v) == 0.0 ? 0.0 : LocalDateToSeconds(V_R8(&v));
    default:
        RaiseBadTime(pszWhat);
    }
}
