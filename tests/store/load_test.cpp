// Loading every mail user of every container into the cache.
#include "store_fixture.h"
#include <cstdlib>
#include <vector>

namespace storetest {
namespace {

using wabstub::Time;
using Load = CStoreTest;

const char* const g_rgszColumns[39] = {
    "3001001E", "0FFF0102", "0FFE0003", "3003001E", "3A06001E", "3A11001E", "3A45001E", "3A59001E",
    "3A16001E", "3A5A001E", "3A56101E", "3A25001E", "3A5D001E", "3A17001E", "3A44001E", "3A1C001E",
    "3A09001E", "3A5B001E", "3A5C001E", "3A29001E", "3A27001E", "3A26001E", "3A51001E", "3A24001E",
    "3A08001E", "3A2A001E", "3A28001E", "3A420040", "3C600003", "3C610003", "3C620003", "3C640003",
    "3C650003", "3C660003", "3C670003", "3C680003", "3C690003", "30080040", "30070040",
};

TEST_F(Load, ReadsEveryContainerOneRowAtATimeWithTheFixedColumns)
{
    m_book.AddMailUser(*m_lpPab, {{PR_DISPLAY_NAME, std::string("A1")}});
    m_book.AddDistList(*m_lpPab, {{PR_DISPLAY_NAME, std::string("List")}});
    m_book.AddMailUser(*m_lpPab, {{PR_DISPLAY_NAME, std::string("A2")}});
    wabstub::CContainerData& other = m_book.AddContainer("Other");
    m_book.AddMailUser(other, {{PR_DISPLAY_NAME, std::string("B1")}});
    Seed();

    CAddressBook book;
    ASSERT_TRUE(book.IsOpen());
    EXPECT_EQ(Names(book), (std::vector<std::string>{"A1", "A2", "B1"}));
    // One identifier block per contact is all that stays: every row set went back.
    EXPECT_EQ(m_control.LiveBlocks(), m_nBaseBlocks + 3);

    nlohmann::json opens = Calls("IAddrBook::OpenEntry");
    ASSERT_EQ(opens.size(), 3u);
    EXPECT_TRUE(opens[0]["entryID"].is_null());  // the root
    EXPECT_EQ(opens[1]["entryID"], wabstub::BytesToHex(wabstub::EntryIdOf(*m_lpPab)));
    EXPECT_EQ(opens[2]["entryID"], wabstub::BytesToHex(wabstub::EntryIdOf(other)));
    for (const auto& call : opens) {
        EXPECT_TRUE(call["iid"].is_null());
        EXPECT_EQ(call["flags"], 0);
    }
    nlohmann::json tables = Calls("IABContainer::GetContentsTable");
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_EQ(tables[0]["flags"], 0x00100000);
    EXPECT_EQ(tables[1]["flags"], 0);
    EXPECT_EQ(tables[2]["flags"], 0);
    nlohmann::json columns = Calls("IMAPITable::SetColumns");
    ASSERT_EQ(columns.size(), 3u);
    for (const auto& call : columns) {
        EXPECT_EQ(call["tags"], nlohmann::json(std::vector<std::string>(std::begin(g_rgszColumns),
                                                                        std::end(g_rgszColumns))));
        EXPECT_EQ(call["flags"], 0);
    }
    nlohmann::json seeks = Calls("IMAPITable::SeekRow");
    ASSERT_EQ(seeks.size(), 3u);
    for (const auto& call : seeks) {
        EXPECT_EQ(call["bookmark"], 0);
        EXPECT_EQ(call["rowCount"], 0);
    }
    // Root: 2 rows and the end; first container: 3 and the end; second: 1 and the end.
    nlohmann::json queries = Calls("IMAPITable::QueryRows");
    EXPECT_EQ(queries.size(), 3u + 4u + 2u);
    for (const auto& call : queries) {
        EXPECT_EQ(call["rowCount"], 1);
        EXPECT_EQ(call["flags"], 0);
    }
}

struct CTextColumn
{
    uint32_t nTag;
    std::string CContact::*pMember;
};

// Every single-valued text column and the member it fills.
const CTextColumn g_TextColumns[] = {
    {0x3001001E, &CContact::m_strDisplayName},
    {0x3A06001E, &CContact::m_strFirstName},
    {0x3A11001E, &CContact::m_strLastName},
    {0x3A45001E, &CContact::m_strTitle},
    {0x3A59001E, &CContact::m_strHomeAddressCity},
    {0x3A16001E, &CContact::m_strCompanyName},
    {0x3A5A001E, &CContact::m_strHomeAddressCountry},
    {0x3A25001E, &CContact::m_strHomeFaxNumber},
    {0x3A5D001E, &CContact::m_strHomeAddressStreet},
    {0x3A17001E, &CContact::m_strJobTitle},
    {0x3A44001E, &CContact::m_strMiddleName},
    {0x3A1C001E, &CContact::m_strMobileTelephoneNumber},
    {0x3A09001E, &CContact::m_strHomeTelephoneNumber},
    {0x3A5B001E, &CContact::m_strHomeAddressPostalCode},
    {0x3A5C001E, &CContact::m_strHomeAddressState},
    {0x3A29001E, &CContact::m_strBusinessAddressStreet},
    {0x3A27001E, &CContact::m_strBusinessAddressCity},
    {0x3A26001E, &CContact::m_strBusinessAddressCountry},
    {0x3A51001E, &CContact::m_strPersonalHomePage},
    {0x3A24001E, &CContact::m_strBusinessFaxNumber},
    {0x3A08001E, &CContact::m_strBusinessTelephoneNumber},
    {0x3A2A001E, &CContact::m_strBusinessAddressPostalCode},
    {0x3A28001E, &CContact::m_strBusinessAddressState},
};

TEST_F(Load, FillsEveryMemberFromItsColumn)
{
    wabstub::CEntryData& entry = m_book.AddMailUser(*m_lpPab);
    for (const CTextColumn& c : g_TextColumns)
        entry.props.Set(c.nTag, "v" + wabstub::TagToText(c.nTag));
    entry.props.Set(PR_CONTACT_EMAIL_ADDRESSES, CStrings{"e1@x", "e2@x", "e3@x"});
    entry.props.Set(PR_EMAIL_ADDRESS, std::string("other@x"));
    entry.props.Set(0x3C600003, int32_t(7));
    Seed();

    CAddressBook book;
    ASSERT_EQ(book.GetCount(), 1);
    const CContact& c = book.ContactAt(0);
    for (const CTextColumn& col : g_TextColumns)
        EXPECT_EQ(c.*col.pMember, "v" + wabstub::TagToText(col.nTag))
            << wabstub::TagToText(col.nTag);
    EXPECT_EQ(c.m_strEmail1Address, "e1@x");
    EXPECT_EQ(c.m_strEmail2Address, "e2@x");
    EXPECT_EQ(c.m_strEmail3Address, "e3@x");
    EXPECT_EQ(c.m_strEntryID, HexId(entry));
    EXPECT_EQ(c.m_strEntryID.size(), 32u);
    ASSERT_NE(c.GetEntryID(), nullptr);
    EXPECT_EQ(wabstub::BytesToHex(c.GetEntryID()->lpb, c.GetEntryID()->cb), HexId(entry));
    EXPECT_FALSE(c.IsModified());
    EXPECT_FALSE(c.IsDeleted());
}

struct CNameCase
{
    const char* pszName;
    std::vector<std::pair<uint32_t, wabstub::CPropValue>> vProps;
    std::string strFirst, strLast, strEmail1, strEmail2, strEmail3;
};

TEST_F(Load, SplitsBareDisplayNamesAndFallsBackToTheSingleAddress)
{
    const std::string s = "";
    const CNameCase cases[] = {
        {"three words",
         {{PR_DISPLAY_NAME, std::string("Ann Marie Lee")}},
         "Ann Marie",
         "Lee",
         s,
         s,
         s},
        {"one word", {{PR_DISPLAY_NAME, std::string("Cher")}}, "Cher", "Cher", s, s, s},
        {"ends in a space", {{PR_DISPLAY_NAME, std::string("Ann ")}}, "Ann", s, s, s, s},
        {"starts with a space", {{PR_DISPLAY_NAME, std::string(" Lee")}}, s, "Lee", s, s, s},
        {"given name present",
         {{PR_DISPLAY_NAME, std::string("Ann Lee")}, {PR_GIVEN_NAME, std::string("Ann")}},
         "Ann",
         s,
         s,
         s,
         s},
        {"middle name present",
         {{PR_DISPLAY_NAME, std::string("Ann Lee")}, {PR_MIDDLE_NAME, std::string("M")}},
         s,
         s,
         s,
         s,
         s},
        {"four addresses",
         {{PR_CONTACT_EMAIL_ADDRESSES, CStrings{"a", "b", "c", "d"}}},
         s,
         s,
         "a",
         "b",
         "c"},
        {"single address only", {{PR_EMAIL_ADDRESS, std::string("x")}}, s, s, "x", s, s},
        {"list wins",
         {{PR_EMAIL_ADDRESS, std::string("x")}, {PR_CONTACT_EMAIL_ADDRESSES, CStrings{"a"}}},
         s,
         s,
         "a",
         s,
         s},
        {"empty first value",
         {{PR_EMAIL_ADDRESS, std::string("x")}, {PR_CONTACT_EMAIL_ADDRESSES, CStrings{"", "b"}}},
         s,
         s,
         "x",
         "b",
         s},
    };
    for (const CNameCase& c : cases) {
        wabstub::CEntryData& entry = m_book.AddMailUser(*m_lpPab);
        for (const auto& [nTag, value] : c.vProps) entry.props.Set(nTag, value);
    }
    Seed();

    CAddressBook book;
    ASSERT_EQ(book.GetCount(), static_cast<LONG>(std::size(cases)));
    for (LONG i = 0; i < book.GetCount(); ++i) {
        const CNameCase& expected = cases[i];
        const CContact& c = book.ContactAt(i);
        SCOPED_TRACE(expected.pszName);
        EXPECT_EQ(c.m_strFirstName, expected.strFirst);
        EXPECT_EQ(c.m_strLastName, expected.strLast);
        EXPECT_EQ(c.m_strEmail1Address, expected.strEmail1);
        EXPECT_EQ(c.m_strEmail2Address, expected.strEmail2);
        EXPECT_EQ(c.m_strEmail3Address, expected.strEmail3);
    }
}

// Exact whole seconds since 1970 UTC whatever the time zone (this program is
// registered a second time to run under TZ=Australia/Sydney).
TEST_F(Load, TimesAreExactUtcSecondsAndBirthdaysTakeTheUtcDate)
{
    m_book.AddMailUser(*m_lpPab, {{PR_CREATION_TIME, Time("2026-12-22T10:20:30.9999999Z")},
                                  {PR_LAST_MODIFICATION_TIME, Time("2001-02-03T04:05:06.0000000Z")},
                                  {PR_BIRTHDAY, Time("1980-07-04T00:00:00.0000000Z")}});
    m_book.AddMailUser(*m_lpPab, {{PR_CREATION_TIME, Time("1969-12-31T23:59:59.5000000Z")},
                                  {PR_BIRTHDAY, Time("1999-12-31T23:30:00.0000000Z")}});
    m_book.AddMailUser(*m_lpPab);
    Seed();

    CAddressBook book;
    ASSERT_EQ(book.GetCount(), 3);
    const CContact& a = book.ContactAt(0);
    EXPECT_EQ(a.m_dCreationTime, 1797934830.0);
    EXPECT_EQ(a.m_dLastModificationTime, 981173106.0);
    EXPECT_EQ(a.m_nBirthdayDay, 4);
    EXPECT_EQ(a.m_nBirthdayMonth, 7);
    const CContact& b = book.ContactAt(1);
    EXPECT_EQ(b.m_dCreationTime, -1.0);  // rounded down before 1970 too
    EXPECT_EQ(b.m_dLastModificationTime, 0.0);
    EXPECT_EQ(b.m_nBirthdayDay, 31);
    EXPECT_EQ(b.m_nBirthdayMonth, 12);
    const CContact& none = book.ContactAt(2);
    EXPECT_EQ(none.m_dCreationTime, 0.0);
    EXPECT_EQ(none.m_dLastModificationTime, 0.0);
    EXPECT_EQ(none.m_nBirthdayDay, 0);
    EXPECT_EQ(none.m_nBirthdayMonth, 0);
}

// Guards the second registration: the zone must really be in daylight saving.
TEST(TimeZone, SydneyIsInDaylightSavingInDecember)
{
    const char* pszTZ = std::getenv("TZ");
    if (!pszTZ || std::string(pszTZ) != "Australia/Sydney")
        GTEST_SKIP() << "TZ is not Australia/Sydney";
    SYSTEMTIME st = {2026, 12, 0, 22, 10, 0, 0, 0};
    FILETIME ftUtc, ftLocal;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ftUtc));
    ASSERT_TRUE(FileTimeToLocalFileTime(&ftUtc, &ftLocal));
    ULARGE_INTEGER u, l;
    u.LowPart = ftUtc.dwLowDateTime, u.HighPart = ftUtc.dwHighDateTime;
    l.LowPart = ftLocal.dwLowDateTime, l.HighPart = ftLocal.dwHighDateTime;
    EXPECT_EQ((l.QuadPart - u.QuadPart) / 10000000ULL, 11u * 3600u);
}

