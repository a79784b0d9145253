// contacts sync FOLDER as a user runs it: contacts.exe as a child process
// against the registered server, the stand-in book and a folder of cards that
// the test edits by hand, as any other program would.
#include "child_process.h"
#include "Csv.h"

#include <gtest/gtest.h>

#include "StandInBook.h"
#include "common/SyncBook.h"
#include "common/TestFiles.h"

#include <shlobj.h>

#include <cstring>
#include <map>

namespace {

using namespace wabstub;

// A file's bytes and its modification time: what "touched nothing" compares.
struct CFileSnapshot
{
    std::string strBytes;
    // The last write time as one 64-bit number. Comparing it as well as the bytes shows a file
    // that was rewritten with the same content, which "nothing to do" rules out.
    unsigned long long nTime = 0;
    bool operator==(const CFileSnapshot& o) const
    {
        return strBytes == o.strBytes && nTime == o.nTime;
    }
};

// The tests play the other program: they edit cards in the folder, change the book through
// contacts.exe, run Sync and then compare both sides. Book and IndexOf read the book through an
// export, Folder and CardWith read the cards from disk.
class ContactsSync : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const CRunResult result = RunChild("regsvr32.exe", {"/s", WinPath(DOZA_SERVER_DLL)});
        ASSERT_EQ(0u, result.nExitCode) << result.strErr;
    }

    // Ann and Bob in the book; the folder is new.
    void SetUp() override
    {
        m_strStore = UseAnnAndBob();
        // Only the name is set. The folder itself is made by the test or by the first sync, and
        // the dry run test relies on its absence.
        m_strFolder = m_strStore + ".cards";
    }

    void TearDown() override
    {
        // RemoveDirectoryA removes only an empty folder, so the files go first. Folder() returns a
        // finished list, so deleting files does not disturb the loop, and the list is empty if the
        // folder was never made.
        for (const auto& [strName, snapshot] : Folder()) DeleteFileA(Path(strName).c_str());
        RemoveDirectoryA(m_strFolder.c_str());
        DeleteFileA(m_strStore.c_str());
    }

    static CRunResult Contacts(const std::vector<std::string>& vArgs)
    {
        return RunChild(WinPath(DOZA_CONTACTS_EXE), vArgs);
    }

    CRunResult Sync(std::vector<std::string> vOptions = {})
    {
        // Puts the command and folder before the options, so Sync({"--dry-run"}) runs "sync FOLDER
        // --dry-run".
        vOptions.insert(vOptions.begin(), {"sync", m_strFolder});
        return Contacts(vOptions);
    }

    std::string Path(const std::string& strName) const { return m_strFolder + "\\" + strName; }

    std::map<std::string, CFileSnapshot> Folder() const
    {
        std::map<std::string, CFileSnapshot> files;
        WIN32_FIND_DATAA data;
        const HANDLE hFind = FindFirstFileA((m_strFolder + "\\*").c_str(), &data);
        // A folder that does not exist gives an empty map, just like one without files. Tests that
        // need to know the difference ask GetFileAttributesA.
        if (hFind == INVALID_HANDLE_VALUE) return files;
        do {
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            // The high half is widened to 64 bits before the shift, since shifting a 32-bit value
            // by 32 is undefined in C++.
            files[data.cFileName] = {
                FileBytes(Path(data.cFileName)),
                (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                    data.ftLastWriteTime.dwLowDateTime};
        } while (FindNextFileA(hFind, &data));
        FindClose(hFind);
        return files;
    }

    // The file of the card whose bytes hold strText.
    std::string CardWith(const std::string& strText) const
    {
        // The map is sorted by file name, so if several cards hold the text, the first name wins.
        // Pass a text that is in one card only. Cards that the sync makes are named after an
        // EntryID, which is why tests find them by content.
        for (const auto& [strName, snapshot] : Folder())
            if (snapshot.strBytes.find(strText) != std::string::npos) return strName;
        ADD_FAILURE() << "no card holds " << strText;
        return std::string();
    }

    void EditCard(const std::string& strName, const std::string& strOld, const std::string& strNew)
    {
        std::string strBytes = FileBytes(Path(strName));
        const size_t n = strBytes.find(strOld);
        // Fails if the card does not hold the old text, so that a test cannot go on with an edit
        // that never happened. Only the first occurrence is replaced.
        ASSERT_NE(std::string::npos, n) << strOld << " in " << strBytes;
        strBytes.replace(n, strOld.size(), strNew);
        WriteBytes(Path(strName), strBytes);
    }

    // The book as the server reads it, by first name.
    std::map<std::string, CContactValues> Book()
    {
        const CRunResult result = Contacts({"export", "--format", "csv", "-"});
        EXPECT_EQ(0u, result.nExitCode) << result.strErr;
        std::map<std::string, CContactValues> book;
        for (const CImportedContact& c : ReadCsv(result.strOut, "export")) {
            // The map holds one contact per first name, so a doubled contact is reported here
            // before the assignment would hide it.
            EXPECT_EQ(0u, book.count(c.values.Text(CField::FirstName)))
                << "twice: " << c.values.Name();
            book[c.values.Text(CField::FirstName)] = c.values;
        }
        return book;
    }

    // The contact's number, as list shows it.
    long IndexOf(const std::string& strFirstName)
    {
        const CRunResult result = Contacts({"export", "--format", "csv", "-"});
        const std::vector<CImportedContact> vBook = ReadCsv(result.strOut, "export");
        // Counts from 1 in the order of the export, the number that set and delete take. It has to
        // be looked up anew after contacts were added or deleted.
        for (size_t i = 0; i < vBook.size(); ++i)
            if (vBook[i].values.Text(CField::FirstName) == strFirstName)
                return static_cast<long>(i + 1);
        ADD_FAILURE() << strFirstName << " is not in the book";
        return 0;
    }

    // After a first run that made Ann's and Bob's cards.
    void FirstSync()
    {
        const CRunResult result = Sync();
        ASSERT_EQ(0u, result.nExitCode) << result.strOut << result.strErr;
        // The two cards written are Ann's and Bob's; nothing comes back, because the folder did
        // not exist before.
        ASSERT_EQ("book: 0 added, 0 changed, 0 deleted; folder: 2 written, 0 removed\n",
                  result.strOut);
    }

    static void RemoveStates()
    {
        char szLocal[MAX_PATH];
        ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, szLocal)));
        const std::string strDir = std::string(szLocal) + "\\DOZA_ZOZuz\\sync\\";
        WIN32_FIND_DATAA data;
        const HANDLE hFind = FindFirstFileA((strDir + "*.state").c_str(), &data);
        // A first sync must have left a state. If none were found, the later run would not show
        // what happens when the state is lost.
        ASSERT_NE(INVALID_HANDLE_VALUE, hFind);
        // Deletes the states of all pairs in the directory, not only the one of this test, because
        // their names are not known here.
        do DeleteFileA((strDir + data.cFileName).c_str());
        while (FindNextFileA(hFind, &data));
        FindClose(hFind);
    }

    std::string m_strStore;
    std::string m_strFolder;
};

