#pragma once
// Dates of the proleptic Gregorian calendar, times in UTC as seconds since
// 1970-01-01 or as FILETIME ticks (100 ns) since 1601-01-01, and their ISO 8601
// text. The one place of calendar arithmetic; local time is left to Win32.
// Years from -32767 to 32767, which holds every FILETIME the system can express
// (below 2^63 ticks).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct CCivilTime
{
    int nYear = 1970;
    int nMonth = 1;
    int nDay = 1;
    int nHour = 0;
    int nMinute = 0;
    int nSecond = 0;
};

constexpr int64_t TICKS_PER_SECOND = 10000000;
constexpr int64_t SECONDS_PER_DAY = 86400;

// The day exists: month 1 to 12, the day within the month, leap years counted.
bool IsCalendarDate(int nYear, int nMonth, int nDay) noexcept;

// Seconds since 1970-01-01 00:00:00 UTC of a real date and time of day.
int64_t UnixSecondsOf(const CCivilTime& time) noexcept;
CCivilTime CivilTimeOf(int64_t nUnixSeconds) noexcept;

// Ticks since 1601 to whole seconds, rounded down.
int64_t UnixSecondsOfTicks(uint64_t nTicks) noexcept;
// Nothing for a time before 1601, which a FILETIME cannot hold.
std::optional<uint64_t> TicksOfUnixSeconds(int64_t nUnixSeconds) noexcept;

// "YYYY-MM-DD".
std::string FormatIsoDate(int nYear, int nMonth, int nDay);
// "YYYY-MM-DDThh:mm:ssZ".
std::string FormatIsoSeconds(int64_t nUnixSeconds);
// "YYYY-MM-DDThh:mm:ss.fffffffZ", every tick kept.
std::string FormatIsoTicks(uint64_t nTicks);

// What an ISO 8601 text says, as written: the fields are in range but the day
// is not checked against its month (IsCalendarDate does that).
struct CIsoTime
{
    CCivilTime civil;
    bool bYear = true;         // false for "--MM-DD"
    bool bTime = false;        // a time of day was written
    bool bZone = false;        // "Z" or an offset was written
    int nOffsetSeconds = 0;    // east of UTC; not range-checked
    int nFractionDigits = -1;  // after the seconds' '.' or ','; -1 without one
    uint32_t nFractionTicks = 0;
};

// The forms a caller takes besides the extended "YYYY-MM-DDThh:mm:ssZ".
enum : unsigned
{
    ISO_BASIC = 1u << 0,      // also without separators: 20240305T140700Z
    ISO_DATE = 1u << 1,       // a date alone
    ISO_NO_YEAR = 1u << 2,    // "--MM-DD" (with ISO_BASIC also "--MMDD"), a date alone
    ISO_SPACE = 1u << 3,      // ' ' in place of 'T'
    ISO_MINUTES = 1u << 4,    // a time without seconds
    ISO_FRACTION = 1u << 5,   // seconds with '.' or ',' and digits, as many as given
    ISO_LOCAL = 1u << 6,      // a time of day without a zone
    ISO_OFFSET = 1u << 7,     // "+hh", "+hhmm", "+hh:mm" (and '-') besides "Z"
    ISO_DATE_ZONE = 1u << 8,  // with ISO_DATE, a zone after a date alone: "2024-03-05Z"
};

// Nothing when the whole text is not one of the forms.
std::optional<CIsoTime> ReadIsoTime(std::string_view str, unsigned nForms);