struct CLoadFailure
{
    const char* pszSite;
    ULONG nNth;
    bool bRootLevel;  // ends the whole load with the failure
    std::vector<std::string> vNames;
};

// Calls in order: root OpenEntry#1, GetContentsTable#1, SetColumns#1,
// SeekRow#1, QueryRows#1 (Contacts) -> OpenEntry#2 ... QueryRows#2 (A1,
// AllocateBuffer#1, AllocateMore#1), #3 (A2), #4 (end); QueryRows#5 (Other)
// -> OpenEntry#3 ... QueryRows#6 (B1), #7 (end); QueryRows#8 (end).
const CLoadFailure g_LoadFailures[] = {
    {"IAddrBook::OpenEntry", 1, true, {}},
    {"IABContainer::GetContentsTable", 1, true, {}},
    {"IMAPITable::SetColumns", 1, true, {}},
    {"IMAPITable::SeekRow", 1, true, {}},
    {"IMAPITable::QueryRows", 1, true, {}},
    {"IMAPITable::QueryRows", 5, true, {"A1", "A2"}},
    {"IAddrBook::OpenEntry", 2, false, {"B1"}},
    {"IABContainer::GetContentsTable", 2, false, {"B1"}},
    {"IMAPITable::SetColumns", 2, false, {"B1"}},
    {"IMAPITable::SeekRow", 2, false, {"B1"}},
    {"IMAPITable::QueryRows", 3, false, {"A1", "B1"}},
    {"IWABObject::AllocateBuffer", 1, false, {"A2", "B1"}},
    {"IWABObject::AllocateMore", 2, false, {"A1", "B1"}},
};