TEST_F(ContactsSync, FirstRunPairsMatchesAndCopiesBothWaysThenTouchesNothing)
{
    // Ann's card as another program wrote it (same name and address: the same person),
    // and Cara, whom only the folder knows.
    CreateDirectoryA(m_strFolder.c_str(), nullptr);
    // Holds the same values as Ann's contact but another program's UID, so the sync has to
    // recognize her by name and address and has no reason to rewrite the card.
    const std::string strAnn = Card("UID:phone-1\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\n"
                                    "EMAIL:ann@example.org\r\nTEL;TYPE=CELL:+44 7700 900123\r\n");
    WriteBytes(Path("phone-1.vcf"), strAnn);
    WriteBytes(Path("cara.vcf"), Card("FN:Cara Diaz\r\nN:Diaz;Cara;;;\r\nTEL:+1 555 0199\r\n"
                                      "NOTE:met at the clinic\r\n"));
    // Has no .vcf name, so the sync must pass over it: it is neither added to the book nor
    // reported, and it is the fourth file in the count below.
    WriteBytes(Path("notes.txt"), "not a card");

    CRunResult result = Sync();
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    // Cara is the one added and Bob's card the one written. Ann appears in neither count because
    // her card was paired with her contact. The NOTE is Cara's.
    EXPECT_EQ("book: 1 added, 0 changed, 0 deleted; folder: 1 written, 0 removed\n"
              "kept only in the folder (the address book has no place for it): 1 other value with "
              "no field (NOTE 1)\n",
              result.strOut);
    std::map<std::string, CContactValues> book = Book();
    ASSERT_EQ(3u, book.size());
    EXPECT_EQ("+1 555 0199", book["Cara"].Text(CField::HomeTelephoneNumber));
    // Bob's card is named by the identifier it carries, which stays his.
    const std::string strBob = CardWith("FN:Bob Stone");
    EXPECT_EQ(book["Bob"].Text(CField::EntryID) + ".vcf", strBob);
    EXPECT_NE(
        std::string::npos,
        FileBytes(Path(strBob)).find("\r\nUID:" + book["Bob"].Text(CField::EntryID) + "\r\n"));
    // The paired card keeps its bytes, including its own UID, and is not renamed after the
    // contact's EntryID.
    EXPECT_EQ(strAnn, FileBytes(Path("phone-1.vcf")));
    EXPECT_EQ(4u, Folder().size());

    const std::map<std::string, CFileSnapshot> before = Folder();
    const std::string strStore = FileBytes(m_strStore);
    result = Sync();
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    EXPECT_EQ("nothing to do\n", result.strOut);
    // Compares bytes and times of all files, so even a rewrite with equal content would be
    // noticed.
    EXPECT_TRUE(before == Folder());
    EXPECT_EQ(strStore, FileBytes(m_strStore));  // no Flush: the book file is as it was

    // Without its state the next run is a first run again, and duplicates nothing.
    RemoveStates();
    // The pairs now have to be found again from the cards and the contacts alone. A pair that was
    // missed would show up as one contact added and one card written.
    result = Sync();
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    EXPECT_EQ("nothing to do\n", result.strOut);
    EXPECT_TRUE(before == Folder());
    EXPECT_EQ(3u, Book().size());
}

