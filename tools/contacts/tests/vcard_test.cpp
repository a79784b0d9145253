#include "VCard.h"

#include <gtest/gtest.h>

namespace {

// Every field set, with the characters that vCard has to escape or fold.
CContactValues FullContact()
{
    CContactValues c;
    for (int i = 0; i < k_nTextFields; ++i)
        c.m_vText[static_cast<size_t>(i)] = std::string("v") + std::to_string(i) + ", with; semi\\colon";
    c.Text(EField::FirstName) = "Zo\xC3\xAB";
    c.Text(EField::LastName) = "M\xC3\xBCller-Ohlsson";
    c.Text(EField::HomeAddressStreet) = "Flat 2\r\n14 Long Road";
    c.Text(EField::CompanyName) = std::string(40, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9" + std::string(60, 'y');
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
    const std::vector<SImportedContact> vRead = ReadVCards(WriteVCards(vContacts), "t.vcf");
    ASSERT_EQ(2u, vRead.size());
    EXPECT_TRUE(vRead[0].values == vContacts[0]);
    EXPECT_TRUE(vRead[1].values == vContacts[1]);
    EXPECT_TRUE(vRead[0].present.all());
    EXPECT_EQ(1, vRead[0].nLine);
}

TEST(VCard, WritesTheExpectedLines)
{
    CContactValues c;
    c.Text(EField::FirstName) = "Ann";
    c.Text(EField::LastName) = "Lee";
    c.Text(EField::DisplayName) = "Ann Lee";
    c.Text(EField::EntryID) = "0A1B";
    c.Text(EField::Email1Address) = "ann@example.org";
    c.Text(EField::Email3Address) = "al@example.com";
    c.Text(EField::MobileTelephoneNumber) = "+44 7700 900123";
    c.Text(EField::BusinessAddressCity) = "Leeds";
    c.m_nBirthdayDay = 4;
    c.m_nBirthdayMonth = 7;
    c.m_dLastModificationTime = 1000000000.0;
    EXPECT_EQ(Card("UID:0A1B\r\n"
                   "FN:Ann Lee\r\n"
                   "N:Lee;Ann;;;\r\n"
                   "EMAIL;TYPE=INTERNET,PREF:ann@example.org\r\n"
                   "EMAIL;TYPE=INTERNET:\r\n"
                   "EMAIL;TYPE=INTERNET:al@example.com\r\n"
                   "TEL;TYPE=CELL,VOICE:+44 7700 900123\r\n"
                   "ADR;TYPE=WORK:;;;Leeds;;;\r\n"
                   "BDAY:--0704\r\n"
                   "REV:2001-09-09T01:46:40Z\r\n"),
              WriteVCards({c}));
}

TEST(VCard, EscapesTextValues)
{
    const struct { const char* pszIn; const char* pszOut; } cases[] = {
        {"plain", "plain"},           {"a,b", "a\\,b"},          {"a;b", "a\\;b"},
        {"back\\slash", "back\\\\slash"}, {"two\r\nlines", "two\\nlines"}, {"lf\nonly", "lf\\nonly"},
        {"cr\ronly", "cr\\nonly"},    {"colon:stays", "colon:stays"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.pszOut, EscapeVCardText(c.pszIn)) << c.pszIn;
}

TEST(VCard, FoldsAt75OctetsWithoutSplittingCharacters)
{
    // 1 + 2 * 100 octets: a fold after an odd count would split an "é".
    const std::string strLine = "N" + std::string() + [] { std::string s; for (int i = 0; i < 100; ++i) s += "\xC3\xA9"; return s; }();
    const std::string strFolded = FoldVCardLine(strLine);
    std::string strUnfolded;
    size_t nPos = 0;
    for (bool bFirst = true;; bFirst = false)
    {
        const size_t nEnd = strFolded.find("\r\n", nPos);
        const std::string strPhysical = strFolded.substr(nPos, nEnd - nPos);
        EXPECT_LE(strPhysical.size(), 75u);
        if (!bFirst)
        {
            EXPECT_EQ(' ', strPhysical[0]);
        }
        // No physical line ends inside a two-octet character.
        EXPECT_NE(0xC3, static_cast<unsigned char>(strPhysical.back()));
        strUnfolded += bFirst ? strPhysical : strPhysical.substr(1);
        if (nEnd == std::string::npos)
            break;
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
    const std::string strText =
        "begin:vcard\n"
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
    const std::vector<SImportedContact> vRead = ReadVCards(strText, "t.vcf");
    ASSERT_EQ(1u, vRead.size());
    const CContactValues& c = vRead[0].values;
    EXPECT_EQ("one@example.org", c.Text(EField::Email1Address));
    EXPECT_EQ("three@example.org", c.Text(EField::Email3Address));
    EXPECT_EQ("Dr.", c.Text(EField::Title));
    EXPECT_EQ("+1 555 0100", c.Text(EField::BusinessFaxNumber));
    EXPECT_EQ("+1 555 0101", c.Text(EField::BusinessTelephoneNumber));
    EXPECT_EQ("+1 555 0102", c.Text(EField::HomeTelephoneNumber));
    EXPECT_EQ("PO Box 7, Flat 2, 1 Road", c.Text(EField::HomeAddressStreet));
    EXPECT_EQ("AB1", c.Text(EField::HomeAddressPostalCode));
    EXPECT_EQ(" Country", c.Text(EField::HomeAddressCountry));
    EXPECT_EQ("Lee Ltd", c.Text(EField::CompanyName));
    EXPECT_EQ(4, c.m_nBirthdayDay);
    EXPECT_EQ(7, c.m_nBirthdayMonth);
    EXPECT_EQ(1709647620.0, c.m_dLastModificationTime);
}

TEST(VCard, MalformedInputNamesFileAndLine)
{
    const struct { std::string strText; const char* pszError; } cases[] = {
        {Card("FN Ann\r\n"), "t.vcf:3: malformed line (no ':' after the property name)"},
        {"FN:Ann\r\n", "t.vcf:1: FN outside BEGIN:VCARD ... END:VCARD"},
        {"BEGIN:VCARD\r\nFN:Ann\r\n", "t.vcf:1: the card that starts here has no END:VCARD"},
        {"BEGIN:VCARD\r\nFN:Ann\r\nBEGIN:VCARD\r\n", "t.vcf:3: BEGIN:VCARD inside the card that starts at line 1"},
        {"BEGIN:VCARD\r\nVERSION:2.1\r\nEND:VCARD\r\n", "t.vcf:2: vCard version '2.1' is not supported (only 3.0)"},
        {Card("BDAY:soon\r\n"), "t.vcf:3: BDAY 'soon' is not a date like --0704 or 1980-07-04"},
        {Card("REV:2024-13-01T00:00:00Z\r\n"),
         "t.vcf:3: REV '2024-13-01T00:00:00Z' is not a UTC time like 2024-03-05T14:07:00Z"},
        {Card("FN:Ann\r\nN:Lee;\xC3\r\n"), "t.vcf:4: not valid UTF-8 text"},
        {" FN:Ann\r\n", "t.vcf:1: continued line with no line before it"},
        {Card("E MAIL:a@b\r\n"), "t.vcf:3: malformed property name 'E MAIL'"},
        // A fault in a folded line is reported where the line starts.
        {Card("NOTE:one\r\n two\r\nFN\r\n three\r\n"), "t.vcf:5: malformed line (no ':' after the property name)"},
    };
    for (const auto& c : cases)
    {
        try
        {
            ReadVCards(c.strText, "t.vcf");
            ADD_FAILURE() << "accepted: " << c.strText;
        }
        catch (const CClientError& e)
        {
            EXPECT_STREQ(c.pszError, e.what());
            EXPECT_EQ(k_nExitFailure, e.ExitCode());
        }
    }
}

TEST(VCard, EmptyFileHasNoContacts)
{
    EXPECT_TRUE(ReadVCards("", "t.vcf").empty());
    EXPECT_TRUE(ReadVCards("\xEF\xBB\xBF\r\n\r\n", "t.vcf").empty());
}

} // namespace
