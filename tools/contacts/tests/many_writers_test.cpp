// Several contacts.exe processes on one book at once, as a user with several
// scripts and commands runs them: each command's own contacts are there once,
// with every change, and each command's report names its own contacts.
#include "BookLock.h"
#include "child_process.h"
#include "Csv.h"

#include <gtest/gtest.h>

#include "StandInBook.h"
#include <wabtags.h>  // PR_GIVEN_NAME_A and the other property tags

#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <thread>

namespace {

using namespace wabstub;

// Sets the thread count of AtOnce and is a factor in the totals the tests expect. With 25 adds
// each, 8 writers and the one contact from SetUp make 1 + 8 * 25 = 201.
constexpr int WRITERS = 8;

// The returned reference points into entry, or to a static string when the property is absent, so
// it lasts only as long as the entry does. std::get throws if the property is there but holds no
// string, so this takes only the tags of text properties.
const std::string& StoredText(const CEntryData& entry, uint32_t nTag)
{
    static const std::string strNone = "(missing)";
    const CProp* lpProp = entry.props.Find(nTag);
    return lpProp ? std::get<std::string>(lpProp->value) : strNone;
}

// Runs fnWriter(n) for each writer n at the same time; each starts its own processes.
void AtOnce(const std::function<void(int)>& fnWriter)
{
    std::vector<std::thread> vThreads;
    for (int n = 0; n < WRITERS; ++n) vThreads.emplace_back(fnWriter, n);
    // The tests' lambdas capture locals by reference, so every thread has to end before this
    // returns. The joins also make the results the threads wrote visible to the caller without a
    // lock.
    for (std::thread& thread : vThreads) thread.join();
}

// Each test starts from a new store file with Ann Lee as its one entry, which is the 1 in the
// totals below. Checks go two ways: Stored and NameCounts read the files directly, Listed asks
// contacts.exe.
class ManyWriters : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Registers the server DLL once for the whole suite. With /s regsvr32 shows no message
        // box, which would otherwise wait for a click and hang the run.
        const CRunResult result = RunChild("regsvr32.exe", {"/s", WinPath(DOZA_SERVER_DLL)});
        ASSERT_EQ(0u, result.nExitCode) << result.strErr;
    }
    void SetUp() override
    {
        m_strStore = NewStorePath();
        CStandInBook book;
        book.AddMailUser(book.AddContainer("Contacts", true),
                         {{PR_DISPLAY_NAME_A, std::string("Ann Lee")},
                          {PR_GIVEN_NAME_A, std::string("Ann")},
                          {PR_SURNAME_A, std::string("Lee")}});
        book.Write(m_strStore);
        UseStandIn(m_strStore);
    }
    void TearDown() override
    {
        DeleteFileA(m_strStore.c_str());
        // The journal lies beside the store under the same name plus ".journal". If a test left
        // none, DeleteFileA just fails, and the result is ignored.
        DeleteFileA((m_strStore + ".journal").c_str());
        for (const std::string& strFile : m_vFiles) DeleteFileA(strFile.c_str());
    }
    static CRunResult Contacts(const std::vector<std::string>& vArgs)
    {
        // Every call starts a process of its own, so concurrent calls meet only in the book's
        // files and in system-wide objects such as the mutex, as separate commands of a user do.
        return RunChild(WinPath(DOZA_CONTACTS_EXE), vArgs);
    }
    // The entries of the book as a fresh reader of the files finds them (throws if corrupt).
    std::vector<CEntryData> Stored() const
    {
        std::vector<CEntryData> v;
        // Entries() hands out pointers and book ends with this method, so the entries are copied
        // into the result.
        const CStandInBook book = CStandInBook::Read(m_strStore);
        for (const CEntryData* lpEntry : book.Entries()) v.push_back(*lpEntry);
        return v;
    }
    // Given name "surname" -> how many entries have it.
    std::map<std::string, int> NameCounts() const
    {
        std::map<std::string, int> m;
        // A lost property shows up in the key: an entry "W3 7" without its surname is counted as
        // "W3 (missing)", so the lookup of "W3 7" then fails.
        for (const CEntryData& e : Stored())
            ++m[StoredText(e, PR_GIVEN_NAME_A) + " " + StoredText(e, PR_SURNAME_A)];
        return m;
    }
    // The book as the server reads it now, in its order.
    std::vector<CContactValues> Listed()
    {
        const CRunResult result = Contacts({"export", "--format", "csv", "-"});
        // EXPECT, not ASSERT, because googletest's fatal assertions can be used only in functions
        // that return void. A failed export is recorded here and the parse goes on with whatever
        // was printed.
        EXPECT_EQ(0u, result.nExitCode) << result.strErr;
        std::vector<CContactValues> v;
        for (const CImportedContact& c : ReadCsv(result.strOut, "export")) v.push_back(c.values);
        return v;
    }
    std::string TempFile(const std::string& strName)
    {
        char szDir[MAX_PATH];
        GetTempPathA(MAX_PATH, szDir);
        // Only makes a name and notes it for TearDown; the test creates the file. The process ID
        // keeps two runs of this test program apart, and GetTempPathA ends its path with a
        // backslash, so none is added.
        m_vFiles.push_back(std::string(szDir) + "contacts-writers-" +
                           std::to_string(GetCurrentProcessId()) + "-" + strName);
        return m_vFiles.back();
    }

    std::string m_strStore;
    std::vector<std::string> m_vFiles;
};