TEST_F(ContactsSync, ChangesAdditionsAndDeletionsOnEachSideReachTheOther)
{
    FirstSync();
    // Both names are taken before the edits, while the FN lines are as the first sync wrote them
    // and Bob's card still exists.
    const std::string strAnn = CardWith("FN:Ann Lee"), strBob = CardWith("FN:Bob Stone");
    // The folder: Ann's mobile changes, Bob's card goes, Dan's comes.
    EditCard(strAnn, "TEL;TYPE=CELL,VOICE:+44 7700 900123", "TEL;TYPE=CELL:+44 7700 900456");
    DeleteFileA(Path(strBob).c_str());
    // This card has no FN line, so the contact's name has to come from N.
    WriteBytes(Path("dan.vcf"), Card("N:Eze;Dan;;;\r\nEMAIL:dan@example.org\r\n"));
    // The book: Eve comes.
    ASSERT_EQ(0u, Contacts({"add", "--FirstName", "Eve", "--LastName", "Park"}).nExitCode);

    CRunResult result = Sync();
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    // Dan is the one added, Ann changed and Bob deleted in the book; the card written is Eve's.
    EXPECT_EQ("book: 1 added, 1 changed, 1 deleted; folder: 1 written, 0 removed\n", result.strOut);
    std::map<std::string, CContactValues> book = Book();
    EXPECT_EQ(3u, book.size());
    EXPECT_EQ("+44 7700 900456", book["Ann"].Text(CField::MobileTelephoneNumber));
    EXPECT_EQ(0u, book.count("Bob"));
    EXPECT_EQ("dan@example.org", book["Dan"].Text(CField::Email1Address));
    EXPECT_NE(std::string::npos, FileBytes(Path(CardWith("N:Park;Eve"))).find("FN:Eve Park"));

    // Now the book changes and deletes; the folder follows.
    ASSERT_EQ(0u, Contacts({"set", "1", "--JobTitle", "Surgeon"}).nExitCode);  // Ann
    // Remembered before the sync, which removes the card, so that its absence can be checked by
    // name afterwards.
    const std::string strEve = CardWith("N:Park;Eve");
    ASSERT_EQ(0u, Contacts({"delete", std::to_string(IndexOf("Eve"))}).nExitCode);
    result = Sync();
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    EXPECT_EQ("book: 0 added, 0 changed, 0 deleted; folder: 1 written, 1 removed\n", result.strOut);
    EXPECT_NE(std::string::npos, FileBytes(Path(strAnn)).find("\r\nTITLE:Surgeon\r\n"));
    // The number stays in the line as the other program wrote it, without VOICE: adding a title
    // does not rewrite the lines that did not change.
    EXPECT_NE(std::string::npos,
              FileBytes(Path(strAnn)).find("\r\nTEL;TYPE=CELL:+44 7700 900456\r\n"));
    EXPECT_EQ(0u, Folder().count(strEve));
    EXPECT_EQ("nothing to do\n", Sync().strOut);
}

