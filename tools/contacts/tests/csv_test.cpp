#include "Csv.h"

#include <gtest/gtest.h>

namespace {

const char g_szHeader[] =
    "FirstName,LastName,DisplayName,Title,HomeAddressCity,CompanyName,HomeAddressCountry,Email1Address,"
    "Email2Address,Email3Address,EntryID,HomeFaxNumber,HomeAddressStreet,JobTitle,MiddleName,"
    "MobileTelephoneNumber,HomeTelephoneNumber,HomeAddressPostalCode,HomeAddressState,BusinessAddressStreet,"
    "BusinessAddressCity,BusinessAddressCountry,PersonalHomePage,BusinessFaxNumber,BusinessTelephoneNumber,"
    "BusinessAddressPostalCode,BusinessAddressState,CreationTime,LastModificationTime,BirthdayDay,BirthdayMonth";

std::string ErrorOf(const std::string& strText)
{
    try
    {
        ReadCsv(strText, "t.csv");
    }
    catch (const CClientError& e)
    {
        return e.what();
    }
    return "(accepted)";
}

TEST(Csv, RoundTripKeepsEveryField)
{
    CContactValues c;
    for (int i = 0; i < k_nTextFields; ++i)
        c.m_vText[static_cast<size_t>(i)] = "f" + std::to_string(i);
    c.Text(EField::FirstName) = "Zo\xC3\xAB";
    c.Text(EField::LastName) = "say \"hi\", then";
    c.Text(EField::HomeAddressStreet) = "line one\r\nline two\nthree";
    c.Text(EField::CompanyName) = "  padded  ";
    c.Text(EField::JobTitle) = "";
    c.m_dCreationTime = 86400.0;
    c.m_nBirthdayDay = 45; // no range test on the way through
    const std::vector<SImportedContact> vRead = ReadCsv(WriteCsv({c, CContactValues()}), "t.csv");
    ASSERT_EQ(2u, vRead.size());
    EXPECT_TRUE(vRead[0].values == c);
    EXPECT_TRUE(vRead[1].values == CContactValues());
    EXPECT_TRUE(vRead[0].present.all());
    EXPECT_EQ(2, vRead[0].nLine);
    EXPECT_EQ(5, vRead[1].nLine); // the quoted line breaks count
}

TEST(Csv, WritesHeaderAndQuotesOnlyWhatNeedsIt)
{
    CContactValues c;
    c.Text(EField::FirstName) = "a,b";
    c.Text(EField::LastName) = "q\"q";
    c.Text(EField::DisplayName) = "two\nlines";
    c.Text(EField::Title) = "Dr.";
    c.m_dLastModificationTime = 1709647620.0;
    c.m_nBirthdayMonth = 7;
    EXPECT_EQ(std::string(g_szHeader) + "\r\n" +
                  "\"a,b\",\"q\"\"q\",\"two\nlines\",Dr.,,,,,,,,,,,,,,,,,,,,,,,,,2024-03-05T14:07:00Z,,7\r\n",
              WriteCsv({c}));
}

TEST(Csv, ReadsASubsetOfColumnsInAnyOrder)
{
    const std::vector<SImportedContact> vRead =
        ReadCsv("\xEF\xBB\xBF" "email1address,FIRSTNAME,BirthdayDay\n"
                "ann@example.org,Ann,4\n"
                "\n"
                "bob@example.org,\"Bob\",",
                "t.csv");
    ASSERT_EQ(2u, vRead.size());
    EXPECT_EQ("Ann", vRead[0].values.Text(EField::FirstName));
    EXPECT_EQ("ann@example.org", vRead[0].values.Text(EField::Email1Address));
    EXPECT_EQ(4, vRead[0].values.m_nBirthdayDay);
    EXPECT_EQ(0, vRead[1].values.m_nBirthdayDay);
    EXPECT_EQ(4, vRead[1].nLine);
    EXPECT_EQ(3u, vRead[0].present.count());
    EXPECT_TRUE(vRead[0].present.test(static_cast<size_t>(EField::FirstName)));
    EXPECT_FALSE(vRead[0].present.test(static_cast<size_t>(EField::LastName)));
}

TEST(Csv, MalformedInputNamesFileAndLine)
{
    const struct { std::string strText; const char* pszError; } cases[] = {
        {"", "t.csv:1: no header row (the first line names the fields)"},
        {"FirstName,Frist\r\n", "t.csv:1: unknown field 'Frist' in the header"},
        {"FirstName,firstname\r\n", "t.csv:1: field 'firstname' appears twice in the header"},
        {"FirstName,LastName\r\n\"a\r\nb\",c\r\nAnn\r\n", "t.csv:4: 1 field, but the header names 2"},
        {"FirstName,LastName\r\nA,B,C\r\n", "t.csv:2: 3 fields, but the header names 2"},
        {"FirstName\r\nsay \"hi\"\r\n", "t.csv:2: quote inside a field that is not quoted"},
        {"FirstName\r\nok\r\n\"never closed\r\nmore\r\n", "t.csv:3: quoted field is not closed"},
        {"FirstName\r\n\"closed\"x\r\n", "t.csv:2: text after the closing quote of a field"},
        {"FirstName,BirthdayDay\r\nAnn,fourth\r\n", "t.csv:2: BirthdayDay: 'fourth' is not a whole number"},
        {"CreationTime\r\n2024-02-30T00:00:00Z\r\n",
         "t.csv:2: CreationTime: '2024-02-30T00:00:00Z' is not a time like 2024-03-05T14:07:00Z"},
        {"FirstName\r\nok\r\nM\xFCller\r\n", "t.csv:3: not valid UTF-8 text"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.pszError, ErrorOf(c.strText)) << c.strText;
}

} // namespace
