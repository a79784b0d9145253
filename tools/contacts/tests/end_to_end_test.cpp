// contacts.exe as a user runs it: a child process against the registered
// server and the stand-in address book, seeded afresh for every test.
#include "child_process.h"
#include "Csv.h"

#include <gtest/gtest.h>

#include "StandInBook.h"
#include <wabtags.h>  // PR_GIVEN_NAME_A and the other property tags
#include "common/TestFiles.h"
#include "common/TestText.h"

#include <algorithm>

namespace {

using namespace wabstub;

// Returns a reference into entry, so the book that owns the entry must outlive the result. The
// property must hold a single string: std::get throws for a time or a string list. A property that
// is not there gives "(missing)", which lets a test tell it from one stored as an empty string.
const std::string& StoredText(const CEntryData& entry, uint32_t nTag)
{
    // Static because the function returns a reference, which must stay valid after the call.
    static const std::string strNone = "(missing)";
    const CProp* lpProp = entry.props.Find(nTag);
    return lpProp ? std::get<std::string>(lpProp->value) : strNone;
}

// Ann and Zoë in the personal address book, Bob in a second container, and a
// distribution list that is no contact.
CStandInBook SeedBook()
{
    // The numbers the tests pass to the client follow from this order: the personal container
    // comes first, so Ann is 1, Zoë 2 and Bob 3. A contact added later to the personal container
    // gets number 3 and moves Bob to 4.
    CStandInBook book;
    CContainerData& pab = book.AddContainer("Contacts", true);
    CContainerData& work = book.AddContainer("Work");
    // Ann is the entry with the most fields. Her prefix "Dr." is what the client calls Title,
    // while PR_TITLE_A is its JobTitle, and the second item of the address list becomes
    // Email2Address.
    book.AddMailUser(
        pab, {{PR_DISPLAY_NAME_A, std::string("Ann Lee")},
              {PR_GIVEN_NAME_A, std::string("Ann")},
              {PR_SURNAME_A, std::string("Lee")},
              {PR_DISPLAY_NAME_PREFIX_A, std::string("Dr.")},
              {PR_TITLE_A, std::string("Surgeon")},
              {PR_EMAIL_ADDRESS_A, std::string("ann@example.org")},
              {PR_CONTACT_EMAIL_ADDRESSES_A, CStrings{"ann@example.org", "a.lee@clinic.example"}},
              {PR_MOBILE_TELEPHONE_NUMBER_A, std::string("+44 7700 900123")},
              {PR_HOME_ADDRESS_STREET_A, std::string("14 Long Road")},
              {PR_HOME_ADDRESS_CITY_A, std::string("Leeds")},
              {PR_CREATION_TIME, Time("2021-01-04T05:06:07.0000000Z")},
              {PR_LAST_MODIFICATION_TIME, Time("2022-01-10T11:12:13.0000000Z")},
              {PR_BIRTHDAY, Time("1980-07-04T00:00:00.0000000Z")}});
    // Stored in the system's ANSI code page, while the client prints UTF-8, so her name checks the
    // conversion in both directions.
    book.AddMailUser(pab, {{PR_DISPLAY_NAME_A, Ansi(L"Zo\u00EB M\u00FCller")},
                           {PR_GIVEN_NAME_A, Ansi(L"Zo\u00EB")},
                           {PR_SURNAME_A, Ansi(L"M\u00FCller")},
                           {PR_EMAIL_ADDRESS_A, std::string("zoe@example.de")},
                           {PR_CONTACT_EMAIL_ADDRESSES_A, CStrings{"zoe@example.de"}}});
    // Bob has no e-mail address, which leaves a gap in the list table. The comma in his company
    // must be escaped in a vCard, and his middle name is absent from the stored display name, so a
    // composed name can be told from the stored one.
    book.AddMailUser(work, {{PR_DISPLAY_NAME_A, std::string("Bob Stone")},
                            {PR_GIVEN_NAME_A, std::string("Bob")},
                            {PR_SURNAME_A, std::string("Stone")},
                            {PR_MIDDLE_NAME_A, std::string("J")},
                            {PR_COMPANY_NAME_A, std::string("Stone & Sons, Ltd")},
                            {PR_BUSINESS_TELEPHONE_NUMBER_A, std::string("+1 555 0100")}});
    // Counted by Entries() but never numbered as a contact: the book has four entries and the
    // client sees three.
    book.AddDistList(work, {{PR_DISPLAY_NAME_A, std::string("Book club")}});
    return book;
}

// Fixture for all tests here. The test and the child processes share the address book only through
// the store file: a test writes it, runs the client, then reads the file back or exports it
// through the client.
class ContactsEndToEnd : public testing::Test
{
protected:
    // Runs once, before the first test, and nothing here undoes it. A test that unregisters the
    // server must therefore register it again before it ends.
    static void SetUpTestSuite()
    {
        // As a user would: the system's regsvr32 in this program's prefix.
        const CRunResult result = RunChild("regsvr32.exe", {"/s", WinPath(DOZA_SERVER_DLL)});
        ASSERT_EQ(0u, result.nExitCode) << result.strErr;
    }

    void SetUp() override
    {
        // Tests that need another book write over this same path and do not call UseStandIn again.
        m_strStore = NewStorePath();
        SeedBook().Write(m_strStore);
        UseStandIn(m_strStore);
    }

    // Runs after a failed ASSERT too. The results of the deletions are ignored, because some
    // registered files are never created, such as the one for the missing-file case.
    void TearDown() override
    {
        DeleteFileA(m_strStore.c_str());
        for (const std::string& strFile : m_vFiles) DeleteFileA(strFile.c_str());
    }

    // vArgs holds the arguments without the program name. Each call is a new process, so nothing
    // but the store carries over from one command to the next.
    static CRunResult Contacts(const std::vector<std::string>& vArgs,
                               const std::string& strStdin = std::string())
    {
        return RunChild(WinPath(DOZA_CONTACTS_EXE), vArgs, strStdin);
    }