TEST_F(ManyWriters, AddsAtOnceAreAllStoredOnceAndEachReportNamesItsOwnContact)
{
    constexpr int ADDS = 25;
    // Sized before the threads start and not resized after, so each writer appends to its own
    // inner vector and no lock is needed.
    std::vector<std::vector<CRunResult>> vResults(WRITERS);
    AtOnce([&](int n) {
        for (int i = 1; i <= ADDS; ++i)
            vResults[n].push_back(Contacts(
                {"add", "--FirstName", "W" + std::to_string(n), "--LastName", std::to_string(i)}));
    });

    // Read after AtOnce has joined all the writers, so both views show the finished book.
    const std::map<std::string, int> mCounts = NameCounts();
    const std::vector<CContactValues> vListed = Listed();
    // Contacts are only added, so the number each add reported still holds.
    const std::regex report(R"(added contact (\d+): (W\d+ \d+)\n)");
    for (int n = 0; n < WRITERS; ++n)
        for (int i = 1; i <= ADDS; ++i) {
            const std::string strName = "W" + std::to_string(n) + " " + std::to_string(i);
            const CRunResult& result = vResults[n][i - 1];
            EXPECT_EQ(0u, result.nExitCode) << strName << ": " << result.strErr;
            // A missing name counts as 0 instead of throwing from at(), so one lost contact is
            // reported by name and the loop goes on to the others.
            EXPECT_EQ(mCounts.count(strName) ? mCounts.at(strName) : 0, 1) << strName;
            std::smatch m;
            // regex_match takes the whole output, so an extra line fails as well. From "added
            // contact 57: W3 7\n" m[1] is "57" and m[2] is "W3 7".
            ASSERT_TRUE(std::regex_match(result.strOut, m, report)) << result.strOut;
            EXPECT_EQ(m[2].str(), strName);
            const size_t nIndex = std::stoul(m[1].str());
            // Contact numbers start at 1 and count Ann too, so contact 57 is vListed[56]. This is
            // an ASSERT because a number beyond the list would make the next line read past its
            // end.
            ASSERT_LE(nIndex, vListed.size());
            EXPECT_EQ(vListed[nIndex - 1].Name(), strName) << "the report of " << strName;
        }
    // Catches what the lookups by name cannot: an additional entry under a name that no writer
    // used.
    EXPECT_EQ(vListed.size(), 1u + WRITERS * ADDS);
}