// One way to settle the same two conflicts: the options for the run and what must be found in its
// output, the book and Ann's card afterwards.
struct CConflictCase
{
    const char* pszName;
    // Empty means that no side is preferred, and the conflicts stay open.
    std::vector<std::string> vOptions;
    unsigned long nExitCode;
    // Takes {ann} and {bob} where the cards' file names belong. These come from the EntryIDs and
    // are known only when the test runs.
    const char* pszOut;
    const char* pszBookMobile;  // Ann's, afterwards
    const char* pszCardMobile;  // the line in her card, afterwards
};

// Adds the parameter to the fixture, so that each case starts with a store and folder of its own.
class ContactsSyncConflict : public ContactsSync, public testing::WithParamInterface<CConflictCase>
{};

TEST_P(ContactsSyncConflict, BothSidesChangedIsDecidedOnlyByPrefer)
{
    const CConflictCase& test = GetParam();
    FirstSync();
    const std::string strAnn = CardWith("FN:Ann Lee");
    // Ann's mobile is changed on both sides, to ...222 here and to ...111 in the book below. Her
    // e-mail changes in the folder only, so the report names two changes for the folder and one
    // for the book.
    EditCard(strAnn, "TEL;TYPE=CELL,VOICE:+44 7700 900123", "TEL;TYPE=CELL:+44 7700 900222");
    EditCard(strAnn, "EMAIL;TYPE=INTERNET,PREF:ann@example.org", "EMAIL:ann@home.example");
    ASSERT_EQ(0u, Contacts({"set", "1", "--MobileTelephoneNumber", "+44 7700 900111"}).nExitCode);
    // A deletion against a change is a conflict too.
    const std::string strBob = CardWith("FN:Bob Stone");
    EditCard(strBob, "TITLE:Mason", "TITLE:Master mason");
    // Ann and Bob are contacts 1 and 2, and setting Ann's number has not moved them.
    ASSERT_EQ(0u, Contacts({"delete", "2"}).nExitCode);

    CRunResult result = Sync(test.vOptions);
    EXPECT_EQ(test.nExitCode, result.nExitCode) << result.strErr;
    std::string strExpected = test.pszOut;
    // Fills in the file names, each once. The cases that settle the conflicts list no cards, so
    // find gives npos and the text stays as it is.
    for (const auto& [strKey, strName] : {std::pair{"{ann}", strAnn}, std::pair{"{bob}", strBob}})
        if (const size_t n = strExpected.find(strKey); n != std::string::npos)
            strExpected.replace(n, strlen(strKey), strName);
    EXPECT_EQ(strExpected, result.strOut);
    std::map<std::string, CContactValues> book = Book();
    EXPECT_EQ(test.pszBookMobile, book["Ann"].Text(CField::MobileTelephoneNumber));
    EXPECT_NE(std::string::npos, FileBytes(Path(strAnn)).find(test.pszCardMobile));
    // A conflict left alone stays one; a decided one is settled.
    result = Sync();
    // This run has no options. Conflicts that were left give 3 once more, which shows that the
    // first run did not record them as settled; after --prefer both sides agree and it gives 0.
    EXPECT_EQ(test.vOptions.empty() ? 3u : 0u, result.nExitCode) << result.strOut;
}