    // A file in the temporary folder that the test removes again.
    std::string TempFile(const std::string& strName)
    {
        char szDir[MAX_PATH];
        GetTempPathA(MAX_PATH, szDir);
        // The process identifier keeps test programs that run at the same time apart. The path is
        // registered before the file exists, so TearDown removes it even when the test stops
        // early.
        m_vFiles.push_back(std::string(szDir) + "contacts-e2e-" +
                           std::to_string(GetCurrentProcessId()) + "-" + strName);
        // Removes what an earlier run may have left. The missing-file case relies on getting a
        // path where no file exists.
        DeleteFileA(m_vFiles.back().c_str());
        return m_vFiles.back();
    }

    // Replaces the whole store. The personal container stays, since imports add their new contacts
    // there.
    void UseEmptyBook()
    {
        CStandInBook book;
        book.AddContainer("Contacts", true);
        book.Write(m_strStore);
    }

    // The book as the server reads it, through the client's own CSV export.
    std::vector<CContactValues> ExportedBook()
    {
        // A failed export is reported with EXPECT because ASSERT returns without a value, which a
        // function with a result cannot do.
        const CRunResult result = Contacts({"export", "--format", "csv", "-"});
        EXPECT_EQ(0u, result.nExitCode) << result.strErr;
        std::vector<CContactValues> vContacts;
        for (const CImportedContact& c : ReadCsv(result.strOut, "export"))
            vContacts.push_back(c.values);
        // An import puts everything in one container, so the order of the book can differ from the
        // original's. Sorting by first name lets two books be compared by position, which needs
        // distinct first names. The seeded book comes out as Ann, Bob, Zoë, not in the client's
        // numbering Ann, Zoë, Bob.
        std::sort(vContacts.begin(), vContacts.end(),
                  [](const CContactValues& a, const CContactValues& b) {
                      return a.Text(CField::FirstName) < b.Text(CField::FirstName);
                  });
        return vContacts;
    }

    // Exports the current book and compares it by position, so vExpected must be in first-name
    // order, as ExportedBook returns it.
    void ExpectSameStoredContacts(const std::vector<CContactValues>& vExpected)
    {
        const std::vector<CContactValues> vActual = ExportedBook();
        // Guards the indexing below. It leaves only this helper; the calling test goes on.
        ASSERT_EQ(vExpected.size(), vActual.size());
        for (size_t i = 0; i < vExpected.size(); ++i)
            for (int f = 0; f < CONTACT_FIELDS; ++f) {
                // Fields that are not written back are skipped, as the book sets them itself. The
                // merge test, for one, expects a new contact for which it gives no EntryID.
                if (FieldInfo(FieldAt(f)).bWrittenBack) {
                    EXPECT_EQ(vExpected[i].Get(FieldAt(f)), vActual[i].Get(FieldAt(f)))
                        << vExpected[i].Name() << ": " << FieldInfo(FieldAt(f)).pszName;
                }
            }
    }

