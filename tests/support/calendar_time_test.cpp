#include "support/CalendarTime.h"
#include <gtest/gtest.h>

TEST(CalendarTime, LeapYearsAndMonthEnds)
{
    const struct
    {
        int nYear, nMonth, nDay;
        bool bReal;
    } cases[] = {
        {2024, 2, 29, true},  {2023, 2, 29, false}, {2000, 2, 29, true},  {1900, 2, 29, false},
        {1604, 2, 29, true},  {1601, 1, 1, true},   {9999, 12, 31, true}, {2024, 4, 31, false},
        {2024, 13, 1, false}, {2024, 0, 10, false}, {2024, 1, 0, false},  {2024, 1, 32, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.bReal, IsCalendarDate(c.nYear, c.nMonth, c.nDay))
            << c.nYear << "-" << c.nMonth << "-" << c.nDay;
}

TEST(CalendarTime, EpochsAndBoundsInEveryForm)
{
    const struct
    {
        CCivilTime civil;
        int64_t nSeconds;
        const char* pszIso;
        const char* pszTicksIso;  // nullptr before 1601, which no FILETIME holds
    } cases[] = {
        {{1601, 1, 1, 0, 0, 0},
         -11644473600,
         "1601-01-01T00:00:00Z",
         "1601-01-01T00:00:00.0000000Z"},
        {{1600, 12, 31, 23, 59, 59}, -11644473601, "1600-12-31T23:59:59Z", nullptr},
        {{1969, 12, 31, 23, 59, 59}, -1, "1969-12-31T23:59:59Z", "1969-12-31T23:59:59.0000000Z"},
        {{1970, 1, 1, 0, 0, 0}, 0, "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.0000000Z"},
        {{2000, 2, 29, 12, 0, 0},
         951825600,
         "2000-02-29T12:00:00Z",
         "2000-02-29T12:00:00.0000000Z"},
        {{9999, 12, 31, 23, 59, 59},
         253402300799,
         "9999-12-31T23:59:59Z",
         "9999-12-31T23:59:59.0000000Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.nSeconds, UnixSecondsOf(c.civil)) << c.pszIso;
        EXPECT_EQ(c.pszIso, FormatIsoSeconds(c.nSeconds));
        const std::optional<uint64_t> nTicks = TicksOfUnixSeconds(c.nSeconds);
        ASSERT_EQ(c.pszTicksIso != nullptr, nTicks.has_value()) << c.pszIso;
        if (!nTicks) continue;
        EXPECT_EQ(c.pszTicksIso, FormatIsoTicks(*nTicks));
        EXPECT_EQ(c.nSeconds, UnixSecondsOfTicks(*nTicks));
    }
    EXPECT_EQ(116444736000000000ull, TicksOfUnixSeconds(0));
    // Ticks are rounded down to the second, and kept whole in the text.
    EXPECT_EQ(-1, UnixSecondsOfTicks(116444736000000000ull - 1));
    EXPECT_EQ("1969-12-31T23:59:59.9999999Z", FormatIsoTicks(116444736000000000ull - 1));
}

// Every few hours from 1599 to 2401: each second gives a real date and time,
// which gives the same second back.
TEST(CalendarTime, SecondsAndCivilTimesRoundTrip)
{
    for (int64_t n = -11707000000; n < 13600000000; n += 86400 / 3 + 7) {
        const CCivilTime c = CivilTimeOf(n);
        ASSERT_TRUE(IsCalendarDate(c.nYear, c.nMonth, c.nDay)) << n;
        ASSERT_TRUE(c.nHour >= 0 && c.nHour < 24 && c.nMinute >= 0 && c.nMinute < 60 &&
                    c.nSecond >= 0 && c.nSecond < 60)
            << n;
        ASSERT_EQ(n, UnixSecondsOf(c)) << n;
    }
}

namespace {

// The fields read, or "refused".
std::string Read(const char* psz, unsigned nForms)
{
    const std::optional<CIsoTime> t = ReadIsoTime(psz, nForms);
    if (!t) return "refused";
    const CCivilTime& c = t->civil;
    char sz[96];
    std::snprintf(sz, sizeof sz, "%04d-%02d-%02d", t->bYear ? c.nYear : 0, c.nMonth, c.nDay);
    std::string str = sz;
    if (t->bTime) {
        std::snprintf(sz, sizeof sz, " %02d:%02d:%02d", c.nHour, c.nMinute, c.nSecond);
        str += sz;
    }
    if (t->nFractionDigits >= 0)
        str += " ." + std::to_string(t->nFractionDigits) + ":" + std::to_string(t->nFractionTicks);
    if (t->bZone) str += " " + std::to_string(t->nOffsetSeconds);
    return str;
}

}  // namespace

TEST(CalendarTime, IsoTextInTheFormsAskedFor)
{
    const unsigned ALL = ISO_BASIC | ISO_DATE | ISO_NO_YEAR | ISO_SPACE | ISO_MINUTES |
                         ISO_FRACTION | ISO_LOCAL | ISO_OFFSET | ISO_DATE_ZONE;
    const struct
    {
        const char* psz;
        unsigned nForms;
        const char* pszRead;
    } cases[] = {
        {"2024-03-05T14:07:00Z", 0, "2024-03-05 14:07:00 0"},
        {"2024-03-05T14:07:00", 0, "refused"},
        {"2024-03-05T14:07:00", ISO_LOCAL, "2024-03-05 14:07:00"},
        {"20240305T140700Z", 0, "refused"},
        {"20240305T140700Z", ISO_BASIC, "2024-03-05 14:07:00 0"},
        {"2024-03-05T140700Z", ISO_BASIC, "2024-03-05 14:07:00 0"},
        {"2024-0305", ISO_BASIC | ISO_DATE, "refused"},
        {"202403-05", ISO_BASIC | ISO_DATE, "refused"},
        {"2024-03-05T14:0700Z", ALL, "refused"},
        {"2024-03-05", 0, "refused"},
        {"2024-03-05", ISO_DATE, "2024-03-05"},
        {"20240305", ISO_DATE, "refused"},
        {"2024-03-05Z", ISO_DATE, "refused"},
        {"2024-03-05+01", ISO_DATE | ISO_DATE_ZONE | ISO_OFFSET, "2024-03-05 3600"},
        {"--07-04", ISO_NO_YEAR, "0000-07-04"},
        {"--0704", ISO_NO_YEAR, "refused"},
        {"--0704", ISO_NO_YEAR | ISO_BASIC, "0000-07-04"},
        {"--07-04T00:00:00Z", ALL, "refused"},
        {"2024-03-05 14:07Z", ISO_SPACE | ISO_MINUTES, "2024-03-05 14:07:00 0"},
        {"2024-03-05 14:07Z", ISO_MINUTES, "refused"},
        {"2024-03-05T14:07Z", ISO_SPACE, "refused"},
        {"2024-03-05T14:07:00.25+01:00", ISO_FRACTION | ISO_OFFSET,
         "2024-03-05 14:07:00 .2:2500000 3600"},
        {"2024-03-05T14:07:00,123456789Z", ISO_FRACTION, "2024-03-05 14:07:00 .9:1234567 0"},
        {"2024-03-05T14:07:00.25Z", ISO_OFFSET, "refused"},
        {"2024-03-05T14:07:00+0130", ISO_OFFSET, "2024-03-05 14:07:00 5400"},
        {"2024-03-05T14:07:00-01", ISO_OFFSET, "2024-03-05 14:07:00 -3600"},
        {"2024-03-05T14:07:00+01:", ISO_OFFSET, "2024-03-05 14:07:00 3600"},
        {"2024-03-05T14:07:00+1", ISO_OFFSET, "refused"},
        {"2024-03-05T14:07:00+01:00", ISO_LOCAL, "refused"},
        // Fields out of range; a day past the month's end is for IsCalendarDate.
        {"2024-13-05T14:07:00Z", ALL, "refused"},
        {"2024-03-32", ALL, "refused"},
        {"2024-03-05T24:00:00Z", ALL, "refused"},
        {"2024-03-05T14:60:00Z", ALL, "refused"},
        {"2024-03-05T14:07:60Z", ALL, "refused"},
        {"2023-02-30T00:00:00Z", 0, "2023-02-30 00:00:00 0"},
        {"2024-03-05T14:07:00Zx", ALL, "refused"},
        {"2024-03-05T", ALL, "refused"},
        {"", ALL, "refused"},
        {"+2024-03-05", ALL, "refused"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.pszRead, Read(c.psz, c.nForms)) << c.psz;
}