TEST_F(ManyWriters, ChangesAndDeletionsAtOnceByEntryIDAllHappenToTheirOwnContacts)
{
    // Each writer owns ten contacts: it changes five and deletes five, one command each.
    constexpr int OWN = 10;
    // The 80 contacts are put straight into the store file, so the only processes at work in this
    // test are the changes and deletions themselves. Container 0 is the one that SetUp added.
    CStandInBook book = CStandInBook::Read(m_strStore);
    CContainerData& pab = book.Data().vContainers[0];
    for (int n = 0; n < WRITERS; ++n)
        for (int i = 0; i < OWN; ++i)
            book.AddMailUser(
                pab, {{PR_GIVEN_NAME_A, "W" + std::to_string(n)},
                      {PR_SURNAME_A, std::to_string(i)},
                      {PR_DISPLAY_NAME_A, "W" + std::to_string(n) + " " + std::to_string(i)}});
    book.Write(m_strStore);
    // Filled before the threads start, from the same book object that was just written, so the IDs
    // are those the commands will find in the file. Ann is in it as well but no writer asks for
    // her.
    std::map<std::string, std::string> mIdOf;  // name -> EntryID
    for (const CEntryData* lpEntry : book.Entries())
        mIdOf[StoredText(*lpEntry, PR_GIVEN_NAME_A) + " " + StoredText(*lpEntry, PR_SURNAME_A)] =
            BytesToHex(EntryIdOf(*lpEntry));

    std::vector<std::vector<CRunResult>> vResults(WRITERS);
    AtOnce([&](int n) {
        for (int i = 0; i < OWN; ++i) {
            // The threads share this map and only read it: at() never inserts, as operator[]
            // would.
            const std::string& strID = mIdOf.at("W" + std::to_string(n) + " " + std::to_string(i));
            // Odd contacts are deleted and even ones changed: for W3 that is 1, 3, 5, 7, 9 against
            // 0, 2, 4, 6, 8. They are named by EntryID because a number is a place in the list and
            // shifts when another writer deletes. The new title holds the ID, so a change that
            // lands on the wrong contact is seen.
            vResults[n].push_back(i % 2 ? Contacts({"delete", strID})
                                        : Contacts({"set", strID, "--JobTitle", "job " + strID}));
        }
    });

    std::map<std::string, const CEntryData*> mStored;
    // mStored keeps pointers into this vector, so it must stay alive and unchanged while the map
    // is in use.
    const std::vector<CEntryData> vStored = Stored();
    // emplace leaves an existing key alone and returns false in second, which here means two
    // entries share one EntryID.
    for (const CEntryData& e : vStored)
        EXPECT_TRUE(mStored.emplace(BytesToHex(EntryIdOf(e)), &e).second) << "twice";
    for (int n = 0; n < WRITERS; ++n)
        for (int i = 0; i < OWN; ++i) {
            const std::string strName = "W" + std::to_string(n) + " " + std::to_string(i);
            const std::string& strID = mIdOf.at(strName);
            const CRunResult& result = vResults[n][i];
            EXPECT_EQ(0u, result.nExitCode) << strName << ": " << result.strErr;
            const bool bDeleted = i % 2 == 1;
            // The report needs both the right verb and, below, the contact's own name, so one
            // writer's report cannot pass for that of another.
            EXPECT_NE(result.strOut.find((bDeleted ? "deleted contact " : "updated contact ")),
                      std::string::npos)
                << result.strOut;
            EXPECT_NE(result.strOut.find(strName), std::string::npos) << result.strOut;
            const auto it = mStored.find(strID);
            if (bDeleted) {
                EXPECT_TRUE(it == mStored.end()) << strName << " is still there";
            } else {
                // ASSERT, since the next line dereferences the iterator.
                ASSERT_TRUE(it != mStored.end()) << strName << " is gone";
                EXPECT_EQ(StoredText(*it->second, PR_TITLE_A), "job " + strID) << strName;
            }
        }
    // Half of the 80 contacts are left, and Ann: 1 + 8 * 10 / 2 = 41.
    EXPECT_EQ(vStored.size(), 1u + WRITERS * OWN / 2);
}

