#include "CardMerge.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Everything a phone or khard writes that the record has no place for, around
// the values it has: the second mobile, the fourth e-mail address, groups,
// parameters of its own, folded lines, a photo, a birthday with its year.
const char g_szRichCard[] =
    "BEGIN:VCARD\r\n"
    "VERSION:3.0\r\n"
    "UID:ann-lee\r\n"
    "FN:Dr. Ann Lee\r\n"
    "N:Lee;Ann;;Dr.;PhD\r\n"
    "NICKNAME:Annie\r\n"
    "ORG:Clinic;Surgery\r\n"
    "TITLE:Surgeon\r\n"
    "EMAIL;TYPE=INTERNET;X-LABEL=main:ann@example.org\r\n"
    "EMAIL:a2@example.org\r\n"
    "EMAIL:a3@example.org\r\n"
    "EMAIL:a4@example.org\r\n"
    "item1.TEL;TYPE=CELL;X-SERVICE=sms:+44 7700 900123\r\n"
    "item1.X-ABLABEL:private\r\n"
    "TEL;TYPE=CELL:+44 7700 900999\r\n"
    "TEL;TYPE=HOME:+44 113 496 0000\r\n"
    "ADR;TYPE=HOME;LABEL=\"14 Long Road\":PO 7;Flat 2;14 Long Road;Leeds;;LS1;UK\r\n"
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAAMCAgMCAgMDAwMEAwMEB\r\n"
    " QgFBQQEBQoHBwYIDAoMDAsKCwsNDhIQDQ4RDgsLEBYQERMUFRUVDA8XGBYUGBIUFRT/2w\r\n"
    "BDAY:1980-07-04\r\n"
    "CATEGORIES:friends,work\r\n"
    "NOTE:Allergic to penicillin\\, see file\r\n"
    "X-SKYPE:ann.lee\r\n"
    "END:VCARD\r\n";

struct CMergeCase
{
    const char* pszName;
    std::function<void(CContactValues&)> change;
    std::vector<CField> vFields;
    std::vector<std::pair<std::string, std::string>> vReplaced;  // line of the card, its new form
};

class CardMerge : public testing::TestWithParam<CMergeCase>
{};