// Left alone, Ann is not touched at all, not even for the e-mail that only the folder changed: 0
// changed, 0 written. With the book preferred, her card is written and Bob's removed. With the
// folder preferred, she is changed in the book and Bob is added again, since his contact was
// deleted there. The options are given once as two words and once with "=", so both forms are
// covered. The last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContactsSyncConflict,
    testing::Values(
        CConflictCase{"LeftAndListed",
                      {},
                      3,
                      "conflict: 'Ann Lee' ({ann}): the book changed MobileTelephoneNumber, the "
                      "folder changed EMAIL and TEL;CELL\n"
                      "conflict: 'Bob Stone' ({bob}): the book deleted it, the folder changed "
                      "TITLE\n"
                      "book: 0 added, 0 changed, 0 deleted; folder: 0 written, 0 removed; 2 "
                      "conflicts left\n",
                      "+44 7700 900111",
                      "TEL;TYPE=CELL:+44 7700 900222"},
        CConflictCase{"BookWins",
                      {"--prefer", "book"},
                      0,
                      "book: 0 added, 0 changed, 0 deleted; folder: 1 written, 1 removed\n",
                      "+44 7700 900111",
                      "TEL;TYPE=CELL:+44 7700 900111"},
        CConflictCase{"FolderWins",
                      {"--prefer=folder"},
                      0,
                      "book: 1 added, 1 changed, 0 deleted; folder: 0 written, 0 removed\n",
                      "+44 7700 900222",
                      "TEL;TYPE=CELL:+44 7700 900222"}),
    [](const testing::TestParamInfo<CConflictCase>& info) { return info.param.pszName; });

TEST_F(ContactsSync, TextOutsideTheCodePageIsNeverStoredNorLostUnlessAccepted)
{
    FirstSync();
    // The surname is six letters of two bytes each in UTF-8. The literal is cut before "Ivan" by a
    // semicolon, so no hex escape runs into a letter that could be read as a digit.
    const std::string strIvan =
        Card("UID:ivan\r\nN:\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2;Ivan;;;\r\n"
             "EMAIL:ivan@example.org\r\n");
    WriteBytes(Path("ivan.vcf"), strIvan);
    const char szNotStored[] =
        "not stored: ivan.vcf: LastName holds '\xD0\x9F' (U+041F), which the address book cannot "
        "store in this system's code page (1252); the card is left as it is "
        "(--accept-replacement stores it with '?')\n";
    // Two runs, because the refusal has to be reported again each time: a card that was not stored
    // must not be remembered as in step. The expected text names code page 1252, so the test needs
    // a system that uses it.
    for (int nRun = 0; nRun < 2; ++nRun) {
        const CRunResult result = Sync();
        EXPECT_EQ(0u, result.nExitCode) << result.strErr;
        EXPECT_EQ(std::string(szNotStored) + "nothing to do\n", result.strOut);
        EXPECT_EQ(2u, Book().size());
        EXPECT_EQ(strIvan, FileBytes(Path("ivan.vcf")));
    }

    // Stored with '?' when accepted; a later change in the book leaves the card's name alone.
    CRunResult result = Sync({"--accept-replacement"});
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    EXPECT_EQ("book: 1 added, 0 changed, 0 deleted; folder: 0 written, 0 removed\n"
              "kept only in the folder (the address book has no place for it): 1 value with "
              "characters stored as look-alikes or '?'\n",
              result.strOut);
    // One '?' for each letter, not for each byte: six and not twelve.
    EXPECT_EQ("??????", Book()["Ivan"].Text(CField::LastName));
    ASSERT_EQ(0u,
              Contacts({"set", std::to_string(IndexOf("Ivan")), "--JobTitle", "Pilot"}).nExitCode);
    result = Sync();
    EXPECT_EQ("book: 0 added, 0 changed, 0 deleted; folder: 1 written, 0 removed\n", result.strOut);
    const std::string strCard = FileBytes(Path("ivan.vcf"));
    EXPECT_NE(std::string::npos,
              strCard.find("\r\nN:\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2;Ivan;;;\r\n"))
        << strCard;
    EXPECT_NE(std::string::npos, strCard.find("\r\nTITLE:Pilot\r\n")) << strCard;
}

