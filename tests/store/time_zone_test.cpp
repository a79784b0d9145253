// A birthday written in any time zone reads back as the same day and month.
// CMake runs these cases once per zone of a table, from UTC-12 to UTC+14,
// with and without daylight saving, each in a process of its own with TZ set.
#include "store_fixture.h"
#include "store/WrittenValues.h"
#include <cstdlib>
#include <string>

namespace storetest {
namespace {

struct CZone
{
    const char* pszTZ;
    LONG nStandardMinutes;  // east of UTC
    LONG nDaylightMinutes;  // added in summer; 0: no daylight saving
};

const CZone g_Zones[] = {
    {"Etc/GMT+12", -720, 0},
    {"Pacific/Pago_Pago", -660, 0},
    {"Pacific/Honolulu", -600, 0},
    {"America/Anchorage", -540, 60},
    {"America/Los_Angeles", -480, 60},
    {"America/St_Johns", -210, 60},
    {"America/Sao_Paulo", -180, 0},
    {"Atlantic/Azores", -60, 60},
    {"UTC", 0, 0},
    {"Europe/London", 0, 60},
    {"Europe/Berlin", 60, 60},
    {"Asia/Kolkata", 330, 0},
    {"Asia/Kathmandu", 345, 0},
    {"Australia/Adelaide", 570, 60},
    {"Australia/Sydney", 600, 60},
    {"Pacific/Auckland", 720, 60},
    {"Pacific/Chatham", 765, 60},
    {"Pacific/Kiritimati", 840, 0},
};

const CZone* ZoneOfThisProcess()
{
    const char* pszTZ = std::getenv("TZ");
    if (!pszTZ) return nullptr;
    for (const CZone& zone : g_Zones)
        if (std::string(pszTZ) == zone.pszTZ) return &zone;
    return nullptr;
}

// Guards each registration: the zone must really be in effect.
TEST(TimeZone, TheZoneOfTheTableIsInEffect)
{
    const CZone* lpZone = ZoneOfThisProcess();
    if (!lpZone) GTEST_SKIP() << "TZ is not a zone of the table";
    TIME_ZONE_INFORMATION tzi;
    ASSERT_NE(GetTimeZoneInformation(&tzi), TIME_ZONE_ID_INVALID);
    EXPECT_EQ(-tzi.Bias, lpZone->nStandardMinutes);
    EXPECT_EQ(tzi.DaylightDate.wMonth != 0, lpZone->nDaylightMinutes != 0);
    if (lpZone->nDaylightMinutes) {
        EXPECT_EQ(-tzi.DaylightBias, lpZone->nDaylightMinutes);
    }
}

using Birthday = CStoreTest;

TEST_F(Birthday, ReadsBackAsTheDayAndMonthWritten)
{
    m_book.AddMailUser(*m_lpPab, {{PR_DISPLAY_NAME, std::string("Ann Lee")}});
    Seed();
    CTestObject obj;
    const struct
    {
        LONG nDay, nMonth;
    } days[] = {{1, 1}, {31, 1}, {28, 2}, {29, 2}, {1, 3}, {30, 6}, {1, 7}, {31, 10}, {31, 12}};
    for (const auto& d : days) {
        SCOPED_TRACE(std::to_string(d.nDay) + "/" + std::to_string(d.nMonth));
        CContactRecord record;
        ASSERT_EQ(obj.GetItem(1, &record.get()), S_OK);
        record.get().BirthdayDay = d.nDay;
        record.get().BirthdayMonth = d.nMonth;
        ASSERT_EQ(obj.SetItem(1, &record.get()), S_OK);
        ASSERT_EQ(obj.Flush(), S_OK);
        CContactRecord read;
        ASSERT_EQ(obj.GetItem(1, &read.get()), S_OK);
        EXPECT_EQ(read.get().BirthdayDay, d.nDay);
        EXPECT_EQ(read.get().BirthdayMonth, d.nMonth);
        // Stored as midnight UTC of that day, whatever the zone.
        wabstub::CStandInBook after = Stored();
        FILETIME ft = BirthdayFileTime(d.nDay, d.nMonth, std::nullopt);
        ULARGE_INTEGER u;
        u.LowPart = ft.dwLowDateTime;
        u.HighPart = ft.dwHighDateTime;
        EXPECT_EQ(after.Entries()[0]->props.Find(PR_BIRTHDAY)->value,
                  wabstub::CPropValue(wabstub::CFileTime{u.QuadPart}));
        char szIso[40];
        std::snprintf(szIso, sizeof(szIso), "1604-%02ld-%02ldT00:00:00.0000000Z",
                      static_cast<long>(d.nMonth), static_cast<long>(d.nDay));
        EXPECT_EQ(after.Entries()[0]->props.Find(PR_BIRTHDAY)->value,
                  wabstub::CPropValue(wabstub::Time(szIso)));
    }
}

}  // namespace
}  // namespace storetest
