#include "Csv.h"

#include <gtest/gtest.h>

#include <map>

namespace {

const char g_szHeader[] =
    "FirstName,LastName,DisplayName,Title,HomeAddressCity,CompanyName,HomeAddressCountry,"
    "Email1Address,"
    "Email2Address,Email3Address,EntryID,HomeFaxNumber,HomeAddressStreet,JobTitle,MiddleName,"
    "MobileTelephoneNumber,HomeTelephoneNumber,HomeAddressPostalCode,HomeAddressState,"
    "BusinessAddressStreet,"
    "BusinessAddressCity,BusinessAddressCountry,PersonalHomePage,BusinessFaxNumber,"
    "BusinessTelephoneNumber,"
    "BusinessAddressPostalCode,BusinessAddressState,CreationTime,LastModificationTime,BirthdayDay,"
    "BirthdayMonth";

std::string ErrorOf(const std::string& strText)
{
    try {
        ReadCsv(strText, "t.csv");
    } catch (const CClientError& e) {
        return e.what();
    }
    return "(accepted)";
}

TEST(Csv, RoundTripKeepsEveryField)
{
    CContactValues c;
    for (int i = 0; i < CONTACT_TEXT_FIELDS; ++i)
        c.m_vText[static_cast<size_t>(i)] = "f" + std::to_string(i);
    c.Text(CField::FirstName) = "Zo\xC3\xAB";
    c.Text(CField::LastName) = "say \"hi\", then";
    c.Text(CField::HomeAddressStreet) = "line one\r\nline two\nthree";
    c.Text(CField::CompanyName) = "  padded  ";
    c.Text(CField::JobTitle) = "";
    c.m_dCreationTime = 86400.0;
    c.m_nBirthdayDay = 45;  // no range test on the way through
    const std::vector<CImportedContact> vRead = ReadCsv(WriteCsv({c, CContactValues()}), "t.csv");
    ASSERT_EQ(2u, vRead.size());
    EXPECT_TRUE(vRead[0].values == c);
    EXPECT_TRUE(vRead[1].values == CContactValues());
    EXPECT_TRUE(vRead[0].present.all());
    EXPECT_EQ(2, vRead[0].nLine);
    EXPECT_EQ(5, vRead[1].nLine);  // the quoted line breaks count
}

TEST(Csv, WritesHeaderAndQuotesOnlyWhatNeedsIt)
{
    CContactValues c;
    c.Text(CField::FirstName) = "a,b";
    c.Text(CField::LastName) = "q\"q";
    c.Text(CField::DisplayName) = "two\nlines";
    c.Text(CField::Title) = "Dr.";
    c.m_dLastModificationTime = 1709647620.0;
    c.m_nBirthdayMonth = 7;
    EXPECT_EQ(std::string(g_szHeader) + "\r\n" +
                  "\"a,b\",\"q\"\"q\",\"two\nlines\",Dr.,,,,,,,,,,,,,,,,,,,,,,,,,2024-03-05T14:07:"
                  "00Z,,7\r\n",
              WriteCsv({c}));
}

TEST(Csv, ReadsASubsetOfColumnsInAnyOrder)
{
    const std::vector<CImportedContact> vRead = ReadCsv("\xEF\xBB\xBF"
                                                        "email1address,FIRSTNAME,BirthdayDay\n"
                                                        "ann@example.org,Ann,4\n"
                                                        "\n"
                                                        "bob@example.org,\"Bob\",",
                                                        "t.csv");
    ASSERT_EQ(2u, vRead.size());
    EXPECT_EQ("Ann", vRead[0].values.Text(CField::FirstName));
    EXPECT_EQ("ann@example.org", vRead[0].values.Text(CField::Email1Address));
    EXPECT_EQ(4, vRead[0].values.m_nBirthdayDay);
    EXPECT_EQ(0, vRead[1].values.m_nBirthdayDay);
    EXPECT_EQ(4, vRead[1].nLine);
    EXPECT_EQ(3u, vRead[0].present.count());
    EXPECT_TRUE(vRead[0].present.test(static_cast<size_t>(CField::FirstName)));
    EXPECT_FALSE(vRead[0].present.test(static_cast<size_t>(CField::LastName)));
}

using FieldValues = std::vector<std::pair<CField, std::string>>;

void ExpectFields(const CContactValues& c, const FieldValues& expected, const std::string& strWhat)
{
    for (const auto& [eField, strValue] : expected)
        EXPECT_EQ(strValue, c.Get(eField)) << strWhat << ": " << FieldInfo(eField).pszName;
}

TEST(Csv, ReadsTheColumnsOfOtherPrograms)
{
    const struct
    {
        const char* pszProgram;
        std::string strText;
        FieldValues expected;
        size_t nExtraPhones;
    } cases[] = {
        {"Outlook",
         "Title,First Name,Middle Name,Last Name,Company,E-mail Address,E-mail 2 Address,Business "
         "Phone,"
         "Business Phone 2,Mobile Phone,Home Street,Home Street 2,Home Postal Code,Business "
         "Country/Region,Birthday\r\n"
         "Dr.,Ann,B,Lee,Lee Ltd,ann@example.org,al@example.com,+1 555 0001,+1 555 0009,+1 555 "
         "0002,1 Road,"
         "Flat 2,AB1,UK,7/4/1980\r\n",
         {{CField::Title, "Dr."},
          {CField::FirstName, "Ann"},
          {CField::MiddleName, "B"},
          {CField::LastName, "Lee"},
          {CField::CompanyName, "Lee Ltd"},
          {CField::Email1Address, "ann@example.org"},
          {CField::Email2Address, "al@example.com"},
          {CField::BusinessTelephoneNumber, "+1 555 0001"},
          {CField::MobileTelephoneNumber, "+1 555 0002"},
          {CField::HomeAddressStreet, "1 Road, Flat 2"},
          {CField::HomeAddressPostalCode, "AB1"},
          {CField::BusinessAddressCountry, "UK"},
          {CField::BirthdayDay, "4"},
          {CField::BirthdayMonth, "7"}},
         1},
        {"Google Contacts",
         "Name,Given Name,Family Name,E-mail 1 - Type,E-mail 1 - Value,E-mail 2 - Type,E-mail 2 - "
         "Value,"
         "Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,Phone 2 - Value,Address 1 - Type,Address 1 "
         "- Street,"
         "Address 1 - City,Address 1 - Country,Organization 1 - Name,Organization 1 - "
         "Title,Website 1 - Value\r\n"
         "Ann Lee,Ann,Lee,Home,home@example.org,* Work,work@example.org,Mobile,+1 555 0002 ::: +1 "
         "555 0003,"
         "Work Fax,+1 555 0004,Work,5 Mill Lane,Leeds,UK,Lee Ltd,Boss,https://lee.example\r\n",
         {{CField::DisplayName, "Ann Lee"},
          {CField::FirstName, "Ann"},
          {CField::LastName, "Lee"},
          {CField::Email1Address, "work@example.org"},
          {CField::Email2Address, "home@example.org"},
          {CField::MobileTelephoneNumber, "+1 555 0002"},
          {CField::BusinessFaxNumber, "+1 555 0004"},
          {CField::BusinessAddressStreet, "5 Mill Lane"},
          {CField::BusinessAddressCity, "Leeds"},
          {CField::BusinessAddressCountry, "UK"},
          {CField::CompanyName, "Lee Ltd"},
          {CField::JobTitle, "Boss"},
          {CField::PersonalHomePage, "https://lee.example"}},
         1},
        {"Thunderbird",
         "First Name,Last Name,Display Name,Primary Email,Secondary Email,Work Phone,Mobile "
         "Number,Home Address,"
         "Home Address 2,Home City,Home ZipCode,Organization,Web Page 1,Birth Year,Birth "
         "Month,Birth Day\r\n"
         "Ann,Lee,Ann Lee,ann@example.org,al@example.com,+1 555 0001,+1 555 0002,1 Road,Flat "
         "2,Leeds,AB1,"
         "Lee Ltd,https://lee.example,1980,7,4\r\n",
         {{CField::FirstName, "Ann"},
          {CField::DisplayName, "Ann Lee"},
          {CField::Email2Address, "al@example.com"},
          {CField::BusinessTelephoneNumber, "+1 555 0001"},
          {CField::HomeAddressStreet, "1 Road, Flat 2"},
          {CField::HomeAddressPostalCode, "AB1"},
          {CField::CompanyName, "Lee Ltd"},
          {CField::BirthdayDay, "4"},
          {CField::BirthdayMonth, "7"}},
         0},
    };
    for (const auto& c : cases) {
        CReadReport report;
        const std::vector<CImportedContact> vRead = ReadCsv(c.strText, "t.csv", &report);
        ASSERT_EQ(1u, vRead.size()) << c.pszProgram;
        ExpectFields(vRead[0].values, c.expected, c.pszProgram);
        EXPECT_EQ(c.nExtraPhones, report.nExtraPhones) << c.pszProgram;
    }
}

TEST(Csv, SkipsUnknownColumnsWithOneWarning)
{
    CReadReport report;
    const std::vector<CImportedContact> vRead =
        ReadCsv("First Name,Notes,Categories,Last Name\r\nAnn,likes tea,,Lee\r\nBob,,x,Stone\r\n",
                "t.csv", &report);
    ASSERT_EQ(2u, vRead.size());
    EXPECT_EQ("Stone", vRead[1].values.Text(CField::LastName));
    EXPECT_EQ(
        std::vector<std::string>{
            "t.csv: columns with no field in the record are skipped: Notes, Categories"},
        report.vWarnings);
    EXPECT_EQ((std::map<std::string, size_t>{{"Categories", 1}, {"Notes", 1}}),
              report.otherProperties);
    // Only the fields the header can give count as given.
    EXPECT_EQ(2u, vRead[0].present.count());

    // A display name alone gives the names too.
    const std::vector<CImportedContact> vNamed =
        ReadCsv("Display Name,Primary Email\r\nAnn B. Lee,a@b.org\r\n", "t.csv");
    ASSERT_EQ(1u, vNamed.size());
    EXPECT_EQ("Ann", vNamed[0].values.Text(CField::FirstName));
    EXPECT_EQ("Lee", vNamed[0].values.Text(CField::LastName));
}

TEST(Csv, SeparatorsAndEncodings)
{
    const std::string strMuller = "M\xC3\xBCller";
    const auto utf16 = [](bool bBigEndian, const std::wstring& text) {
        std::string out = bBigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (wchar_t ch : text) {
            const char lo = static_cast<char>(ch & 0xFF), hi = static_cast<char>(ch >> 8);
            out += bBigEndian ? std::string{hi, lo} : std::string{lo, hi};
        }
        return out;
    };
    const struct
    {
        const char* pszWhat;
        std::string strText;
    } cases[] = {
        {"comma", "First Name,Last Name\r\nZo\xC3\xAB,M\xC3\xBCller\r\n"},
        {"semicolon", "First Name;Last Name\r\n\"Zo\xC3\xAB\";M\xC3\xBCller\r\n"},
        {"tab", "First Name\tLast Name\nZo\xC3\xAB\tM\xC3\xBCller\n"},
        {"UTF-8 with BOM", "\xEF\xBB\xBF"
                           "First Name,Last Name\r\nZo\xC3\xAB,M\xC3\xBCller\r\n"},
        {"Windows-1252", "First Name,Last Name\r\nZo\xEB,M\xFCller\r\n"},
        {"UTF-16LE", utf16(false, L"First Name\tLast Name\r\nZo\u00EB\tM\u00FCller\r\n")},
        {"UTF-16BE", utf16(true, L"First Name,Last Name\r\nZo\u00EB,M\u00FCller\r\n")},
    };
    for (const auto& c : cases) {
        const std::vector<CImportedContact> vRead = ReadCsv(c.strText, "t.csv");
        ASSERT_EQ(1u, vRead.size()) << c.pszWhat;
        EXPECT_EQ("Zo\xC3\xAB", vRead[0].values.Text(CField::FirstName)) << c.pszWhat;
        EXPECT_EQ(strMuller, vRead[0].values.Text(CField::LastName)) << c.pszWhat;
    }
}

TEST(Csv, RowsShorterOrLongerThanTheHeader)
{
    CReadReport report;
    const std::vector<CImportedContact> vRead =
        ReadCsv("First Name,Last Name,E-mail Address\r\n"
                "Ann,Lee,ann@example.org,\r\n"  // Thunderbird ends every row with a separator
                "Bob\r\n"                       // a short row: the rest is empty
                "Cy,Ray,cy@example.org,,extra,\r\n"
                "Di,,,more\r\n",
                "t.csv", &report);
    ASSERT_EQ(4u, vRead.size());
    EXPECT_EQ("ann@example.org", vRead[0].values.Text(CField::Email1Address));
    EXPECT_EQ("Bob", vRead[1].values.Text(CField::FirstName));
    EXPECT_EQ("", vRead[1].values.Text(CField::LastName));
    EXPECT_EQ("cy@example.org", vRead[2].values.Text(CField::Email1Address));
    EXPECT_EQ(std::vector<std::string>{"t.csv: lines 4, 5 have more fields than the header "
                                       "names; the values beyond its 3 columns are skipped"},
              report.vWarnings);
}

TEST(Csv, HeaderNamesInOtherSpellings)
{
    const struct
    {
        const char* pszName;
        CField eField;
    } cases[] = {
        {"first_name", CField::FirstName},   {"last_name", CField::LastName},
        {"middle_name", CField::MiddleName}, {"First name", CField::FirstName},
        {"FIRSTNAME", CField::FirstName},    {"e_mail_address", CField::Email1Address},
        {"Job-Title", CField::JobTitle},     {"HOME_PHONE", CField::HomeTelephoneNumber},
        {"Birth Day", CField::BirthdayDay},  {"birth month", CField::BirthdayMonth},
    };
    for (const auto& c : cases) {
        const std::vector<CImportedContact> vRead =
            ReadCsv(std::string(c.pszName) + "\r\n7\r\n", "t.csv");
        ASSERT_EQ(1u, vRead.size()) << c.pszName;
        EXPECT_EQ("7", vRead[0].values.Get(c.eField)) << c.pszName;
    }
    // "Birthday" (a date) and "Birth Day" (a day) stay two columns; a spelling that could be
    // either is neither.
    CReadReport report;
    const std::vector<CImportedContact> vRead =
        ReadCsv("Birthday,Birth Day,birth_day,Last Name\r\n7/4/1980,5,6,Lee\r\n", "t.csv", &report);
    ASSERT_EQ(1u, vRead.size());
    EXPECT_EQ("5 July",
              FormatBirthday(vRead[0].values.m_nBirthdayDay, vRead[0].values.m_nBirthdayMonth));
    EXPECT_EQ(std::vector<std::string>{"t.csv: columns with no field in the record are skipped: "
                                       "birth_day"},
              report.vWarnings);
}

// The dates of a "Birthday" column as Google (ISO 8601, with or without the
// year) and Outlook (month first) write them; anything else leaves none and is
// reported, except Outlook's "0/0/00", which means none.
TEST(Csv, BirthdayDatesOfOtherPrograms)
{
    const struct
    {
        const char* pszCell;
        const char* pszBirthday;
        size_t nReported;
    } cases[] = {
        {"1980-07-04", "4 July", 0}, {"--07-04", "4 July", 0},
        {"7/4/1980", "4 July", 0},   {"12/31/80", "31 December", 0},
        {"0/0/00", "", 0},           {"13/4/1980", "", 1},
        {"1980-13-04", "", 1},       {"7/4", "", 1},
        {"7/4/1980/", "", 1},        {"July 4", "", 1},
        {"19800704", "", 1},         {"1980-07-04T00:00:00Z", "", 1},
        {"0/4/1980", "", 1},
    };
    for (const auto& c : cases) {
        CReadReport report;
        const std::vector<CImportedContact> vRead = ReadCsv(
            std::string("Last Name,Birthday\r\nLee,") + c.pszCell + "\r\n", "t.csv", &report);
        ASSERT_EQ(1u, vRead.size()) << c.pszCell;
        EXPECT_EQ(c.pszBirthday,
                  FormatBirthday(vRead[0].values.m_nBirthdayDay, vRead[0].values.m_nBirthdayMonth))
            << c.pszCell;
        EXPECT_EQ(c.nReported, report.otherProperties["Birthday (not a date)"]) << c.pszCell;
    }
}

TEST(Csv, DamagedAndMixedText)
{
    std::string strManyColumns = "First Name", strManyValues = "Ann";
    for (int i = 1; i <= 12; ++i) {
        strManyColumns += ",X" + std::to_string(i);
        strManyValues += ",";
    }
    const struct
    {
        const char* pszWhat;
        std::string strBytes;
        const char* pszFirstName;
        std::vector<std::string> vWarnings;
    } cases[] = {
        // Valid multi-byte UTF-8 makes the file UTF-8: only the bad byte is Windows-1252.
        {"UTF-8 with a Windows-1252 byte",
         "First Name,Last Name\r\nZo\xC3\xAB,M\xC3\xBCller\r\nZo\xEB,M\xC3\xBCller\r\n",
         "Zo\xC3\xAB",
         {"t.csv: line 3 holds bytes that are not UTF-8; they are read as Windows-1252"}},
        {"UTF-16LE without a byte-order mark",
         std::string("F\0i\0r\0s\0t\0N\0a\0m\0e\0\n\0A\0n\0n\0", 26),
         "Ann",
         {}},
        {"UTF-16 of an odd length",
         std::string("\xFF\xFE"
                     "F\0i\0r\0s\0t\0N\0a\0m\0e\0\n\0A\0n\0n\0\n",
                     29),
         "Ann",
         {"t.csv: the UTF-16 text has an odd number of bytes; its last byte is not read"}},
        {"UTF-16 with a surrogate without its pair",
         std::string("\xFF\xFE"
                     "F\0i\0r\0s\0t\0N\0a\0m\0e\0\n\0A\0n\0n\0\x00\xD8",
                     30),
         "Ann\xEF\xBF\xBD",
         {"t.csv: line 2 holds UTF-16 surrogates without their pair; they are read as U+FFFD"}},
        {"many unknown columns",
         strManyColumns + "\r\n" + strManyValues + "\r\n",
         "Ann",
         {"t.csv: columns with no field in the record are skipped: X1, X2, X3, X4, X5, X6, X7, "
          "X8, X9, X10 and 2 more"}},
    };
    for (const auto& c : cases) {
        CReadReport report;
        const std::vector<CImportedContact> vRead = ReadCsv(c.strBytes, "t.csv", &report);
        ASSERT_FALSE(vRead.empty()) << c.pszWhat;
        EXPECT_EQ(c.pszFirstName, vRead[0].values.Text(CField::FirstName)) << c.pszWhat;
        EXPECT_EQ(c.vWarnings, report.vWarnings) << c.pszWhat;
        if (vRead.size() > 1) {
            EXPECT_EQ("Zo\xC3\xAB", vRead[1].values.Text(CField::FirstName)) << c.pszWhat;
        }
    }
}

TEST(Csv, OutlookColumnsRoundTrip)
{
    CContactValues c;
    // Outlook's columns have every stored text but the display name.
    for (int i = 0; i < CONTACT_TEXT_FIELDS; ++i)
        if (FieldInfo(FieldAt(i)).bWrittenBack && FieldAt(i) != CField::DisplayName)
            c.m_vText[static_cast<size_t>(i)] = "f" + std::to_string(i) + ", \"q\"";
    const std::string strCsv = WriteCsv({c}, CCsvColumns::Outlook);
    // The byte-order mark tells Outlook and Excel that the file is UTF-8.
    EXPECT_EQ(0u, strCsv.find("\xEF\xBB\xBF"
                              "Title,First Name,Middle Name,Last Name,Company,Job Title,"
                              "Business Street,"));
    EXPECT_EQ(std::string::npos, WriteCsv({c}).find("\xEF\xBB\xBF"));
    const std::vector<CImportedContact> vRead = ReadCsv(strCsv, "t.csv");
    ASSERT_EQ(1u, vRead.size());
    for (int i = 0; i < CONTACT_TEXT_FIELDS; ++i)
        EXPECT_EQ(c.m_vText[static_cast<size_t>(i)],
                  vRead[0].values.m_vText[static_cast<size_t>(i)])
            << FieldInfo(FieldAt(i)).pszName;
}

TEST(Csv, MalformedInputNamesFileAndLine)
{
    const struct
    {
        std::string strText;
        std::string strError;
    } cases[] = {
        {"", "t.csv:1: no header row (the first line names the fields)"},
        {"Frist,Lsat\r\n",
         "t.csv:1: no column of the header names a contact field; understood are the record's "
         "field names, such as FirstName and Email1Address, and the columns of Outlook, Google "
         "Contacts and Thunderbird, such as First Name, Last Name, Given Name, Family Name, E-mail "
         "Address, E-mail 1 - Value, Primary Email, Business Phone, Mobile Phone, Phone 1 - Value, "
         "Home Street, Address 1 - City, Company, Job Title"},
        {"FirstName,firstname\r\n", "t.csv:1: field 'firstname' appears twice in the header"},
        // CR-only line ends, inside a quoted field too.
        {"FirstName\r\"a\rb\"\r\rsay \"hi\"\r", "t.csv:5: quote inside a field that is not quoted"},
        {std::string("FirstName,LastName\r\nAnn,L") + '\0' + "e\r\n",
         "t.csv:2: the value of column 2 holds a NUL byte (\\x00), which no field can hold"},
        {"FirstName,BirthdayDay\r\nAnn,\x01" + std::string(100, '9') + "\r\n",
         "t.csv:2: BirthdayDay: '\\x01" + std::string(79, '9') +
             "\xE2\x80\xA6' is not a whole number"},
        {"FirstName\r\nsay \"hi\"\r\n", "t.csv:2: quote inside a field that is not quoted"},
        {"FirstName\r\nok\r\n\"never closed\r\nmore\r\n", "t.csv:3: quoted field is not closed"},
        {"FirstName\r\n\"closed\"x\r\n", "t.csv:2: text after the closing quote of a field"},
        {"FirstName,BirthdayDay\r\nAnn,fourth\r\n",
         "t.csv:2: BirthdayDay: 'fourth' is not a whole number"},
        {"CreationTime\r\n2024-02-30T00:00:00Z\r\n",
         "t.csv:2: CreationTime: '2024-02-30T00:00:00Z' is not a time like 2024-03-05T14:07:00Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.strError, ErrorOf(c.strText)) << c.strText;
}

}  // namespace