TEST_F(ContactsSync, AnEmptiedSideEmptiesTheOtherOnlyWhenForced)
{
    FirstSync();
    // Keeps the bytes so that the cards can be put back for the second half of the test.
    const std::map<std::string, CFileSnapshot> cards = Folder();
    for (const auto& [strName, snapshot] : cards) DeleteFileA(Path(strName).c_str());
    CRunResult result = Sync();
    EXPECT_EQ(1u, result.nExitCode);
    // The message names what --force-delete would delete, here the 2 contacts, so the user can
    // judge the loss before asking for it.
    EXPECT_EQ("error: the folder " + m_strFolder +
                  " has none of the cards that were in step at the last run; nothing was changed "
                  "(--force-delete deletes their 2 contacts from the address book)\n",
              result.strErr);
    EXPECT_EQ(2u, Book().size());
    // Brings back the bytes but not the old times, so the folder again has its cards while the
    // files count as newly written.
    for (const auto& [strName, snapshot] : cards) WriteBytes(Path(strName), snapshot.strBytes);

    // The book emptied (a new, empty store file) is refused the same way.
    const std::string strStore = FileBytes(m_strStore);
    // A valid store with a container and no contacts. Writing it replaces the book that held Ann
    // and Bob.
    CStandInBook empty;
    empty.AddContainer("Contacts", true);
    empty.Write(m_strStore);
    result = Sync();
    EXPECT_EQ(1u, result.nExitCode);
    EXPECT_NE(std::string::npos,
              result.strErr.find("every contact that was in step with the folder "
                                 "at the last run is gone from the address book; "
                                 "nothing was changed (--force-delete removes their 2 cards"))
        << result.strErr;
    EXPECT_EQ(2u, Folder().size());

    // A book that cannot be read is no empty book.
    WriteBytes(m_strStore, "{ not a book");
    // Run with --force-delete on purpose: if the unreadable book were taken for an empty one, this
    // would delete both cards.
    result = Sync({"--force-delete"});
    EXPECT_EQ(1u, result.nExitCode);
    // find() returning 0 means that the text stands at the very start of the error output.
    EXPECT_EQ(0u, result.strErr.find("error: the address book is not open: ")) << result.strErr;
    EXPECT_EQ(2u, Folder().size());
    // The broken file is replaced by the empty book again, so the next run is refused by nothing
    // and the force option takes effect.
    empty.Write(m_strStore);

    result = Sync({"--force-delete"});
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    EXPECT_EQ("book: 0 added, 0 changed, 0 deleted; folder: 0 written, 2 removed\n", result.strOut);
    EXPECT_TRUE(Folder().empty());
}

TEST_F(ContactsSync, DryRunSaysWhatWouldBeDoneAndChangesNothing)
{
    CRunResult result = Sync({"--dry-run"});
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    EXPECT_EQ("would do: book: 0 added, 0 changed, 0 deleted; folder: 2 written, 0 removed "
              "(--dry-run: nothing was changed)\n",
              result.strOut);
    // A dry run does not even create the folder, although two cards would have gone into it.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(m_strFolder.c_str()));

    FirstSync();
    EditCard(CardWith("FN:Ann Lee"), "+44 7700 900123", "+44 7700 900222");
    ASSERT_EQ(0u, Contacts({"set", "1", "--MobileTelephoneNumber", "+44 7700 900111"}).nExitCode);
    const std::map<std::string, CFileSnapshot> before = Folder();
    const std::string strStore = FileBytes(m_strStore);
    result = Sync({"--dry-run"});
    // The exit code is the one a real run would give, so a script can use a dry run to ask whether
    // there are conflicts.
    EXPECT_EQ(3u, result.nExitCode) << result.strErr;
    EXPECT_NE(std::string::npos, result.strOut.find("conflict: 'Ann Lee'")) << result.strOut;
    // Taken after the edits on both sides, so the comparison covers the dry run alone.
    EXPECT_TRUE(before == Folder());
    EXPECT_EQ(strStore, FileBytes(m_strStore));
}

