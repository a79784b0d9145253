// Field names and value forms, the table, the command line.
#include "ClientError.h"
#include "CommandLine.h"
#include "ContactFields.h"
#include "Table.h"
#include "Utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Fields, NamesAreTheRecordsAndCaseInsensitive)
{
    EXPECT_EQ(CField::Email1Address, FindField("email1address"));
    EXPECT_EQ(CField::BirthdayMonth, FindField("BIRTHDAYMONTH"));
    EXPECT_EQ(std::nullopt, FindField("Email4Address"));
    EXPECT_EQ(std::nullopt, FindField(""));
    EXPECT_STREQ("BusinessAddressState", FieldInfo(FieldAt(CONTACT_TEXT_FIELDS - 1)).pszName);
    int nStored = 0;
    for (int i = 0; i < CONTACT_FIELDS; ++i) nStored += FieldInfo(FieldAt(i)).bWrittenBack;
    EXPECT_EQ(28, nStored);  // all texts but EntryID, and the birthday
    EXPECT_TRUE(FieldInfo(CField::DisplayName).bWrittenBack);
    EXPECT_FALSE(FieldInfo(CField::EntryID).bWrittenBack);
    EXPECT_FALSE(FieldInfo(CField::CreationTime).bWrittenBack);
}

TEST(Fields, TimesAreIso8601Utc)
{
    const struct
    {
        double d;
        const char* psz;
    } cases[] = {
        {1.0, "1970-01-01T00:00:01Z"},          {1000000000.0, "2001-09-09T01:46:40Z"},
        {1709164800.0, "2024-02-29T00:00:00Z"}, {-1.0, "1969-12-31T23:59:59Z"},
        {4102444799.0, "2099-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.psz, FormatIsoTime(c.d));
        EXPECT_EQ(c.d, ParseIsoTime(c.psz)) << c.psz;
    }
    EXPECT_EQ("", FormatIsoTime(0.0));  // no time
    EXPECT_EQ(0.0, ParseIsoTime(""));
    for (const char* psz :
         {"2023-02-29T00:00:00Z", "2024-01-01T24:00:00Z", "2024-01-01T00:00:00",
          "2024-1-01T00:00:00Z", "2024-01-01 00:00:00Z", "yesterday", "2024-01-01T00:00:60Z"})
        EXPECT_EQ(std::nullopt, ParseIsoTime(psz)) << psz;
}

TEST(Fields, ValuesAsText)
{
    CContactValues c;
    c.Set(CField::BirthdayDay, "4");
    c.Set(CField::CreationTime, "2001-09-09T01:46:40Z");
    c.Set(CField::JobTitle, "Chief, \"Tea\"");
    EXPECT_EQ(4, c.m_nBirthdayDay);
    EXPECT_EQ(1000000000.0, c.m_dCreationTime);
    EXPECT_EQ("", c.Get(CField::BirthdayMonth));
    EXPECT_EQ("Chief, \"Tea\"", c.Get(CField::JobTitle));
    c.Set(CField::BirthdayDay, "");
    EXPECT_EQ(0, c.m_nBirthdayDay);
    EXPECT_THROW(c.Set(CField::BirthdayMonth, "7th"), std::invalid_argument);
    EXPECT_THROW(c.Set(CField::BirthdayMonth, "99999999999"), std::invalid_argument);
    EXPECT_THROW(c.Set(CField::LastModificationTime, "now"), std::invalid_argument);

    EXPECT_EQ("4 July", FormatBirthday(4, 7));
    EXPECT_EQ("", FormatBirthday(0, 0));
    EXPECT_EQ("day 45, month 0", FormatBirthday(45, 0));
}

TEST(Fields, NameFallsBackToFirstAndLast)
{
    CContactValues c;
    c.Text(CField::FirstName) = "Ann";
    c.Text(CField::LastName) = "Lee";
    EXPECT_EQ("Ann Lee", c.Name());
    c.Text(CField::DisplayName) = "Dr Lee";
    EXPECT_EQ("Dr Lee", c.Name());
}

TEST(Table, AlignsAndCutsWithoutWrapping)
{
    const std::string strLong = "Maximiliane Wilhelmina von Hohenzollern-Sigmaringen";
    const std::string strTable =
        FormatTable({{"#", 4, true}, {"Name", 12}, {"Phone", 10}},
                    {{"1", "Zo\xC3\xAB", "12"}, {"10", strLong, "a\r\nb"}});
    EXPECT_EQ(" #  Name          Phone\n"
              " 1  Zo\xC3\xAB           12\n"
              "10  Maximiliane\xE2\x80\xA6  a  b\n",
              strTable);
}

TEST(Table, NarrowsTheWidestColumnsToFitALine)
{
    const std::vector<CColumn> vColumns = {{"#", 4, true}, {"Name", 20}, {"E-mail", 20}};
    const std::vector<std::vector<std::string>> vRows = {
        {"1", "Annabel Leigh-Smith", "annabel@example.org"}};
    EXPECT_EQ("#  Name           E-mail\n"
              "1  Annabel Leig\xE2\x80\xA6  annabel@exam\xE2\x80\xA6\n",
              FormatTable(vColumns, vRows, 31));
    // A column keeps its header and one more: the line then stays longer than asked.
    EXPECT_EQ("#  Name   E-mail\n"
              "1  Anna\xE2\x80\xA6  annabe\xE2\x80\xA6\n",
              FormatTable(vColumns, vRows, 5));
}

TEST(Table, WidthCountsCharactersNotBytes)
{
    EXPECT_EQ(3u, DisplayWidth("Zo\xC3\xAB"));
    EXPECT_EQ("Zo\xC3\xAB", TruncateToWidth("Zo\xC3\xAB", 3));
    EXPECT_EQ("\xC3\xBC\xE2\x80\xA6", TruncateToWidth("\xC3\xBC\xC3\xBC\xC3\xBC", 2));
}

TEST(Utf8, FindsTheLineOfABadByte)
{
    EXPECT_EQ(std::nullopt, FindInvalidUtf8("ok\n\xC3\xAB\n\xE2\x80\xA6"));
    EXPECT_EQ(2, FindInvalidUtf8("ok\n\xFF"));
    EXPECT_EQ(1, FindInvalidUtf8("\xC0\xAF"));  // overlong '/'
    EXPECT_EQ(3, FindInvalidUtf8("a\nb\n\xE2\x80"));
    EXPECT_EQ(L"Zo\u00EB", Utf8ToWide("Zo\xC3\xAB"));
    EXPECT_EQ("Zo\xC3\xAB", WideToUtf8(L"Zo\u00EB"));
}

TEST(Utf8, QuotedInputIsSafeToPrintAndShort)
{
    const struct
    {
        std::string strIn;
        std::string strOut;
    } cases[] = {
        {"Zo\xC3\xAB", "Zo\xC3\xAB"},
        {"\xE9:", "\\xE9:"},  // not UTF-8
        {std::string("a") + '\0' + "b\r\n", "a\\x00b\\x0D\\x0A"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // a surrogate is no character
        {std::string(80, 'x'), std::string(80, 'x')},
        {std::string(79, 'x') + "\xC3\xAB\xC3\xAB", std::string(79, 'x') + "\xC3\xAB\xE2\x80\xA6"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.strOut, QuoteInput(c.strIn)) << c.strIn;
    // What the console gets never fails to convert.
    EXPECT_EQ(L"error: \\xE9:", ConsoleText("error: \xE9:"));
}

TEST(Utf8, MixedTextIsUtf8WhereItCanBe)
{
    std::vector<int> vLines;
    EXPECT_EQ("Zo\xC3\xAB\r\rM\xC3\xBCller",
              DecodeUtf8OrCp1252("Zo\xC3\xAB\r\rM\xFCller", &vLines));
    EXPECT_EQ(std::vector<int>{3}, vLines);  // CR-only line ends count
    EXPECT_FALSE(HasMultiByteUtf8("M\xFCller \xC3"));
    EXPECT_TRUE(HasMultiByteUtf8("M\xFCller \xC3\xAB"));
    EXPECT_EQ(3, FindInvalidUtf8("a\rb\r\xFF"));
}

TEST(CommandLine, SplitsCommandOptionsAndArguments)
{
    const CCommandLine line = CCommandLine::Parse(
        {"set", "3", "--FirstName", "Ann", "--JobTitle=", "--x=a=b", "--", "--y"});
    EXPECT_EQ("set", line.m_strCommand);
    EXPECT_EQ((std::vector<std::string>{"3", "--y"}), line.m_vArguments);
    ASSERT_EQ(3u, line.m_vOptions.size());
    EXPECT_EQ(std::make_pair(std::string("FirstName"), std::string("Ann")), line.m_vOptions[0]);
    EXPECT_EQ(std::make_pair(std::string("JobTitle"), std::string()), line.m_vOptions[1]);
    EXPECT_EQ(std::make_pair(std::string("x"), std::string("a=b")), line.m_vOptions[2]);
    EXPECT_FALSE(line.m_bHelp);

    EXPECT_TRUE(CCommandLine::Parse({"export", "--help"}).m_bHelp);
    EXPECT_EQ("-", CCommandLine::Parse({"import", "-"}).m_vArguments.at(0));
    EXPECT_EQ("", CCommandLine::Parse({"--help"}).m_strCommand);
}

TEST(CommandLine, OptionWithoutValueIsAUsageError)
{
    for (const std::vector<std::string>& vArgs :
         {std::vector<std::string>{"add", "--FirstName"},
          std::vector<std::string>{"add", "--FirstName", "--LastName", "Lee"}}) {
        try {
            CCommandLine::Parse(vArgs);
            ADD_FAILURE();
        } catch (const CClientError& e) {
            EXPECT_STREQ("option --FirstName needs a value (write --FirstName= for an empty one)",
                         e.what());
            EXPECT_EQ(EXIT_CODE_USAGE, e.ExitCode());
        }
    }
}

TEST(CommandLine, IndexIsADecimalNumber)
{
    EXPECT_EQ(3, ParseIndex("show", "3"));
    EXPECT_EQ(-1, ParseIndex("show", "-1"));  // the server judges the range
    for (const char* psz : {"", "three", "3x", "0x10", "99999999999", "1.5"}) {
        try {
            ParseIndex("show", psz);
            ADD_FAILURE() << psz;
        } catch (const CClientError& e) {
            EXPECT_EQ("show: '" + std::string(psz) +
                          "' is not a contact number (see contacts list)",
                      e.what());
        }
    }
}

}  // namespace