TEST_F(ManyWriters, TwoImportsOfOneFileAtOnceAddEachContactOnce)
{
    // Enough cards that the first import is still running when the second starts.
    constexpr int CARDS = 300;
    std::string strCards;
    for (int i = 0; i < CARDS; ++i)
        strCards += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Card;C" + std::to_string(i) + ";;;\r\nFN:C" +
                    std::to_string(i) + " Card\r\nEMAIL:c" + std::to_string(i) +
                    "@example.org\r\nEND:VCARD\r\n";
    const std::string strFile = TempFile("cards.vcf");
    // The temporary stream closes at the end of this statement, so the file is complete before an
    // import starts. Binary mode keeps each "\r\n" as it is; text mode would write "\r\r\n".
    std::ofstream(strFile, std::ios::binary) << strCards;

    // Both elements exist before the thread starts, so each import assigns its own one and the
    // vector does not grow under them.
    std::vector<CRunResult> vResults(2);
    std::thread other([&] { vResults[1] = Contacts({"import", strFile}); });
    vResults[0] = Contacts({"import", strFile});
    other.join();

    for (const CRunResult& result : vResults) EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    // One added them, the other, after it, matched them.
    std::string strReports = vResults[0].strOut + vResults[1].strOut;
    // Either process may come first, so the two outputs are joined and searched as one. Ann is
    // contact 1, which makes the 300 new ones 2 to 301.
    EXPECT_NE(strReports.find("300 added as contacts 2-301, 0 updated"), std::string::npos)
        << strReports;
    // The first report also contains "0 added", inside "300 added", but there "as contacts"
    // follows, so this longer text can match only the other run's report.
    EXPECT_NE(strReports.find("0 added, 300 updated"), std::string::npos) << strReports;
    const std::map<std::string, int> mCounts = NameCounts();
    for (int i = 0; i < CARDS; ++i)
        EXPECT_EQ(mCounts.at("C" + std::to_string(i) + " Card"), 1) << i;
    // Together with the count of 1 for each name, the total shows that nothing besides the 300
    // cards and Ann was stored.
    EXPECT_EQ(Stored().size(), 1u + CARDS);
}

TEST_F(ManyWriters, AnImportWaitsForTheOneRunningAndTakesOverFromOneKilled)
{
    const std::string strFile = TempFile("one.vcf");
    std::ofstream(strFile, std::ios::binary)
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Dora;;;\r\nFN:Dora Lee\r\nEND:VCARD\r\n";
    const std::string strWaiting = CBookLock::WAITING_MESSAGE;

    // Held by another run (here this test): the import says so once and waits.
    CKernelHandle mutex(CreateMutexA(nullptr, TRUE, CBookLock::MUTEX_NAME));
    // TRUE makes this thread the owner of the mutex it creates, so the import started below finds
    // it taken.
    ASSERT_TRUE(mutex);
    CRunResult waited;
    std::thread importer([&] { waited = Contacts({"import", strFile}); });
    // Gives the child time to start and reach the mutex. Without the pause the next check could
    // pass merely because the import had not begun.
    Sleep(3000);
    EXPECT_EQ(NameCounts().count("Dora Lee"), 0u) << "the import did not wait";
    // A mutex can be released only by the thread that owns it, so this belongs to the main thread.
    // It has to come before join, or the import would wait for the mutex and the test for the
    // import.
    ReleaseMutex(mutex.get());
    importer.join();
    EXPECT_EQ(0u, waited.nExitCode) << waited.strErr;
    // Compared as a whole, not searched: the message appears exactly once and nothing else is
    // printed beside it.
    EXPECT_EQ(waited.strErr, strWaiting);
    EXPECT_EQ(NameCounts().at("Dora Lee"), 1);

    // Left by a run that ended without letting go: taken over at once, no waiting.
    std::thread([] {
        static CKernelHandle s_abandoned;
        s_abandoned.reset(CreateMutexA(nullptr, TRUE, CBookLock::MUTEX_NAME));
    }).join();
    const CRunResult taken = Contacts({"import", strFile});
    EXPECT_EQ(0u, taken.nExitCode) << taken.strErr;
    EXPECT_EQ(taken.strErr, "");
    // The same card was imported above, so this run matches the contact that is there and the
    // count stays 1.
    EXPECT_EQ(NameCounts().at("Dora Lee"), 1);
}