// A run that stops between its writes (here: a card that cannot be replaced) leaves
// nothing lost or doubled, and the next run finishes the work.
TEST_F(ContactsSync, AnInterruptedRunIsFinishedByTheNext)
{
    FirstSync();
    // Leaves work in both directions: two cards to write for Ann and Bob, and Cara to add to the
    // book.
    ASSERT_EQ(0u, Contacts({"set", "1", "--JobTitle", "Surgeon"}).nExitCode);
    ASSERT_EQ(0u, Contacts({"set", "2", "--JobTitle", "Master mason"}).nExitCode);
    WriteBytes(Path("cara.vcf"), Card("N:Diaz;Cara;;;\r\nEMAIL:cara@example.org\r\n"));
    const std::string strBob = CardWith("FN:Bob Stone");
    // Held open by another program that lets others read it but not replace it, Bob's card
    // stops the run at that write, after the book's changes.
    CRunResult result;
    {
        // FILE_SHARE_READ without the write and delete flags lets the sync read the card, but
        // makes any attempt to write, rename or delete it fail while the handle is open.
        const HANDLE hFile = CreateFileA(Path(strBob).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, hFile);
        result = Sync();
        // Closed before the next sync, which has to replace this very card.
        CloseHandle(hFile);
    }
    EXPECT_EQ(1u, result.nExitCode) << result.strOut;
    EXPECT_NE(std::string::npos, result.strErr.find("run it again to finish")) << result.strErr;
    result = Sync();
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    // Cara was already added by the run that stopped, so a second copy of her would make this
    // four.
    EXPECT_EQ(3u, Book().size());
    EXPECT_NE(std::string::npos, FileBytes(Path(strBob)).find("\r\nTITLE:Master mason\r\n"));
    EXPECT_NE(std::string::npos,
              FileBytes(Path(CardWith("FN:Ann Lee"))).find("\r\nTITLE:Surgeon\r\n"));
    EXPECT_EQ(3u, Folder().size());
    EXPECT_EQ("nothing to do\n", Sync().strOut);
}

// Killed while it writes cards, after the book's changes: nothing is lost or doubled,
// no reader meets half a card, and the next run finishes.
TEST_F(ContactsSync, AKilledRunIsFinishedByTheNext)
{
    // Replaces Ann and Bob by 150 other contacts, enough that the run can be caught halfway
    // through its writing.
    CStandInBook book;
    CContainerData& pab = book.AddContainer("Contacts", true);
    for (int i = 0; i < 150; ++i)
        book.AddMailUser(pab, {{PR_GIVEN_NAME_A, std::string("Book")},
                               {PR_SURNAME_A, std::string("Person ") + std::to_string(i)}});
    book.Write(m_strStore);
    CreateDirectoryA(m_strFolder.c_str(), nullptr);
    // With 50 cards for the book and 150 contacts for the folder, a finished sync has 200 on each
    // side.
    for (int i = 0; i < 50; ++i)
        WriteBytes(Path("card-" + std::to_string(i) + ".vcf"),
                   Card("N:Person " + std::to_string(i) + ";Card;;;\r\n"));
    // Counts files by their .vcf ending only, so that other files the sync may keep in the folder
    // do not count as cards.
    const auto cards = [&] {
        size_t n = 0;
        for (const auto& [strName, snapshot] : Folder())
            n += strName.size() > 4 && strName.compare(strName.size() - 4, 4, ".vcf") == 0;
        return n;
    };

    // The condition ends the child once it holds. Counting starts at the 50 cards made above, so
    // at 100 about 50 of the 150 new ones are written.
    const CRunResult killed = RunChild(WinPath(DOZA_CONTACTS_EXE), {"sync", m_strFolder}, "",
                                       [&] { return cards() >= 100; });
    ASSERT_EQ(255u, killed.nExitCode) << "the run ended before it was killed: " << killed.strOut;
    // Shows that the run was stopped with work left; with all 200 cards there the next run would
    // have nothing to finish.
    EXPECT_LT(cards(), 200u);
    for (const auto& [strName, snapshot] : Folder())
        if (strName[0] != '.') {
            // The closing line comes last in a card, so a card that has it was not cut off while
            // it was being written. Names that start with a dot are no cards and are passed over.
            EXPECT_NE(std::string::npos, snapshot.strBytes.find("END:VCARD\r\n")) << strName;
        }

    const CRunResult result = Sync();
    EXPECT_EQ(0u, result.nExitCode) << result.strOut << result.strErr;
    // 150 + 50: the cards written before the kill are paired with their contacts and not made
    // again.
    EXPECT_EQ(200u, cards());
    const CRunResult exported = Contacts({"export", "--format", "csv", "-"});
    EXPECT_EQ(200u, ReadCsv(exported.strOut, "export").size());
    EXPECT_EQ("nothing to do\n", Sync().strOut);
    // The killed run's temporary folder went with the next run.
    WIN32_FIND_DATAA data;
    EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA(Path(".contacts-sync.*").c_str(), &data));
}

