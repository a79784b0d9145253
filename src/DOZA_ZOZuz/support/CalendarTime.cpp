#include "support/CalendarTime.h"

#include <date/date.h>

#include <cstdio>

namespace {

// 1601-01-01, where FILETIME counts from, in seconds before 1970-01-01.
constexpr int64_t SECONDS_OF_1601 =
    (date::sys_days{date::year{1601} / 1 / 1} - date::sys_days{}).count() * SECONDS_PER_DAY;

int64_t FloorDiv(int64_t n, int64_t d) noexcept
{
    return n / d - (n % d < 0);
}

// Reads exactly nDigits digits.
bool Number(std::string_view& str, size_t nDigits, int& nValue) noexcept
{
    if (str.size() < nDigits) return false;
    nValue = 0;
    for (size_t i = 0; i < nDigits; ++i) {
        if (str[i] < '0' || str[i] > '9') return false;
        nValue = nValue * 10 + (str[i] - '0');
    }
    str.remove_prefix(nDigits);
    return true;
}

bool Skip(std::string_view& str, char ch) noexcept
{
    if (str.empty() || str.front() != ch) return false;
    str.remove_prefix(1);
    return true;
}

// Two numbers of two digits, with the separator between them or, in the basic
// form, without. The first separator seen decides the form of the whole part.
bool Pair(std::string_view& str, char chSep, bool bBasic, int& nFirst, int& nSecond,
          bool& bExtended) noexcept
{
    if (!Number(str, 2, nFirst)) return false;
    bExtended = Skip(str, chSep);
    return (bExtended || bBasic) && Number(str, 2, nSecond);
}

bool ReadDate(std::string_view& str, unsigned nForms, CIsoTime& t) noexcept
{
    const bool bBasic = nForms & ISO_BASIC;
    bool bExtended = false;
    if ((nForms & ISO_NO_YEAR) && str.substr(0, 2) == "--") {
        str.remove_prefix(2);
        t.bYear = false;
        return Pair(str, '-', bBasic, t.civil.nMonth, t.civil.nDay, bExtended);
    }
    if (!Number(str, 4, t.civil.nYear)) return false;
    bExtended = Skip(str, '-');
    if (!bExtended && !bBasic) return false;
    if (!Number(str, 2, t.civil.nMonth)) return false;
    if (bExtended ? !Skip(str, '-') : !str.empty() && str.front() == '-') return false;
    return Number(str, 2, t.civil.nDay);
}

bool ReadTime(std::string_view& str, unsigned nForms, CIsoTime& t) noexcept
{
    bool bExtended = false;
    if (!Pair(str, ':', nForms & ISO_BASIC, t.civil.nHour, t.civil.nMinute, bExtended))
        return false;
    const bool bSeconds =
        bExtended ? Skip(str, ':') : !str.empty() && str.front() >= '0' && str.front() <= '9';
    if (!bSeconds) return nForms & ISO_MINUTES;
    if (!Number(str, 2, t.civil.nSecond)) return false;
    if ((nForms & ISO_FRACTION) && (Skip(str, '.') || Skip(str, ','))) {
        t.nFractionDigits = 0;
        for (; !str.empty() && str.front() >= '0' && str.front() <= '9'; str.remove_prefix(1)) {
            if (t.nFractionDigits++ < 7)
                t.nFractionTicks = t.nFractionTicks * 10 + uint32_t(str.front() - '0');
        }
        for (int i = t.nFractionDigits; i < 7; ++i) t.nFractionTicks *= 10;
    }
    return true;
}

// "Z", or "+hh" with minutes, a colon between or not.
bool ReadZone(std::string_view& str, unsigned nForms, CIsoTime& t) noexcept
{
    if (str.empty()) return nForms & ISO_LOCAL;
    t.bZone = true;
    if (Skip(str, 'Z')) return true;
    const char chSign = str.front();
    if (!(nForms & ISO_OFFSET) || (chSign != '+' && chSign != '-')) return false;
    str.remove_prefix(1);
    int nHours = 0, nMinutes = 0;
    if (!Number(str, 2, nHours)) return false;
    Skip(str, ':');
    if (!str.empty() && !Number(str, 2, nMinutes)) return false;
    t.nOffsetSeconds = (chSign == '-' ? -1 : 1) * (nHours * 60 + nMinutes) * 60;
    return true;
}

bool InRange(const CCivilTime& c) noexcept
{
    return c.nMonth >= 1 && c.nMonth <= 12 && c.nDay >= 1 && c.nDay <= 31 && c.nHour <= 23 &&
           c.nMinute <= 59 && c.nSecond <= 59;
}

}  // namespace