// Only the lines the changed values came from differ; every other byte stays.
TEST_P(CardMerge, RewritesOnlyTheLinesOfTheChangedValues)
{
    const CMergeCase& test = GetParam();
    CContactValues record = ReadCard(g_szRichCard, "ann.vcf")->values;
    test.change(record);
    std::bitset<CONTACT_FIELDS> fields;
    for (CField eField : test.vFields) fields.set(static_cast<size_t>(eField));

    std::string strExpected = g_szRichCard;
    for (const auto& [strOld, strNew] : test.vReplaced) {
        const size_t n = strExpected.find(strOld);
        ASSERT_NE(std::string::npos, n) << strOld;
        strExpected.replace(n, strOld.size(), strNew);
    }
    EXPECT_EQ(strExpected, MergeCard(g_szRichCard, record, fields));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CardMerge,
    testing::Values(
        CMergeCase{"ValueOfTheFirstTypedLineOnly",
                   [](CContactValues& c) {
                       c.Text(CField::MobileTelephoneNumber) = "+44 7700 900555";
                       c.Text(CField::Email1Address) = "ann@clinic.example";
                   },
                   {CField::MobileTelephoneNumber, CField::Email1Address},
                   {{"item1.TEL;TYPE=CELL;X-SERVICE=sms:+44 7700 900123",
                     "item1.TEL;TYPE=CELL;X-SERVICE=sms:+44 7700 900555"},
                    {"EMAIL;TYPE=INTERNET;X-LABEL=main:ann@example.org",
                     "EMAIL;TYPE=INTERNET;X-LABEL=main:ann@clinic.example"}}},
        CMergeCase{"ComponentsKeepWhatTheRecordLacks",
                   [](CContactValues& c) {
                       c.Text(CField::LastName) = "Lee-Stone";
                       c.Text(CField::CompanyName) = "Infirmary";
                       c.Text(CField::HomeAddressCity) = "York";
                   },
                   {CField::LastName, CField::CompanyName, CField::HomeAddressCity},
                   {{"N:Lee;Ann;;Dr.;PhD", "N:Lee-Stone;Ann;;Dr.;PhD"},
                    {"ORG:Clinic;Surgery", "ORG:Infirmary;Surgery"},
                    {"14 Long Road;Leeds;", "14 Long Road;York;"}}},
        CMergeCase{"DisplayNameOnlyWhenAsked",
                   [](CContactValues& c) {
                       c.Text(CField::FirstName) = "Anna";
                       c.Text(CField::DisplayName) = "Anna Lee";
                   },
                   {CField::FirstName, CField::DisplayName},
                   {{"FN:Dr. Ann Lee", "FN:Anna Lee"}, {"N:Lee;Ann;", "N:Lee;Anna;"}}},
        CMergeCase{"EmptiedValueLosesItsLineOnly",
                   [](CContactValues& c) {
                       c.Text(CField::HomeTelephoneNumber).clear();
                       c.Text(CField::JobTitle).clear();
                   },
                   {CField::HomeTelephoneNumber, CField::JobTitle},
                   {{"TEL;TYPE=HOME:+44 113 496 0000\r\n", ""}, {"TITLE:Surgeon\r\n", ""}}},
        CMergeCase{
            "NewValuesGetLinesBeforeTheEnd",
            [](CContactValues& c) {
                c.Text(CField::BusinessFaxNumber) = "+44 113 496 0999";
                c.Text(CField::BusinessAddressCity) = "Leeds";
                c.Text(CField::PersonalHomePage) = "https://ann.example";
            },
            {CField::BusinessFaxNumber, CField::BusinessAddressCity, CField::PersonalHomePage},
            {{"END:VCARD", "TEL;TYPE=WORK,FAX:+44 113 496 0999\r\n"
                           "URL:https://ann.example\r\n"
                           "ADR;TYPE=WORK:;;;Leeds;;;\r\n"
                           "END:VCARD"}}},
        CMergeCase{"FieldsNotAskedForStayEvenWhenTheyDiffer",
                   [](CContactValues& c) {
                       c.Text(CField::LastName) = "?";
                       c.Text(CField::JobTitle) = "Head of Surgery";
                   },
                   {CField::JobTitle},
                   {{"TITLE:Surgeon", "TITLE:Head of Surgery"}}},
        CMergeCase{"StreetTakesTheBoxAndExtendedAddressAlong",
                   [](CContactValues& c) { c.Text(CField::HomeAddressStreet) = "3 Mill Lane"; },
                   {CField::HomeAddressStreet},
                   {{"PO 7;Flat 2;14 Long Road;", ";;3 Mill Lane;"}}}),
    [](const testing::TestParamInfo<CMergeCase>& info) { return info.param.pszName; });

TEST(CardMergeLines, A21QuotedPrintableLineIsRewrittenAsPlainTextAndOtherLinesStayAsWritten)
{
    const std::string strCard = "BEGIN:VCARD\nVERSION:2.1\n"
                                "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;Zo=EB\n"
                                "TITLE:" +
                                std::string(80, 't') +
                                "\n"
                                "NOTE;ENCODING=QUOTED-PRINTABLE:line one=0D=0A=\nline two\n"
                                "END:VCARD\n";
    CContactValues record = ReadCard(strCard, "zoe.vcf")->values;
    record.Text(CField::LastName) = "M\xC3\xBCller-Ohlsson";
    std::bitset<CONTACT_FIELDS> fields;
    fields.set(static_cast<size_t>(CField::LastName));
    EXPECT_EQ("BEGIN:VCARD\nVERSION:2.1\n"
              "N:M\xC3\xBCller-Ohlsson;Zo\xC3\xAB;;;\n"  // all five parts, as 3.0 has them
              "TITLE:" +
                  std::string(80, 't') +
                  "\n"
                  "NOTE;ENCODING=QUOTED-PRINTABLE:line one=0D=0A=\nline two\n"
                  "END:VCARD\n",
              MergeCard(strCard, record, fields));
}

TEST(CardMergeLines, RefusesARewriteThatWouldNotReadBackAsTheContact)
{
    // Two untyped numbers: the first takes the home field, the second the work one.
    // Emptying the home number would move the second into it.
    const std::string strCard = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann\r\nTEL:1\r\nTEL:2\r\n"
                                "END:VCARD\r\n";
    CContactValues record = ReadCard(strCard, "ann.vcf")->values;
    ASSERT_EQ("2", record.Text(CField::BusinessTelephoneNumber));
    record.Text(CField::HomeTelephoneNumber).clear();
    std::bitset<CONTACT_FIELDS> fields;
    fields.set(static_cast<size_t>(CField::HomeTelephoneNumber));
    EXPECT_THROW(MergeCard(strCard, record, fields), CClientError);
}

}  // namespace