TEST_F(ManyWriters, ABookThatCannotBeOpenedIsAnErrorNotAnEmptyBook)
{
    // The book is written once through the client, so that its file carries
    // the mark that a journal must name to belong to it.
    ASSERT_EQ(0u, Contacts({"add", "--FirstName", "Bea"}).nExitCode);
    std::ifstream in(m_strStore, std::ios::binary);
    // A copy of the intact file, from which each case below rebuilds the store, so that no case
    // inherits the damage of the one before.
    const std::string strFile((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    in.close();
    const std::string strMark = nlohmann::json::parse(strFile)["journal"].get<std::string>();
    const std::string strHeader =
        R"({"format":"wab32-standin-journal-1","store":")" + strMark + "\"}\n";
    const std::string strExport = TempFile("out.vcf");
    struct CCase
    {
        const char* pszWhat;
        std::string strFile, strJournal;
    };
    // The NUL bytes come from std::string(4, '\0') because a plain literal would end at the first
    // of them. Half of a JSON object lacks its closing brace, so the cut store cannot parse. An
    // empty strJournal means that no journal file is made.
    const CCase cases[] = {
        {"a journal line that starts with NUL bytes", strFile,
         strHeader + std::string(4, '\0') + R"({"delete":[2]})" + "\n"},
        {"two journal lines run together", strFile,
         strHeader + R"({"delete":[2]}{"delete":[3]})" + "\n"},
        {"a store file cut off", strFile.substr(0, strFile.size() / 2), ""},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        std::ofstream(m_strStore, std::ios::binary) << c.strFile;
        // Removes the journal of the case before, so that the cut store file is tested without one
        // and fails by itself.
        DeleteFileA((m_strStore + ".journal").c_str());
        if (!c.strJournal.empty())
            std::ofstream(m_strStore + ".journal", std::ios::binary) << c.strJournal;
        for (const std::vector<std::string>& vArgs :
             {std::vector<std::string>{"list"}, {"export", strExport}, {"import", strExport}}) {
            // With the old file gone, a file found after the export can only come from that
            // command.
            DeleteFileA(strExport.c_str());
            // The import gets a real input file, so the error it reports is about the book and not
            // about a missing file.
            if (vArgs[0] == "import")
                std::ofstream(strExport) << "BEGIN:VCARD\r\nFN:X\r\nEND:VCARD\r\n";
            const CRunResult result = Contacts(vArgs);
            EXPECT_EQ(1u, result.nExitCode) << vArgs[0];
            EXPECT_EQ(result.strOut, "") << vArgs[0];
            EXPECT_EQ(result.strErr, "error: the address book is not open: WABOpen failed with "
                                     "0x8004011B (HRESULT 0x8004011B)\n")
                << vArgs[0];
            if (vArgs[0] == "export") {
                // A failed export must not leave an empty file behind, which a user could take for
                // the export of an empty book.
                EXPECT_EQ(GetFileAttributesA(strExport.c_str()), INVALID_FILE_ATTRIBUTES);
            }
        }
    }
}

}  // namespace