bool IsCalendarDate(int nYear, int nMonth, int nDay) noexcept
{
    return nMonth >= 1 && nMonth <= 12 && nDay >= 1 && nDay <= 31 &&
           date::year_month_day{date::year{nYear}, date::month(unsigned(nMonth)),
                                date::day(unsigned(nDay))}
               .ok();
}

int64_t UnixSecondsOf(const CCivilTime& c) noexcept
{
    const date::sys_days day{date::year{c.nYear} / c.nMonth / c.nDay};
    return int64_t(day.time_since_epoch().count()) * SECONDS_PER_DAY + c.nHour * 3600 +
           c.nMinute * 60 + c.nSecond;
}

CCivilTime CivilTimeOf(int64_t nUnixSeconds) noexcept
{
    const int64_t nDays = FloorDiv(nUnixSeconds, SECONDS_PER_DAY);
    const int64_t nOfDay = nUnixSeconds - nDays * SECONDS_PER_DAY;
    const date::year_month_day ymd{date::sys_days{date::days{int(nDays)}}};
    return {int(ymd.year()),    int(unsigned(ymd.month())), int(unsigned(ymd.day())),
            int(nOfDay / 3600), int(nOfDay / 60 % 60),      int(nOfDay % 60)};
}

int64_t UnixSecondsOfTicks(uint64_t nTicks) noexcept
{
    return int64_t(nTicks / TICKS_PER_SECOND) + SECONDS_OF_1601;
}

std::optional<uint64_t> TicksOfUnixSeconds(int64_t nUnixSeconds) noexcept
{
    if (nUnixSeconds < SECONDS_OF_1601) return std::nullopt;
    return uint64_t(nUnixSeconds - SECONDS_OF_1601) * TICKS_PER_SECOND;
}

std::string FormatIsoDate(int nYear, int nMonth, int nDay)
{
    char sz[24];
    std::snprintf(sz, sizeof sz, "%04d-%02d-%02d", nYear, nMonth, nDay);
    return sz;
}

std::string FormatIsoSeconds(int64_t nUnixSeconds)
{
    const CCivilTime c = CivilTimeOf(nUnixSeconds);
    char sz[40];
    std::snprintf(sz, sizeof sz, "%04d-%02d-%02dT%02d:%02d:%02dZ", c.nYear, c.nMonth, c.nDay,
                  c.nHour, c.nMinute, c.nSecond);
    return sz;
}

std::string FormatIsoTicks(uint64_t nTicks)
{
    const CCivilTime c = CivilTimeOf(UnixSecondsOfTicks(nTicks));
    char sz[48];
    std::snprintf(sz, sizeof sz, "%04d-%02d-%02dT%02d:%02d:%02d.%07uZ", c.nYear, c.nMonth, c.nDay,
                  c.nHour, c.nMinute, c.nSecond, unsigned(nTicks % TICKS_PER_SECOND));
    return sz;
}

std::optional<CIsoTime> ReadIsoTime(std::string_view str, unsigned nForms)
{
    CIsoTime t;
    if (!ReadDate(str, nForms, t)) return std::nullopt;
    if (!t.bYear) {  // "--MM-DD" takes no time and no zone
        if (!str.empty() || !InRange(t.civil)) return std::nullopt;
        return t;
    }
    t.bTime = Skip(str, 'T') || ((nForms & ISO_SPACE) && Skip(str, ' '));
    if (t.bTime ? !ReadTime(str, nForms, t) : !(nForms & ISO_DATE)) return std::nullopt;
    if (!t.bTime && !str.empty() && !(nForms & ISO_DATE_ZONE)) return std::nullopt;
    // A date alone needs no zone; a time of day without one is local.
    if (!(!t.bTime && str.empty()) && !ReadZone(str, nForms, t)) return std::nullopt;
    if (!str.empty() || !InRange(t.civil)) return std::nullopt;
    return t;
}