TEST_F(Load, AFailureEndsOnlyItsStep)
{
    m_book.AddMailUser(*m_lpPab, {{PR_DISPLAY_NAME, std::string("A1")}});
    m_book.AddMailUser(*m_lpPab, {{PR_DISPLAY_NAME, std::string("A2")}});
    m_book.AddMailUser(m_book.AddContainer("Other"), {{PR_DISPLAY_NAME, std::string("B1")}});
    Seed();
    CAddressBook book;
    ASSERT_EQ(book.GetCount(), 3);
    const HRESULT hrInjected = E_ACCESSDENIED;
    for (const CLoadFailure& f : g_LoadFailures) {
        SCOPED_TRACE(std::string(f.pszSite) + " #" + std::to_string(f.nNth));
        m_control.Reset();
        ASSERT_EQ(m_control.FailCall(f.pszSite, f.nNth, hrInjected), S_OK);
        EXPECT_EQ(book.LoadContacts(), f.bRootLevel ? hrInjected : S_OK);
        // The open status tells the same: a root that could not be read is a
        // failure, a container or entry missed makes the book partly read.
        CAddressBook::CStatus status = book.OpenStatus();
        EXPECT_EQ(status.hr, f.bRootLevel ? hrInjected : S_FALSE);
        EXPECT_NE(status.strDescription.find(std::string(f.pszSite) + " failed with 0x80070005"),
                  std::string::npos)
            << status.strDescription;
        EXPECT_EQ(Names(book), f.vNames);
        EXPECT_EQ(book.GetCount(), static_cast<LONG>(f.vNames.size()));
        // Nothing is left behind but the identifiers of the contacts kept.
        EXPECT_EQ(m_control.LiveBlocks(), m_nBaseBlocks + book.GetCount());
        EXPECT_EQ(m_control.LiveObjects(),
                  m_nBaseObjects + 2);  // the address book and the utility object
    }
    EXPECT_EQ(book.LoadContacts(), S_OK);
    EXPECT_EQ(book.GetCount(), 3);
    EXPECT_EQ(book.OpenStatus().hr, S_OK);
    EXPECT_EQ(book.OpenStatus().strDescription, "");
}

}  // namespace
}  // namespace storetest
