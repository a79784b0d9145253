#include "VCard.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Every field set, with the characters that vCard has to escape or fold.
CContactValues FullContact()
{
    CContactValues c;
    for (int i = 0; i < CONTACT_TEXT_FIELDS; ++i)
        c.m_vText[static_cast<size_t>(i)] =
            std::string("v") + std::to_string(i) + ", with; semi\\colon";
    c.Text(CField::FirstName) = "Zo\xC3\xAB";
    c.Text(CField::LastName) = "M\xC3\xBCller-Ohlsson";
    c.Text(CField::HomeAddressStreet) = "Flat 2\r\n14 Long Road";
    c.Text(CField::CompanyName) =
        std::string(40, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9" + std::string(60, 'y');
    c.m_dCreationTime = 1700000000.0;
    c.m_dLastModificationTime = 1710000000.0;
    c.m_nBirthdayDay = 29;
    c.m_nBirthdayMonth = 2;
    return c;
}

std::string Card(const std::string& strBody)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + strBody + "END:VCARD\r\n";
}

TEST(VCard, RoundTripKeepsEveryField)
{
    const std::vector<CContactValues> vContacts = {FullContact(), CContactValues()};
    const std::vector<CImportedContact> vRead = ReadVCards(WriteVCards(vContacts), "t.vcf");
    ASSERT_EQ(2u, vRead.size());
    EXPECT_TRUE(vRead[0].values == vContacts[0]);
    EXPECT_TRUE(vRead[1].values == vContacts[1]);
    EXPECT_TRUE(vRead[0].present.all());
    EXPECT_EQ(1, vRead[0].nLine);
}

TEST(VCard, WritesTheExpectedLines)
{
    CContactValues c;
    c.Text(CField::FirstName) = "Ann";
    c.Text(CField::LastName) = "Lee";
    c.Text(CField::DisplayName) = "Ann Lee";
    c.Text(CField::EntryID) = "0A1B";
    c.Text(CField::Email1Address) = "ann@example.org";
    c.Text(CField::Email3Address) = "al@example.com";
    c.Text(CField::MobileTelephoneNumber) = "+44 7700 900123, ext. 4";
    c.Text(CField::BusinessAddressCity) = "Leeds";
    c.Text(CField::PersonalHomePage) = "https://example.org/search?q=a,b;c";
    c.m_nBirthdayDay = 4;
    c.m_nBirthdayMonth = 7;
    c.m_dLastModificationTime = 1000000000.0;
    EXPECT_EQ(Card("UID:0A1B\r\n"
                   "FN:Ann Lee\r\n"
                   "N:Lee;Ann;;;\r\n"
                   "EMAIL;TYPE=INTERNET,PREF:ann@example.org\r\n"
                   "EMAIL;TYPE=INTERNET:\r\n"
                   "EMAIL;TYPE=INTERNET:al@example.com\r\n"
                   // A phone number and a URL are no text: no backslash escapes.
                   "TEL;TYPE=CELL,VOICE:+44 7700 900123, ext. 4\r\n"
                   "ADR;TYPE=WORK:;;;Leeds;;;\r\n"
                   "URL:https://example.org/search?q=a%2Cb%3Bc\r\n"
                   // 3.0 has no date without a year.
                   "BDAY;X-APPLE-OMIT-YEAR=1604:1604-07-04\r\n"
                   "REV:2001-09-09T01:46:40Z\r\n"),
              WriteVCards({c}));
}

TEST(VCard, FormattedNameIsNeverEmptyAndReadsBackAsNoName)
{
    const struct
    {
        CField eField;
        const char* pszValue;
        const char* pszFn;
    } cases[] = {
        {CField::CompanyName, "Acme; Tools", "FN:Acme\\; Tools\r\n"},
        {CField::Email2Address, "info@acme.example", "FN:info@acme.example\r\n"},
        {CField::HomeFaxNumber, "+1 555 0100", "FN:+1 555 0100\r\n"},
        {CField::HomeAddressCity, "Leeds", "FN:Leeds\r\n"},
    };
    for (const auto& c : cases) {
        CContactValues contact;
        contact.Text(c.eField) = c.pszValue;
        const std::string strCard = WriteVCards({contact});
        EXPECT_NE(std::string::npos, strCard.find("\r\n" + std::string(c.pszFn))) << strCard;
        // The name FN gives is no person's name: read and written again, the card is the same.
        const std::vector<CImportedContact> vRead = ReadVCards(strCard, "t.vcf");
        ASSERT_EQ(1u, vRead.size());
        EXPECT_EQ("", vRead[0].values.Text(CField::FirstName)) << c.pszValue;
        EXPECT_EQ("", vRead[0].values.Text(CField::LastName)) << c.pszValue;
        EXPECT_EQ(strCard, WriteVCards({vRead[0].values}));
    }
    CContactValues named;
    named.Text(CField::FirstName) = "Ann";
    named.Text(CField::LastName) = "Lee";
    named.Text(CField::CompanyName) = "Acme";
    EXPECT_NE(std::string::npos, WriteVCards({named}).find("\r\nFN:Ann Lee\r\n"));
}