TEST_F(ContactsSync, ASecondRunOnTheSamePairIsRefusedWhileTheFirstRuns)
{
    FirstSync();
    char szLocal[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, szLocal)));
    const std::string strDir = std::string(szLocal) + "\\DOZA_ZOZuz\\sync\\";
    // The pair's state is the one written last.
    std::string strState;
    // Starts at zero, so the first file found is already later and strState gets set.
    FILETIME newest{};
    WIN32_FIND_DATAA data;
    const HANDLE hFind = FindFirstFileA((strDir + "*.state").c_str(), &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, hFind);
    // The directory can hold states of other pairs, and their names say nothing to this test.
    // FirstSync has just written its own, so the latest one is taken.
    do
        if (CompareFileTime(&data.ftLastWriteTime, &newest) > 0) {
            newest = data.ftLastWriteTime;
            strState = strDir + data.cFileName;
        }
    while (FindNextFileA(hFind, &data));
    FindClose(hFind);

    // Held as a running sync holds it.
    const HANDLE hLock = CreateFileA((strState + ".lock").c_str(), GENERIC_WRITE, 0, nullptr,
                                     OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    // The share mode of 0 keeps any other process from opening the lock file while this handle is
    // open, and delete-on-close makes the file vanish with the handle.
    ASSERT_NE(INVALID_HANDLE_VALUE, hLock);
    // The lock holds back a sync, not a change to the book, so this works while it is held. It
    // also leaves something to do for the run after it.
    ASSERT_EQ(0u, Contacts({"set", "1", "--JobTitle", "Surgeon"}).nExitCode);
    CRunResult result = Sync();
    // Released before the checks, so the last run finds the pair free.
    CloseHandle(hLock);
    EXPECT_EQ(1u, result.nExitCode);
    EXPECT_EQ("error: another sync of this address book with the same folder or server is running; "
              "nothing was changed (try again when it has finished)\n",
              result.strErr);
    result = Sync();
    // The refused run has not lost the change: Ann's new title is still waiting and is written
    // now.
    EXPECT_EQ("book: 0 added, 0 changed, 0 deleted; folder: 1 written, 0 removed\n", result.strOut);
}

TEST_F(ContactsSync, AWrongCommandLineChangesNothing)
{
    // Each command line is wrong in its own way: no target, a value that --prefer does not take
    // with a folder, and an option that does not exist.
    const struct
    {
        std::vector<std::string> vArgs;
        const char* pszError;
    } cases[] = {
        {{"sync"}, "error: sync: usage: contacts sync FOLDER"},
        {{"sync", m_strFolder, "--prefer", "server"},
         "error: sync: --prefer takes book or folder, not 'server'\n"},
        {{"sync", m_strFolder, "--force=yes"}, "error: sync: unknown option --force"},
    };
    for (const auto& test : cases) {
        const CRunResult result = Contacts(test.vArgs);
        // 2 stands for a wrong command line, apart from 1 for a run that failed and 3 for
        // conflicts left.
        EXPECT_EQ(2u, result.nExitCode) << test.pszError;
        // Only the start of the output has to match, since a usage text can go on after it.
        EXPECT_EQ(0u, result.strErr.find(test.pszError)) << result.strErr;
    }
    // Two of the cases name the folder, and it must still not exist: the arguments are checked
    // before anything is created.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(m_strFolder.c_str()));
}

}  // namespace