    // Path of the store file that the child processes use and the tests read back.
    std::string m_strStore;
    // Paths handed out by TempFile, deleted in TearDown.
    std::vector<std::string> m_vFiles;
};

TEST_F(ContactsEndToEnd, ListShowsATableOfAllContacts)
{
    const CRunResult result = Contacts({"list"});
    EXPECT_EQ(0u, result.nExitCode);
    EXPECT_EQ("", result.strErr);
    // Columns are padded by characters, not bytes: "Zoë Müller" has 10 characters in 12 bytes, and
    // two blanks still follow it. A row ends after its last filled column, so Zoë's has no
    // trailing blanks, while Bob's keeps the gap for his missing address. The phone shown is Ann's
    // mobile number but Bob's business number.
    EXPECT_EQ("#  Name        E-mail           Phone\n"
              "1  Ann Lee     ann@example.org  +44 7700 900123\n"
              "2  Zo\xC3\xAB M\xC3\xBCller  zoe@example.de\n"
              "3  Bob Stone                    +1 555 0100\n",
              result.strOut);
}

TEST_F(ContactsEndToEnd, ListCutsLongNamesAndSaysWhenEmpty)
{
    CStandInBook book;
    CContainerData& pab = book.AddContainer("Contacts", true);
    book.AddMailUser(pab, {{PR_DISPLAY_NAME_A,
                            std::string("Maximiliane Wilhelmina Theodora von Hohenzollern")}});
    book.Write(m_strStore);
    CRunResult result = Contacts({"list"});
    EXPECT_EQ(0u, result.nExitCode);
    // The name is cut to 30 characters: 29 of its own and the ellipsis, which is one character in
    // three UTF-8 bytes. Columns without any value are as wide as their headings.
    EXPECT_EQ("#  Name                            E-mail  Phone\n"
              "1  Maximiliane Wilhelmina Theodo\xE2\x80\xA6\n",
              result.strOut);

    // With no contacts a sentence replaces the table, heading included, and the exit code is still
    // 0.
    UseEmptyBook();
    result = Contacts({"list"});
    EXPECT_EQ(0u, result.nExitCode);
    EXPECT_EQ("The address book has no contacts.\n", result.strOut);
}

TEST_F(ContactsEndToEnd, ShowPrintsEveryField)
{
    const CRunResult result = Contacts({"show", "1"});
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    const std::string& strOut = result.strOut;
    // Finding the text at position 0 means that the output starts with it.
    EXPECT_EQ(0u,
              strOut.find(
                  "Contact 1 of 3\nFirstName                  Ann\nLastName                   Lee\n"
                  "DisplayName                Ann Lee\nTitle                      Dr.\n"))
        << strOut;
    // The leading line break ties each name to the start of a line. Times are printed without
    // their fraction and the birthday without its year. The last entry shows that an empty field
    // still gets its line, padding included.
    for (const char* psz :
         {"\nEmail1Address              ann@example.org\n",
          "\nEmail2Address              a.lee@clinic.example\n",
          "\nJobTitle                   Surgeon\n",
          "\nCreationTime               2021-01-04T05:06:07Z\n",
          "\nLastModificationTime       2022-01-10T11:12:13Z\n",
          "\nBirthday                   4 July\n", "\nBusinessAddressState       \n"})
        EXPECT_NE(std::string::npos, strOut.find(psz)) << psz << "\n" << strOut;
    EXPECT_EQ(31,
              std::count(strOut.begin(), strOut.end(), '\n'));  // title, 29 fields, the birthday
    // 28 is the length of the text searched for: the line break and the name padded to 27
    // characters. The sum is thus the position of the first digit.
    const size_t nEntryID = strOut.find("\nEntryID                    ") + 28;
    EXPECT_EQ(32u,
              strOut.find('\n', nEntryID) - nEntryID);  // the 16-byte identifier in hexadecimal
    EXPECT_EQ(std::string::npos, strOut.substr(nEntryID, 32).find_first_not_of("0123456789ABCDEF"));
}

TEST_F(ContactsEndToEnd, AddStoresANewContact)
{
    // Field names are matched without regard to case, and both "--Name value" and "--Name=value"
    // are accepted. The job title holds a blank, a comma and quotes, so it also checks that an
    // argument reaches the child unchanged.
    const CRunResult result =
        Contacts({"add", "--firstname", "Cara", "--LASTNAME", "Diaz", "--Email1Address",
                  "cara@example.org", "--JobTitle=Chief, \"Tea\""});
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    EXPECT_EQ("", result.strErr);
    EXPECT_EQ(0u, result.strOut.find("added contact ")) << result.strOut;
    EXPECT_NE(std::string::npos, result.strOut.find("Cara")) << result.strOut;

    // Read straight from the store and not through the client, so that an error the client made in
    // both writing and reading would still show.
    const CStandInBook book = CStandInBook::Read(m_strStore);
    // A new contact goes to the end of the personal container. The reference points into book,
    // which must stay alive while it is used.
    const CEntryData& added = book.Pab()->vEntries.back();
    EXPECT_EQ("Cara", StoredText(added, PR_GIVEN_NAME_A));
    EXPECT_EQ("Diaz", StoredText(added, PR_SURNAME_A));
    EXPECT_EQ("cara@example.org", StoredText(added, PR_EMAIL_ADDRESS_A));
    EXPECT_EQ("Chief, \"Tea\"", StoredText(added, PR_TITLE_A));
    // Entries() covers both containers: three seeded contacts, the new one and the distribution
    // list make 5, less the list 4.
    EXPECT_EQ(4u, book.Entries().size() - 1);  // and the distribution list
}

TEST_F(ContactsEndToEnd, SetChangesOnlyTheGivenFields)
{
    // "--JobTitle=" gives an empty value and so clears the field. The city is named in lower case
    // here but reported in the record's own spelling.
    const CRunResult result = Contacts({"set", "1", "--MobileTelephoneNumber", "+44 7700 900999",
                                        "--JobTitle=", "--homeaddresscity", "York"});
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    EXPECT_EQ("", result.strErr);
    EXPECT_EQ("updated contact 1: Ann Lee (MobileTelephoneNumber, JobTitle, HomeAddressCity)\n",
              result.strOut);

    const CStandInBook book = CStandInBook::Read(m_strStore);
    const CEntryData& ann = book.Pab()->vEntries.front();
    EXPECT_EQ("+44 7700 900999", StoredText(ann, PR_MOBILE_TELEPHONE_NUMBER_A));
    EXPECT_EQ("", StoredText(ann, PR_TITLE_A));  // an empty string, not a missing property
    EXPECT_EQ("York", StoredText(ann, PR_HOME_ADDRESS_CITY_A));
    // The street and the prefix were not named on the command line and must keep their seeded
    // values.
    EXPECT_EQ("14 Long Road", StoredText(ann, PR_HOME_ADDRESS_STREET_A));
    EXPECT_EQ("Dr.", StoredText(ann, PR_DISPLAY_NAME_PREFIX_A));
}

// The display name and the birthday are stored; a changed name composes the
// display name; a birthday no month has is refused at once.
TEST_F(ContactsEndToEnd, SetStoresTheDisplayNameAndTheBirthday)
{
    // A display name given by itself is stored as it stands and is not composed again from first
    // and last name.
    CRunResult result = Contacts({"set", "2", "--DisplayName", "Z. M."});
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    EXPECT_EQ("", result.strErr);
    EXPECT_EQ("updated contact 2: Z. M. (DisplayName)\n", result.strOut);

    // Only the first name is given, so the display name is composed from "Annabel" and the stored
    // "Lee". 29 February fits because the stored year, 1980, is a leap year.
    result = Contacts(
        {"set", "1", "--FirstName", "Annabel", "--BirthdayDay", "29", "--BirthdayMonth", "2"});
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    EXPECT_EQ("", result.strErr);
    EXPECT_EQ("updated contact 1: Annabel Lee (FirstName, BirthdayDay, BirthdayMonth)\n",
              result.strOut);
    CStandInBook book = CStandInBook::Read(m_strStore);
    EXPECT_EQ("Z. M.", StoredText(book.Pab()->vEntries[1], PR_DISPLAY_NAME_A));
    const CEntryData& ann = book.Pab()->vEntries[0];
    EXPECT_EQ("Annabel Lee", StoredText(ann, PR_DISPLAY_NAME_A));
    // The stored year is kept.
    EXPECT_EQ(CPropValue(Time("1980-02-29T00:00:00.0000000Z")), ann.props.Find(PR_BIRTHDAY)->value);

    // Both values are whole numbers outside the range, unlike "4th" in the bad-input test, which
    // is no number at all. "-1" also shows that a value may start with a dash without being taken
    // for an option.
    for (const char* pszValue : {"45", "-1"}) {
        result = Contacts({"set", "1", "--BirthdayDay", pszValue});
        EXPECT_EQ(2u, result.nExitCode);
        EXPECT_EQ(std::string("error: set: --BirthdayDay: ") + pszValue +
                      " is not a day (1 to 31, 0 for none)\n",
                  result.strErr);
    }
    result = Contacts({"add", "--FirstName", "Kim", "--BirthdayMonth", "13"});
    EXPECT_EQ(2u, result.nExitCode);
    EXPECT_EQ("error: add: --BirthdayMonth: 13 is not a month (1 to 12, 0 for none)\n",
              result.strErr);
    // book was read before the refused commands, so equal counts mean that Kim was not added.
    EXPECT_EQ(CStandInBook::Read(m_strStore).Entries().size(), book.Entries().size());
}

TEST_F(ContactsEndToEnd, DeleteRemovesTheContact)
{
    const CRunResult result = Contacts({"delete", "2"});
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    // The message names the contact although it is gone from the book by the time the command
    // ends.
    EXPECT_EQ("deleted contact 2: Zo\xC3\xAB M\xC3\xBCller\n", result.strOut);
    const CStandInBook book = CStandInBook::Read(m_strStore);
    // Bob is in the other container and does not count here. The check also guards the index
    // below.
    ASSERT_EQ(1u, book.Pab()->vEntries.size());
    EXPECT_EQ("Ann", StoredText(book.Pab()->vEntries[0], PR_GIVEN_NAME_A));
    // The heading at position 0 shows that the book can still be listed after the deletion and is
    // not reported as empty.
    EXPECT_EQ(0u, Contacts({"list"}).strOut.find("#  Name"));
}

TEST_F(ContactsEndToEnd, ExportWritesVCardToStandardOutput)
{
    // Without options the format is vCard and the target is standard output.
    const CRunResult result = Contacts({"export"});
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    EXPECT_EQ(0u, result.strOut.find("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:"));
    // N holds last name, first name, middle names, prefix and suffix, separated by semicolons. The
    // line break in front keeps the search from matching the end of an FN line.
    EXPECT_NE(std::string::npos, result.strOut.find("\r\nN:M\xC3\xBCller;Zo\xC3\xAB;;;\r\n"));
    EXPECT_NE(std::string::npos, result.strOut.find("\r\nORG:Stone & Sons\\, Ltd\r\n"));
    // Counts the cards by their END lines. Moving on by one character after a match is enough,
    // since the searched text cannot overlap itself.
    EXPECT_EQ(3, [&] {
        int n = 0;
        for (size_t p = 0; (p = result.strOut.find("END:VCARD\r\n", p)) != std::string::npos; ++p)
            ++n;
        return n;
    }());
}

TEST_F(ContactsEndToEnd, ExportAndImportIntoAnEmptyBookKeepTheStoredFields)
{
    // Taken from the seeded book before the loop replaces it, and already in the order that the
    // comparison needs.
    const std::vector<CContactValues> vOriginal = ExportedBook();
    const struct
    {
        const char* pszFile;
        const char* pszFormat;
        const char* pszExported;
        const char* pszImported;
        bool bDisplayNameAndBirthday;  // the format has them
    } cases[] = {
        {"book.vcf", "vcard", "vCard 3.0", "vCard", true},
        {"book.csv", "csv", "CSV", "CSV", true},
        {"outlook.csv", "outlook-csv", "CSV with Outlook's columns", "CSV", false},
    };
    for (const auto& c : cases) {
        const std::string strFile = TempFile(c.pszFile);
        // The previous case left its imported contacts in the store, so each case starts from the
        // seeded book again.
        SeedBook().Write(m_strStore);
        CRunResult result = Contacts({"export", "--format", c.pszFormat, strFile});
        ASSERT_EQ(0u, result.nExitCode) << result.strErr;
        EXPECT_EQ("exported 3 contacts to " + strFile + " (" + c.pszExported + ")\n",
                  result.strOut);

        UseEmptyBook();
        // No format is given: it follows from the file name. Outlook's columns are recognized by
        // the CSV reader, which is why that case is exported under one description and imported as
        // plain "CSV".
        result = Contacts({"import", strFile});
        ASSERT_EQ(0u, result.nExitCode) << result.strErr;
        EXPECT_EQ("imported 3 contacts from " + strFile + " (" + c.pszImported +
                      "): 3 added as contacts 1-3, 0 updated\n",
                  result.strOut)
            << c.pszFormat;
        // Without them the book composes the display name from the names.
        std::vector<CContactValues> vExpected = vOriginal;
        // Adjusts the expectation for the format that carries neither value. Bob was seeded as
        // "Bob Stone", but his first, middle and last names compose to "Bob J Stone"; Ann and Zoë
        // have no middle name and keep theirs. Ann's birthday becomes 0 and 0, meaning none.
        for (CContactValues& v : vExpected)
            if (!c.bDisplayNameAndBirthday) {
                std::string strName;
                for (CField eField : {CField::FirstName, CField::MiddleName, CField::LastName})
                    if (!v.Text(eField).empty())
                        strName += (strName.empty() ? "" : " ") + v.Text(eField);
                v.Text(CField::DisplayName) = strName;
                v.m_nBirthdayDay = v.m_nBirthdayMonth = 0;
            }
        ExpectSameStoredContacts(vExpected);
    }
}

// The lines the address book sets itself on an import: the identifier and the times.
std::string WithoutBookLines(const std::string& strVcf)
{
    std::string out;
    for (size_t nPos = 0; nPos < strVcf.size();) {
        // The end includes the CR LF, so it is also where the next line starts. The search result
        // is used unchecked: every line, the last one too, must end in CR LF.
        const size_t nEnd = strVcf.find("\r\n", nPos) + 2;
        const std::string strLine = strVcf.substr(nPos, nEnd - nPos);
        // compare looks at no more than the line's own length, so a line shorter than the prefix
        // counts as different and is kept.
        if (strLine.compare(0, 4, "UID:") != 0 && strLine.compare(0, 4, "REV:") != 0 &&
            strLine.compare(0, 10, "X-CREATED:") != 0)
            out += strLine;
        nPos = nEnd;
    }
    return out;
}

TEST_F(ContactsEndToEnd, ContactsWithoutNamesKeepTheirCardThroughExportAndImport)
{
    // None of the three has a display name or any other name. A vCard 3.0 needs an FN line, so the
    // export fills it from the company, the city or the phone number.
    CStandInBook book;
    CContainerData& pab = book.AddContainer("Contacts", true);
    book.AddMailUser(pab, {{PR_COMPANY_NAME_A, std::string("Acme Tools")}});
    book.AddMailUser(pab, {{PR_HOME_ADDRESS_CITY_A, std::string("Leeds")}});
    book.AddMailUser(pab, {{PR_BUSINESS_TELEPHONE_NUMBER_A, std::string("+1 555 0100")}});
    book.Write(m_strStore);
    const CRunResult first = Contacts({"export", "--format", "vcard"});
    ASSERT_EQ(0u, first.nExitCode) << first.strErr;
    for (const char* pszFn :
         {"\r\nFN:Acme Tools\r\n", "\r\nFN:Leeds\r\n", "\r\nFN:+1 555 0100\r\n"})
        EXPECT_NE(std::string::npos, first.strOut.find(pszFn)) << pszFn;

    UseEmptyBook();
    // Standard input has no file name to tell the format from, so the format is given.
    const CRunResult imported = Contacts({"import", "--format", "vcard", "-"}, first.strOut);
    ASSERT_EQ(0u, imported.nExitCode) << imported.strErr;
    const CRunResult second = Contacts({"export", "--format", "vcard"});
    ASSERT_EQ(0u, second.nExitCode) << second.strErr;
    // If the import took the filled-in FN for a person's name, the second export could differ from
    // the first. The comparison also needs the cards to keep their order.
    EXPECT_EQ(WithoutBookLines(first.strOut), WithoutBookLines(second.strOut));
}

TEST_F(ContactsEndToEnd, DemoBookSurvivesARoundTripInBothFormats)
{
    // Long values, accents, line breaks, three e-mail addresses, two containers.
    ASSERT_TRUE(CopyFileA(WinPath(DOZA_SAMPLE_BOOK).c_str(), m_strStore.c_str(), FALSE));
    const std::vector<CContactValues> vOriginal = ExportedBook();
    ASSERT_EQ(32u, vOriginal.size());
    // The store is not reset between rounds: the CSV round exports what the vCard round imported.
    // A value lost in the first round therefore stays lost in the second.
    for (const char* pszFormat : {"vcard", "csv"}) {
        const CRunResult exported = Contacts({"export", "--format", pszFormat});
        ASSERT_EQ(0u, exported.nExitCode) << exported.strErr;
        UseEmptyBook();
        const CRunResult imported =
            Contacts({"import", "--format", pszFormat, "-"}, exported.strOut);
        ASSERT_EQ(0u, imported.nExitCode) << imported.strErr;
        ExpectSameStoredContacts(vOriginal);
    }
}

TEST_F(ContactsEndToEnd, ImportMergesByEntryID)
{
    const std::vector<CContactValues> vBefore = ExportedBook();  // Ann, Bob, Zoë
    const std::string strAnnID = vBefore[0].Text(CField::EntryID);
    // The first row carries Ann's identifier and updates her. The second has an empty one and
    // becomes a new contact. The columns are not in the record's order, so they must be found by
    // their headings.
    const std::string strCsv =
        "EntryID,JobTitle,FirstName\r\n" + strAnnID + ",Consultant,Ann\r\n,Typist,Dee\r\n";
    const CRunResult result = Contacts({"import", "--format", "csv", "-"}, strCsv);
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    // Dee is added after Ann and Zoë in the personal container and so becomes contact 3, ahead of
    // Bob.
    EXPECT_EQ("imported 2 contacts from standard input (CSV): 1 added as contact 3, 1 updated "
              "(matched in the book)\n",
              result.strOut);

    std::vector<CContactValues> vExpected = vBefore;
    vExpected[0].Text(CField::JobTitle) = "Consultant";  // the fields the file leaves out stay
    CContactValues dee;
    dee.Text(CField::FirstName) = "Dee";
    dee.Text(CField::DisplayName) = "Dee";  // composed from the names
    dee.Text(CField::JobTitle) = "Typist";
    // Position 2 lies between Bob and Zoë, which keeps the list in first-name order for the
    // comparison.
    vExpected.insert(vExpected.begin() + 2, dee);
    ExpectSameStoredContacts(vExpected);
}

TEST_F(ContactsEndToEnd, ImportOfOtherProgramsFilesSaysWhatWasNotStored)
{
    // A 2.1 card and two 4.0 cards with the same UID, one with only FN; CR CR LF line ends.
    const std::string strVcf = TempFile("phone.vcf");
    // The first card has one e-mail address more than the record has fields, two mobile numbers
    // and a pager number. The other two share a UID but are different people, so the UID must not
    // merge them. The REV value is not a well-formed date and must cause neither an error nor a
    // warning.
    WriteBytes(
        strVcf,
        "BEGIN:VCARD\r\r\nVERSION:2.1\r\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Sch=C3=B6n;"
        "Ida\r\r\n"
        "TEL;CELL:+49 170 1\r\r\nTEL;CELL:+49 170 2\r\r\nTEL;PAGER:+49 170 3\r\r\n"
        "EMAIL:1@example.de\r\r\nEMAIL:2@example.de\r\r\nEMAIL:3@example.de\r\r\nEMAIL:4@example."
        "de\r\r\n"
        "END:VCARD\r\r\n"
        "BEGIN:VCARD\r\r\nVERSION:4.0\r\r\nUID:urn:uuid:dup\r\r\nFN:Cy Twin\r\r\nBDAY:--0101\r\r\n"
        "REV:2014722T222710Z\r\r\nNOTE:first\r\r\nEND:VCARD\r\r\n"
        "BEGIN:VCARD\r\r\nVERSION:4.0\r\r\nUID:urn:uuid:dup\r\r\nN:Twin;Di;;;\r\r\nFN:Di Twin\r\r\n"
        "TEL;VALUE=uri;TYPE=work:tel:+1-555-0100;ext=7\r\r\nEND:VCARD\r\r\n");
    CRunResult result = Contacts({"import", strVcf});
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    EXPECT_EQ("", result.strErr);
    // The counts follow from the cards: the fourth address, the second mobile number, the pager
    // number and the one NOTE. All of this is reported on standard output with exit code 0.
    EXPECT_EQ("imported 3 contacts from " + strVcf +
                  " (vCard): 3 added as contacts 3-5, 0 updated\n"  // before Bob's container
                  "not stored: 1 e-mail address beyond the third; 1 second number of the same "
                  "kind; 1 phone number "
                  "with no field (pager, car, other, ...); 1 other value "
                  "with no field (NOTE 1)\n",
              result.strOut);
    CStandInBook book = CStandInBook::Read(m_strStore);
    ASSERT_EQ(5u, book.Pab()->vEntries.size());
    const CEntryData& ida = book.Pab()->vEntries[2];
    // The quoted-printable bytes C3 B6 are UTF-8 for ö and end up in the system's code page.
    EXPECT_EQ(Ansi(L"Sch\u00F6n"), StoredText(ida, PR_SURNAME_A));
    EXPECT_EQ("+49 170 1", StoredText(ida, PR_MOBILE_TELEPHONE_NUMBER_A));
    // This card has only FN "Cy Twin", which is split into first and last name.
    EXPECT_EQ("Cy", StoredText(book.Pab()->vEntries[3], PR_GIVEN_NAME_A));
    EXPECT_EQ("Twin", StoredText(book.Pab()->vEntries[3], PR_SURNAME_A));
    EXPECT_EQ("Di", StoredText(book.Pab()->vEntries[4], PR_GIVEN_NAME_A));
    // The tel: scheme is dropped and the ext parameter becomes readable text after the number.
    EXPECT_EQ("+1-555-0100 ext. 7",
              StoredText(book.Pab()->vEntries[4], PR_BUSINESS_TELEPHONE_NUMBER_A));

    // Outlook's CSV, semicolon-separated, in Windows-1252, with a column the record has no field
    // for.
    UseEmptyBook();
    // The byte EB followed by a semicolon is not valid UTF-8, so the text must be read as
    // Windows-1252. The separator has to be found from the content too, as no option names it.
    result = Contacts(
        {"import", "--format", "csv", "-"},
        "First Name;Last Name;E-mail Address;Notes\r\nZo\xEB;M\xFCller;zoe@example.de;tea\r\n");
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    EXPECT_EQ("warning: standard input: columns with no field in the record are skipped: Notes\n",
              result.strErr);
    EXPECT_EQ("imported 1 contact from standard input (CSV): 1 added as contact 1, 0 updated\n"
              "not stored: 1 other value with no field (Notes 1)\n",
              result.strOut);
    book = CStandInBook::Read(m_strStore);
    ASSERT_EQ(1u, book.Pab()->vEntries.size());
    EXPECT_EQ(Ansi(L"M\u00FCller"), StoredText(book.Pab()->vEntries[0], PR_SURNAME_A));
    EXPECT_EQ("zoe@example.de", StoredText(book.Pab()->vEntries[0], PR_EMAIL_ADDRESS_A));
}

TEST_F(ContactsEndToEnd, RepeatedImportUpdatesInsteadOfAddingTwice)
{
    // Ann matches the book by name and first e-mail address; Dee is new.
    const std::string strVcf = TempFile("again.vcf");
    // The cards have no UID, so only name and address can match them. The new title makes the
    // update of Ann visible.
    WriteBytes(strVcf, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nEMAIL:ann@example."
                       "org\r\nTITLE:Consultant\r\n"
                       "END:VCARD\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nN:Ray;Dee;;;\r\nEMAIL:dee@"
                       "example.org\r\nEND:VCARD\r\n");
    CRunResult result = Contacts({"import", strVcf});
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    EXPECT_EQ("imported 2 contacts from " + strVcf +
                  " (vCard): 1 added as contact 3, 1 updated (matched in the book)\n",
              result.strOut);
    const std::vector<CContactValues> vOnce = ExportedBook();
    ASSERT_EQ(4u, vOnce.size());
    EXPECT_EQ("Consultant", vOnce[0].Text(CField::JobTitle));

    // Dee is in the book by now, so both cards match and nothing is added. Progress goes to
    // standard error, which leaves the summary on standard output as it was.
    result = Contacts({"import", "--progress", strVcf});
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    EXPECT_EQ("imported 2 contacts from " + strVcf +
                  " (vCard): 0 added, 2 updated (matched in the book)\n",
              result.strOut);
    // Four contacts are read, the three seeded ones and Dee, but only the two from the file are
    // handed over.
    EXPECT_NE(std::string::npos, result.strErr.find("reading the address book: 4 of 4\n"))
        << result.strErr;
    EXPECT_NE(std::string::npos, result.strErr.find("handing contacts to the server: 2 of 2\n"))
        << result.strErr;
    ExpectSameStoredContacts(vOnce);
}

TEST_F(ContactsEndToEnd, RepeatedImportMatchesNamesThatDifferOnlyInNonAsciiCase)
{
    // The book holds "Zoë Müller"; the card writes her in capitals.
    const std::string strVcf = TempFile("capitals.vcf");
    // The bytes C3 9C and C3 8B are Ü and Ë, which folding only the letters A to Z would leave
    // different from ü and ë. The e-mail address differs in case as well.
    WriteBytes(strVcf, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xC3\x9CLLER;ZO\xC3\x8B;;;\r\n"
                       "EMAIL:ZOE@EXAMPLE.DE\r\nTITLE:Editor\r\nEND:VCARD\r\n");
    const CRunResult result = Contacts({"import", strVcf});
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    EXPECT_EQ("imported 1 contact from " + strVcf +
                  " (vCard): 0 added, 1 updated (matched in the book)\n",
              result.strOut);
    const std::vector<CContactValues> vBook = ExportedBook();
    ASSERT_EQ(3u, vBook.size());
    // Index 2 is Zoë by first-name order, whether or not the import changed the case of her name.
    EXPECT_EQ("Editor", vBook[2].Text(CField::JobTitle)) << vBook[2].Name();
}

TEST_F(ContactsEndToEnd, TextOutsideTheCodePageIsRefusedUnlessAccepted)
{
    const std::string strVcf = TempFile("cyrillic.vcf");
    WriteBytes(
        strVcf,
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nEMAIL:ann@example.org\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2;Ivan;;;"
        "\r\nEND:VCARD\r\n");
    // The messages name the system's code page, so the expected text is built from the one in use
    // and not from a fixed number.
    const std::string strCodePage = std::to_string(GetACP());
    const auto tail = [&](const char* pszStored) {
        return ", which the address book cannot store in this system's code page (" + strCodePage +
               "); nothing was changed (--accept-replacement stores it as '" + pszStored + "')\n";
    };
    const struct
    {
        std::vector<std::string> vArgs;
        std::string strErr;
    } cases[] = {
        {{"add", "--FirstName", "\xD0\x98van"},
         "error: add: contact '\xD0\x98van': FirstName holds '\xD0\x98' (U+0418)" + tail("?")},
        // The code page's look-alike, where it has one.
        {{"set", "2", "--JobTitle", "\xC5\x81ucja"},
         "error: set: contact 2: JobTitle holds '\xC5\x81' (U+0141)" + tail("L")},
        {{"import", strVcf},
         "error: new contact 'Ivan \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2' (line 6): "
         "LastName holds '\xD0\x9F' (U+041F)" +
             tail("?")},
    };
    // Comparing the bytes of the store catches any write, even one that leaves the contacts
    // looking the same.
    const std::string strBefore = FileBytes(m_strStore);
    for (const auto& c : cases) {
        const CRunResult result = Contacts(c.vArgs);
        EXPECT_EQ(1u, result.nExitCode) << c.vArgs[0];
        EXPECT_EQ(c.strErr, result.strErr);
        EXPECT_EQ("", result.strOut);
        EXPECT_EQ(strBefore, FileBytes(m_strStore)) << c.vArgs[0];
    }

    CRunResult result = Contacts({"import", "--accept-replacement", strVcf});
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    // The last line counts values, not characters: the surname has six letters that are replaced
    // but counts once.
    EXPECT_EQ("imported 2 contacts from " + strVcf +
                  " (vCard): 1 added as contact 3, 1 updated (matched in the book)\n"
                  "not stored: 1 value with characters stored as look-alikes or '?'\n",
              result.strOut);
    const CStandInBook book = CStandInBook::Read(m_strStore);
    EXPECT_EQ("??????", StoredText(book.Pab()->vEntries.back(), PR_SURNAME_A));
    // Again: Ivan matches the contact stored with '?', as Ann matches hers.
    result = Contacts({"import", "--accept-replacement", strVcf});
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    EXPECT_EQ("imported 2 contacts from " + strVcf +
                  " (vCard): 0 added, 2 updated (matched in the book)\n"
                  "not stored: 1 value with characters stored as look-alikes or '?'\n",
              result.strOut);
    // Ann, Zoë and one Ivan. A match against the original Cyrillic name would miss the stored
    // question marks and add him again.
    EXPECT_EQ(3u, CStandInBook::Read(m_strStore).Pab()->vEntries.size());
}

TEST_F(ContactsEndToEnd, ServerFailuresShowDescriptionAndSource)
{
    const std::string strBefore = FileBytes(m_strStore);
    // Number 4 is one past the last contact. The book does have a fourth entry, the distribution
    // list, so this also shows that it cannot be reached by number.
    for (const char* pszCommand : {"show", "set", "delete"}) {
        std::vector<std::string> vArgs = {pszCommand, "4"};
        // Without a field the command would be refused for its arguments before the server is
        // asked.
        if (std::string(pszCommand) == "set") vArgs.push_back("--FirstName=X");
        const CRunResult result = Contacts(vArgs);
        EXPECT_EQ(1u, result.nExitCode);
        EXPECT_EQ("error: DOZA_ZOZuz :: Subscript out of range (source DOZA_ZOZuz.GetItem, HRESULT "
                  "0x80004005)\n",
                  result.strErr)
            << pszCommand;
        EXPECT_EQ("", result.strOut);
    }
    EXPECT_EQ(strBefore, FileBytes(m_strStore));
}

TEST_F(ContactsEndToEnd, BadInputIsOneLineAndChangesNothing)
{
    const std::string strBadVcf = TempFile("bad.vcf");
    WriteBytes(strBadVcf, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Fine\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN "
                          "Broken\r\nEND:VCARD\r\n");
    const std::string strBadCsv = TempFile("bad.csv");
    WriteBytes(strBadCsv,
               "FirstName,Email1Address\r\nEve,eve@example.org\r\nMal,\"mal@example.org\r\n");
    // A byte that is not UTF-8 in the quoted input: printed as \xE9, never thrown again.
    const std::string strBadByte = TempFile("badbyte.vcf");
    WriteBytes(strBadByte, "BEGIN:VCARD\r\nVERSION:3.0\r\n\xE9:\r\nEND:VCARD\r\n");
    const std::string strMissing = TempFile("missing.vcf");
    const std::string strText = TempFile("book.txt");

    // Exit code 2 stands for a command line that makes no sense and 1 for a well-formed command
    // that fails on its data. The two odd contact arguments show the line between them: 32
    // hexadecimal digits are looked up as an EntryID and not found, while "first" is neither a
    // number nor an identifier. An empty strErr means that the text is not compared.
    const struct
    {
        std::vector<std::string> vArgs;
        unsigned long nExit;
        std::string strErr;
    } cases[] = {
        {{"frobnicate"}, 2, "error: unknown command 'frobnicate' (see contacts --help)\n"},
        {{}, 2, ""},  // the usage text
        {{"set", "1", "--Frist", "Ann"},
         2,
         "error: set: unknown field --Frist (contacts set --help lists the fields)\n"},
        {{"add", "--FirstName"},
         2,
         "error: option --FirstName needs a value (write --FirstName= for an empty one)\n"},
        {{"add", "--FirstName", "A", "--firstname", "B"},
         2,
         "error: add: --firstname is given twice\n"},
        {{"add"}, 2, "error: add: give at least one field, such as --FirstName Ann\n"},
        {{"set", "1", "--BirthdayDay", "4th"},
         2,
         "error: set: --BirthdayDay: '4th' is not a whole number\n"},
        {{"show"}, 2, "error: show: usage: contacts show N|ENTRYID\n"},
        {{"set", "00000000575342310600000063000000", "--JobTitle", "Boss"},
         1,
         "error: set: no contact has the EntryID 00000000575342310600000063000000 (see "
         "contacts show N)\n"},
        {{"show", "first"},
         2,
         "error: show: 'first' is not a contact number (see contacts list)\n"},
        {{"delete", "1", "2"}, 2, "error: delete: usage: contacts delete N|ENTRYID\n"},
        {{"list", "--all=yes"},
         2,
         "error: list: unknown option --all (see contacts list --help)\n"},
        {{"export", "--format", "xml"},
         2,
         "error: export: unknown format 'xml' (vcard, csv or outlook-csv)\n"},
        {{"export", strText},
         2,
         "error: export: cannot tell the format of '" + strText +
             "' from its name; add --format vcard or --format csv\n"},
        {{"import", strBadVcf},
         1,
         "error: " + strBadVcf + ":6: malformed line (no ':' after the property name)\n"},
        {{"import", strBadCsv}, 1, "error: " + strBadCsv + ":3: quoted field is not closed\n"},
        {{"import", strBadByte},
         1,
         "error: " + strBadByte + ":3: malformed property name '\\xE9'\n"},
        {{"import", "--format", "vcard", "-"},
         1,
         "error: standard input:1: FN outside BEGIN:VCARD ... END:VCARD\n"},
    };
    const std::string strBefore = FileBytes(m_strStore);
    for (const auto& c : cases) {
        // Every case gets the same standard input, but it matters only for the last one, which
        // reads it as a vCard that lacks its BEGIN line.
        const CRunResult result = Contacts(c.vArgs, "FN:stdin\r\n");
        // Label for failure messages, made of the first two arguments at most; the check on the
        // size keeps the index valid for a single argument.
        const std::string strArgs =
            c.vArgs.empty() ? "(none)" : c.vArgs[0] + " " + (c.vArgs.size() > 1 ? c.vArgs[1] : "");
        EXPECT_EQ(c.nExit, result.nExitCode) << strArgs;
        if (!c.strErr.empty()) {
            EXPECT_EQ(c.strErr, result.strErr) << strArgs;
        }
        EXPECT_EQ("", result.strOut) << strArgs;
        EXPECT_EQ(strBefore, FileBytes(m_strStore)) << strArgs;
    }

    // Checked apart from the table because only the start of the message is compared; the reason
    // after the colon is left open.
    const CRunResult missing = Contacts({"import", strMissing});
    EXPECT_EQ(1u, missing.nExitCode);
    EXPECT_EQ(0u, missing.strErr.find("error: cannot read '" + strMissing + "': "))
        << missing.strErr;
    EXPECT_EQ(1, std::count(missing.strErr.begin(), missing.strErr.end(), '\n'));
}

TEST_F(ContactsEndToEnd, HelpForTheToolAndEachCommand)
{
    CRunResult result = Contacts({"--help"});
    EXPECT_EQ(0u, result.nExitCode);
    EXPECT_EQ(0u, result.strOut.find("usage: contacts <command> [options]\n"));
    for (const char* pszCommand : {"list", "show", "add", "set", "delete", "export", "import"}) {
        result = Contacts({pszCommand, "--help"});
        EXPECT_EQ(0u, result.nExitCode) << pszCommand;
        EXPECT_EQ(0u, result.strOut.find(std::string("usage: contacts ") + pszCommand))
            << result.strOut;
    }
    // Without arguments the same usage text appears, but on standard error and with exit code 2,
    // since it was not asked for.
    result = Contacts({});
    EXPECT_EQ(2u, result.nExitCode);
    EXPECT_EQ(0u, result.strErr.find("usage: contacts <command> [options]\n"));

    // The field list is made from the record's: it names every field.
    result = Contacts({"set", "--help"});
    for (int i = 0; i < CONTACT_FIELDS; ++i) {
        // The blank in front and the blank or line break behind make the match a whole word.
        // Otherwise "Title" would be found inside "JobTitle" even if its own entry were absent.
        const std::string strName = std::string(" ") + FieldInfo(FieldAt(i)).pszName;
        const size_t nAt = result.strOut.find(strName + " ");
        const size_t nAtEnd = result.strOut.find(strName + "\n");
        EXPECT_TRUE(nAt != std::string::npos || nAtEnd != std::string::npos) << strName;
    }
}

// The C++ example of the README, as built from it: whole names, not their
// first letters (a wide format's %s is a narrow string with MinGW).
TEST_F(ContactsEndToEnd, ReadmeCppExampleListsTheBook)
{
    const CRunResult result = RunChild(WinPath(DOZA_README_EXAMPLE_EXE), {});
    EXPECT_EQ(0u, result.nExitCode);
    // Unlike the client's UTF-8 output, each accented letter is a single byte here. Bob has no
    // address, which leaves the brackets empty.
    EXPECT_EQ("1 Ann Lee <ann@example.org>\r\n"
              "2 Zo\xEB M\xFCller <zoe@example.de>\r\n"
              "3 Bob Stone <>\r\n",
              result.strOut);  // wprintf's text mode, in the C runtime's default locale
}

TEST_F(ContactsEndToEnd, UnregisteredServerIsNamed)
{
    // The server is registered again before the result is checked, so a failed check here cannot
    // leave the tests that follow without a server.
    ASSERT_EQ(0u, RunChild("regsvr32.exe", {"/s", "/u", WinPath(DOZA_SERVER_DLL)}).nExitCode);
    const CRunResult result = Contacts({"list"});
    ASSERT_EQ(0u, RunChild("regsvr32.exe", {"/s", WinPath(DOZA_SERVER_DLL)}).nExitCode);
    EXPECT_EQ(1u, result.nExitCode);
    EXPECT_EQ("error: the class DOZA_ZOZuz is not registered (HRESULT 0x80040154); register "
              "DOZA_ZOZuz.dll with "
              "regsvr32 first\n",
              result.strErr);
}

}  // namespace