TEST(VCard, EscapesTextValues)
{
    const struct
    {
        const char* pszIn;
        const char* pszOut;
    } cases[] = {
        {"plain", "plain"},
        {"a,b", "a\\,b"},
        {"a;b", "a\\;b"},
        {"back\\slash", "back\\\\slash"},
        {"two\r\nlines", "two\\nlines"},
        {"lf\nonly", "lf\\nonly"},
        {"cr\ronly", "cr\\nonly"},
        {"colon:stays", "colon:stays"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.pszOut, EscapeVCardText(c.pszIn)) << c.pszIn;
}

TEST(VCard, FoldsAt75OctetsWithoutSplittingCharacters)
{
    // 1 + 2 * 100 octets: a fold after an odd count would split an "é".
    const std::string strLine = "N" + std::string() + [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "\xC3\xA9";
        return s;
    }();
    const std::string strFolded = FoldVCardLine(strLine);
    std::string strUnfolded;
    size_t nPos = 0;
    for (bool bFirst = true;; bFirst = false) {
        const size_t nEnd = strFolded.find("\r\n", nPos);
        const std::string strPhysical = strFolded.substr(nPos, nEnd - nPos);
        EXPECT_LE(strPhysical.size(), 75u);
        if (!bFirst) {
            EXPECT_EQ(' ', strPhysical[0]);
        }
        // No physical line ends inside a two-octet character.
        EXPECT_NE(0xC3, static_cast<unsigned char>(strPhysical.back()));
        strUnfolded += bFirst ? strPhysical : strPhysical.substr(1);
        if (nEnd == std::string::npos) break;
        nPos = nEnd + 2;
    }
    EXPECT_EQ(strLine, strUnfolded);
    EXPECT_EQ(std::string(75, 'a'), FoldVCardLine(std::string(75, 'a')));
    EXPECT_EQ(std::string(75, 'a') + "\r\n a", FoldVCardLine(std::string(76, 'a')));
}

TEST(VCard, ReadsOtherWritersForms)
{
    // LF line ends, lower case, groups, TYPE lists in both styles, a tab fold,
    // four e-mail addresses, dates with years, basic time format.
    const std::string strText = "begin:vcard\n"
                                "version:3.0\n"
                                "item1.EMAIL;type=INTERNET:one@example.org\n"
                                "EMAIL:two@example.org\n"
                                "EMAIL:three@example.org\n"
                                "EMAIL:four@example.org\n"
                                "N:Lee;Ann;;Dr.;PhD\n"
                                "TEL;TYPE=work;TYPE=fax:+1 555 0100\n"
                                "TEL;WORK:+1 555 0101\n"
                                "TEL:+1 555 0102\n"
                                "ADR;TYPE=home:PO Box 7;Flat 2;1 Road;Town;;AB1;\n"
                                "  Country\n"
                                "ORG:Lee Ltd;Sales\n"
                                "NOTE:ignored\n"
                                "BDAY:1980-07-04\n"
                                "REV:20240305T140700Z\n"
                                "end:vcard\n";
    const std::vector<CImportedContact> vRead = ReadVCards(strText, "t.vcf");
    ASSERT_EQ(1u, vRead.size());
    const CContactValues& c = vRead[0].values;
    EXPECT_EQ("one@example.org", c.Text(CField::Email1Address));
    EXPECT_EQ("three@example.org", c.Text(CField::Email3Address));
    EXPECT_EQ("Dr.", c.Text(CField::Title));
    EXPECT_EQ("+1 555 0100", c.Text(CField::BusinessFaxNumber));
    EXPECT_EQ("+1 555 0101", c.Text(CField::BusinessTelephoneNumber));
    EXPECT_EQ("+1 555 0102", c.Text(CField::HomeTelephoneNumber));
    EXPECT_EQ("PO Box 7, Flat 2, 1 Road", c.Text(CField::HomeAddressStreet));
    EXPECT_EQ("AB1", c.Text(CField::HomeAddressPostalCode));
    EXPECT_EQ(" Country", c.Text(CField::HomeAddressCountry));
    EXPECT_EQ("Lee Ltd", c.Text(CField::CompanyName));
    EXPECT_EQ(4, c.m_nBirthdayDay);
    EXPECT_EQ(7, c.m_nBirthdayMonth);
    EXPECT_EQ(1709647620.0, c.m_dLastModificationTime);
}

TEST(VCard, MalformedInputNamesFileAndLine)
{
    const struct
    {
        std::string strText;
        std::string strError;
    } cases[] = {
        {Card("FN Ann\r\n"), "t.vcf:3: malformed line (no ':' after the property name)"},
        {"FN:Ann\r\n", "t.vcf:1: FN outside BEGIN:VCARD ... END:VCARD"},
        {"BEGIN:VCARD\r\nFN:Ann\r\n", "t.vcf:1: the card that starts here has no END:VCARD"},
        {"BEGIN:VCARD\r\nFN:Ann\r\nBEGIN:VCARD\r\n",
         "t.vcf:3: BEGIN:VCARD inside the card that starts at line 1"},
        {" FN:Ann\r\n", "t.vcf:1: continued line with no line before it"},
        {Card("E MAIL:a@b\r\n"), "t.vcf:3: malformed property name 'E MAIL'"},
        // A fault in a folded line is reported where the line starts.
        {Card("NOTE:one\r\n two\r\nFN\r\n three\r\n"),
         "t.vcf:5: malformed line (no ':' after the property name)"},
        // Quoted input is safe to print and short.
        {Card("\xE9:\r\n"), "t.vcf:3: malformed property name '\\xE9'"},
        {Card(std::string(1000, 'x') + " y:\r\n"),
         "t.vcf:3: malformed property name '" + std::string(80, 'x') + "\xE2\x80\xA6'"},
        // A NUL would cut the value in the address book.
        {Card(std::string("N:A") + '\0' + "B\r\n"),
         "t.vcf:3: the value holds a NUL byte (\\x00), which no field can hold"},
        {Card("EMAIL;ENCODING=QUOTED-PRINTABLE:ann@exa=00mple.org\r\n"),
         "t.vcf:3: the value holds a NUL byte (\\x00), which no field can hold"},
        // CR-only line ends: blank lines count.
        {"BEGIN:VCARD\r\rVERSION:3.0\r\r\rFN\r",
         "t.vcf:6: malformed line (no ':' after the property name)"},
    };
    for (const auto& c : cases) {
        try {
            ReadVCards(c.strText, "t.vcf");
            ADD_FAILURE() << "accepted: " << c.strText;
        } catch (const CClientError& e) {
            EXPECT_EQ(c.strError, e.what());
            EXPECT_EQ(EXIT_CODE_FAILURE, e.ExitCode());
        }
    }
}

using FieldValues = std::vector<std::pair<CField, std::string>>;

void ExpectFields(const CContactValues& c, const FieldValues& expected, const std::string& strWhat)
{
    for (const auto& [eField, strValue] : expected)
        EXPECT_EQ(strValue, c.Get(eField)) << strWhat << ": " << FieldInfo(eField).pszName;
}

TEST(VCard, ReadsEveryVersionInOneFile)
{
    // Outlook's 2.1 (quoted-printable with soft line breaks, CHARSET, bare types,
    // VERSION last), 3.0 with a quoted-printable value, 4.0 (tel: URIs, PREF=1,
    // quoted TYPE lists, groups).
    const std::string strText =
        "BEGIN:VCARD\r\n"
        "N;CHARSET=Windows-1252:M\xFCller;J\xF6rg\r\n"
        "FN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:J=C3=B6rg M=C3=BCller\r\n"
        "ORG;CHARSET=ISO-8859-1:Caf\xE9 Ltd\r\n"
        "TEL;WORK;VOICE:+49 30 1234\r\n"
        "TEL;CELL:+49 170 1234\r\n"
        "TEL;HOME;FAX:+49 30 9999\r\n"
        "ADR;WORK;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:;;Hauptstra=C3=9Fe 1=0D=0A=\r\n"
        "Hinterhaus;Berlin;;10115;Deutschland\r\n"
        "EMAIL;PREF;INTERNET:j@example.de\r\n"
        "VERSION:2.1\r\n"
        "END:VCARD\r\n"
        "BEGIN:VCARD\r\n"
        "VERSION:3.0\r\n"
        "N;ENCODING=QUOTED-PRINTABLE:Sch=C3=B6n;Ida\r\n"
        "END:VCARD\r\n"
        "BEGIN:VCARD\r\n"
        "VERSION:4.0\r\n"
        "KIND:individual\r\n"
        "N:Lee;Ann;;;\r\n"
        "TEL;VALUE=uri;TYPE=\"voice,work\":tel:+1-418-656-9254;ext=102\r\n"
        "TEL;VALUE=uri;TYPE=cell:tel:+1-418-555-0100\r\n"
        "EMAIL;TYPE=work:ann.work@example.org\r\n"
        "EMAIL;PREF=1:ann@example.org\r\n"
        "item1.ADR;TYPE=home:;;1 Road;Town;;AB1;UK\r\n"
        "BDAY:19800704\r\n"
        "END:VCARD\r\n";
    const std::vector<CImportedContact> vRead = ReadVCards(strText, "t.vcf");
    ASSERT_EQ(3u, vRead.size());
    ExpectFields(vRead[0].values,
                 {{CField::FirstName, "J\xC3\xB6rg"},
                  {CField::LastName, "M\xC3\xBCller"},
                  {CField::DisplayName, "J\xC3\xB6rg M\xC3\xBCller"},
                  {CField::CompanyName, "Caf\xC3\xA9 Ltd"},
                  {CField::BusinessTelephoneNumber, "+49 30 1234"},
                  {CField::MobileTelephoneNumber, "+49 170 1234"},
                  {CField::HomeFaxNumber, "+49 30 9999"},
                  {CField::BusinessAddressStreet, "Hauptstra\xC3\x9F"
                                                  "e 1\r\nHinterhaus"},
                  {CField::BusinessAddressCity, "Berlin"},
                  {CField::BusinessAddressCountry, "Deutschland"},
                  {CField::Email1Address, "j@example.de"}},
                 "2.1");
    ExpectFields(vRead[1].values, {{CField::FirstName, "Ida"}, {CField::LastName, "Sch\xC3\xB6n"}},
                 "3.0");
    ExpectFields(vRead[2].values,
                 {{CField::BusinessTelephoneNumber, "+1-418-656-9254 ext. 102"},
                  {CField::MobileTelephoneNumber, "+1-418-555-0100"},
                  {CField::Email1Address, "ann@example.org"},
                  {CField::Email2Address, "ann.work@example.org"},
                  {CField::HomeAddressStreet, "1 Road"},
                  {CField::HomeAddressCountry, "UK"},
                  {CField::BirthdayDay, "4"},
                  {CField::BirthdayMonth, "7"}},
                 "4.0");
    EXPECT_EQ(17, vRead[2].nLine);  // the soft line break counts
}

TEST(VCard, DatesAreReadWhereTheyCanBeAndOtherwisePassedOver)
{
    const struct
    {
        const char* pszLine;
        const char* pszRev;
        const char* pszBirthday;
    } cases[] = {
        {"REV:0", "", ""},
        // The zone moves the time out of the years a time can be written with.
        {"REV:00000101T000000+01", "", ""},
        {"REV:99991231T235959-01", "", ""},
        {"REV:00000101T000000-01", "0000-01-01T01:00:00Z", ""},
        {"REV;VALUE=DATE:20250822", "2025-08-22T00:00:00Z", ""},
        {"REV:1997-11-15", "1997-11-15T00:00:00Z", ""},
        {"REV:2014722T222710Z", "", ""},
        {"REV:2024-03-05T14:07:00.25+01:00", "2024-03-05T13:07:00Z", ""},
        {"REV:20240305T140700", "2024-03-05T14:07:00Z", ""},
        {"BDAY:--0704", "", "4 July"},
        {"BDAY:--07-04", "", "4 July"},
        {"BDAY;X-APPLE-OMIT-YEAR=1604:1604-07-04", "", "4 July"},
        {"BDAY;VALUE=DATE:1980-07-04T00:00:00Z", "", "4 July"},
        {"BDAY;VALUE=text:circa 1800", "", ""},
        {"BDAY:1980-13-04", "", ""},
    };
    for (const auto& c : cases) {
        const std::vector<CImportedContact> vRead =
            ReadVCards(Card(std::string(c.pszLine) + "\r\n"), "t.vcf");
        ASSERT_EQ(1u, vRead.size()) << c.pszLine;
        EXPECT_EQ(c.pszRev, vRead[0].values.Get(CField::LastModificationTime)) << c.pszLine;
        EXPECT_EQ(c.pszBirthday,
                  FormatBirthday(vRead[0].values.m_nBirthdayDay, vRead[0].values.m_nBirthdayMonth))
            << c.pszLine;
    }
}

TEST(VCard, DisplayNameGivesTheNamesWhenNIsMissing)
{
    const struct
    {
        const char* pszBody;
        const char* pszFirst;
        const char* pszMiddle;
        const char* pszLast;
        const char* pszCompany;
    } cases[] = {
        {"FN:Ann Lee", "Ann", "", "Lee", ""},
        {"FN:Ann B. C. Lee\r\nN:;;;;", "Ann", "B. C.", "Lee", ""},
        {"FN:Lee, Ann", "Ann", "", "Lee", ""},
        {"FN:Cher", "Cher", "", "", ""},
        {"FN:ann@example.org\r\nEMAIL:ann@example.org", "", "", "", ""},
        {"KIND:org\r\nFN:Acme Tools", "", "", "", "Acme Tools"},
        {"FN:Someone Else\r\nN:Lee;Ann;;;", "Ann", "", "Lee", ""},
    };
    for (const auto& c : cases) {
        const std::vector<CImportedContact> vRead =
            ReadVCards(Card(std::string(c.pszBody) + "\r\n"), "t.vcf");
        ASSERT_EQ(1u, vRead.size());
        ExpectFields(vRead[0].values,
                     {{CField::FirstName, c.pszFirst},
                      {CField::MiddleName, c.pszMiddle},
                      {CField::LastName, c.pszLast},
                      {CField::CompanyName, c.pszCompany}},
                     c.pszBody);
    }
}

TEST(VCard, TypedValuesWinAndTheRestIsCounted)
{
    CReadReport report;
    const std::vector<CImportedContact> vRead = ReadVCards(
        Card("TEL:+1 555 0001\r\n"  // untyped: takes what the typed ones leave
             "TEL;TYPE=HOME:+1 555 0002\r\n"
             "TEL;TYPE=CELL:+1 555 0003\r\n"
             "TEL;TYPE=CELL:+1 555 0004\r\n"  // a second mobile
             "TEL;TYPE=PAGER:+1 555 0005\r\n"
             "ADR:;;Untyped 1;;;;\r\n"
             "ADR;TYPE=WORK:;;Work 2;;;;\r\n"
             "ADR;TYPE=OTHER:;;Other 3;;;;\r\n"
             "EMAIL:e1@example.org\r\nEMAIL:e2@example.org\r\nEMAIL;TYPE=PREF:e3@example.org\r\n"
             "EMAIL:e4@example.org\r\n"
             "URL:https://one.example\r\nURL:https://two.example\r\n"
             "NOTE:likes tea\r\nX-SKYPE:ann.lee\r\nPRODID:-//x//y\r\n") +
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Book "
            "club\r\nX-ADDRESSBOOKSERVER-KIND:group\r\nEND:VCARD\r\n",
        "t.vcf", &report);
    ASSERT_EQ(1u, vRead.size());  // the group is no contact
    ExpectFields(vRead[0].values,
                 {{CField::HomeTelephoneNumber, "+1 555 0002"},
                  {CField::BusinessTelephoneNumber, "+1 555 0001"},
                  {CField::MobileTelephoneNumber, "+1 555 0003"},
                  {CField::BusinessAddressStreet, "Work 2"},
                  {CField::HomeAddressStreet, "Untyped 1"},
                  {CField::Email1Address, "e3@example.org"},
                  {CField::Email2Address, "e1@example.org"},
                  {CField::Email3Address, "e2@example.org"},
                  {CField::PersonalHomePage, "https://one.example"}},
                 "card");
    EXPECT_EQ(1u, report.nExtraPhones);
    EXPECT_EQ(1u, report.nPhonesNoField);
    EXPECT_EQ(1u, report.nAddressesNoField);
    EXPECT_EQ(1u, report.nExtraEmails);
    EXPECT_EQ(1u, report.nExtraUrls);
    EXPECT_EQ(1u, report.nGroups);
    EXPECT_EQ((std::map<std::string, size_t>{{"NOTE", 1}, {"X-SKYPE", 1}}), report.otherProperties);
}

TEST(VCard, AnyMixOfLineEnds)
{
    const std::string strCard = "BEGIN:VCARD|VERSION:3.0|N:Lee;Ann|ORG:Lee|  Ltd|END:VCARD|";
    for (const char* pszEnd : {"\r\n", "\n", "\r", "\r\r\n"}) {
        std::string strText;
        for (char ch : strCard) strText += ch == '|' ? std::string(pszEnd) : std::string(1, ch);
        const std::vector<CImportedContact> vRead = ReadVCards(strText + strText, "t.vcf");
        ASSERT_EQ(2u, vRead.size());
        EXPECT_EQ("Ann", vRead[1].values.Text(CField::FirstName));
        EXPECT_EQ("Lee Ltd", vRead[1].values.Text(CField::CompanyName));
        EXPECT_EQ(7, vRead[1].nLine);
    }
}

TEST(VCard, JoinedDamagedAndOtherEncodedFiles)
{
    const std::string strCard = "BEGIN:VCARD\r\nN:Lee;Ann\r\nEND:VCARD\r\n";
    const auto utf16 = [](bool bBigEndian, const std::wstring& text) {
        std::string out;
        for (wchar_t ch : text) {
            const char lo = static_cast<char>(ch & 0xFF), hi = static_cast<char>(ch >> 8);
            out += bBigEndian ? std::string{hi, lo} : std::string{lo, hi};
        }
        return out;
    };
    const std::wstring wstrCard = L"BEGIN:VCARD\r\nFN:\u674E Ann\r\nN:Lee;Ann\r\nEND:VCARD\r\n";
    const struct
    {
        const char* pszWhat;
        std::string strBytes;
        size_t nCards;
        std::vector<std::string> vWarnings;
    } cases[] = {
        {"two exports joined", "\xEF\xBB\xBF" + strCard + "\xEF\xBB\xBF" + strCard, 2, {}},
        {"UTF-16LE without a byte-order mark", utf16(false, wstrCard), 1, {}},
        {"UTF-16BE without a byte-order mark", utf16(true, wstrCard), 1, {}},
        {"UTF-16 of an odd length",
         "\xFF\xFE" + utf16(false, wstrCard) + "\n",
         1,
         {"t.vcf: the UTF-16 text has an odd number of bytes; its last byte is not read"}},
        {"UTF-8 with one Windows-1252 byte",
         "BEGIN:VCARD\r\nFN:Zo\xC3\xAB\r\nN:M\xFCller;Ann\r\nEND:VCARD\r\n",
         1,
         {"t.vcf: line 3 holds bytes that are not UTF-8; they are read as Windows-1252"}},
    };
    for (const auto& c : cases) {
        CReadReport report;
        const std::vector<CImportedContact> vRead = ReadVCards(c.strBytes, "t.vcf", &report);
        ASSERT_EQ(c.nCards, vRead.size()) << c.pszWhat;
        EXPECT_EQ("Ann", vRead.back().values.Text(CField::FirstName)) << c.pszWhat;
        EXPECT_EQ(c.vWarnings, report.vWarnings) << c.pszWhat;
    }
    CReadReport report;
    const std::vector<CImportedContact> vMixed = ReadVCards(cases[4].strBytes, "t.vcf", &report);
    EXPECT_EQ("M\xC3\xBCller", vMixed[0].values.Text(CField::LastName));
    EXPECT_EQ("Zo\xC3\xAB", vMixed[0].values.Text(CField::DisplayName));
}

TEST(VCard, EmptyFileHasNoContacts)
{
    EXPECT_TRUE(ReadVCards("", "t.vcf").empty());
    EXPECT_TRUE(ReadVCards("\xEF\xBB\xBF\r\n\r\n", "t.vcf").empty());
}

}  // namespace
