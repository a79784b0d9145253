// The journal beside the store file: what a save leaves on disk, what a crash
// at any point leaves to a later opener, and the folding into the file.
#include "standin_test_support.h"

#include <memory>

namespace wabstub_test {
namespace {

class JournalTest : public StandInTest
{
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        CStandInBook book;
        book.AddMailUser(book.AddContainer("Contacts", true),
                         {{g_tagDisplayName, std::string("Ann")}});
        book.Write(m_strPath);
    }
    void TearDown() override
    {
        for (const auto& strPath : m_vCopies) {
            DeleteFileA(strPath.c_str());
            DeleteFileA(JournalPathFor(strPath).c_str());
        }
        StandInTest::TearDown();
    }

    static CBytes PabId() { return MakeEntryId(CONTAINER_TYPE, 1); }
    HRESULT Create(CBook& book, const std::string& strName)
    {
        com_ptr<IABContainer> pab = OpenContainer(book, PabId(), MAPI_MODIFY);
        com_ptr<IMAPIProp> created;
        EXPECT_EQ(pab->CreateEntry(0, nullptr, 6, created.put()), S_OK);
        CValues values;
        values.Text(g_tagDisplayName, strName);
        EXPECT_EQ(created->SetProps(values.size(), values.get(), nullptr), S_OK);
        return created->SaveChanges(FORCE_SAVE);
    }
    HRESULT Rename(CBook& book, uint32_t nId, const std::string& strName)
    {
        com_ptr<IMAPIProp> entry = OpenEntry(book, MakeEntryId(MAIL_USER_TYPE, nId), MAPI_MODIFY);
        CValues values;
        values.Text(g_tagDisplayName, strName);
        EXPECT_EQ(entry->SetProps(values.size(), values.get(), nullptr), S_OK);
        return entry->SaveChanges(FORCE_SAVE);
    }
    HRESULT Delete(CBook& book, uint32_t nId)
    {
        com_ptr<IABContainer> pab = OpenContainer(book, PabId(), MAPI_MODIFY);
        CBytes id = MakeEntryId(MAIL_USER_TYPE, nId);
        SBinary bin{static_cast<ULONG>(id.size()), id.data()};
        ENTRYLIST list{1, &bin};
        return pab->DeleteEntries(&list, 0);
    }
    std::vector<std::string> Names(CBook& book)
    {
        com_ptr<IABContainer> pab = OpenContainer(book, PabId());
        std::vector<std::string> v;
        for (const auto& row : ReadTable(book, pab.get(), 0, {g_tagDisplayName}))
            v.push_back(row[0][1].get<std::string>());
        return v;
    }
    // The names a fresh opener of the file sees (the last release folds its journal in).
    std::vector<std::string> NamesOnOpen(const std::string& strPath)
    {
        CBook book = OpenOk(strPath);
        return book.lpBook ? Names(book) : std::vector<std::string>{"(not opened)"};
    }
    // The two files as they are now: what a crash at this moment leaves.
    std::string CopyFiles()
    {
        std::string strCopy = NewStorePath();
        m_vCopies.push_back(strCopy);
        EXPECT_TRUE(CopyFileA(m_strPath.c_str(), strCopy.c_str(), FALSE));
        CopyFileA(JournalPathFor(m_strPath).c_str(), JournalPathFor(strCopy).c_str(), FALSE);
        return strCopy;
    }
    static std::string JournalText(const std::string& strPath)
    {
        try {
            return ReadFileText(JournalPathFor(strPath));
        } catch (const CFileError&) {
            return "(none)";
        }
    }
    static std::vector<json> JournalLines(const std::string& strPath)
    {
        std::vector<json> v;
        std::string strText = JournalText(strPath);
        for (size_t nAt = 0, nEnd; (nEnd = strText.find('\n', nAt)) != std::string::npos;
             nAt = nEnd + 1)
            v.push_back(json::parse(strText.substr(nAt, nEnd - nAt)));
        return v;
    }
    static void AppendText(const std::string& strPath, const std::string& strText)
    {
        HANDLE h = CreateFileA(strPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD nPut = 0;
        EXPECT_TRUE(
            WriteFile(h, strText.data(), static_cast<DWORD>(strText.size()), &nPut, nullptr));
        CloseHandle(h);
    }

    std::vector<std::string> m_vCopies;
};

TEST_F(JournalTest, EachSaveIsOneLineOnDiskWhenItReturnsSoACrashLosesNone)
{
    using Names_ = std::vector<std::string>;
    std::vector<std::pair<std::string, Names_>>
        crashes;  // the files after each step, and what they hold
    {
        CBook book = OpenOk(m_strPath);
        ASSERT_EQ(Create(book, "Bea"), S_OK);  // id 3
        crashes.emplace_back(CopyFiles(), Names_{"Ann", "Bea"});
        ASSERT_EQ(Rename(book, 2, "Ann Lee"), S_OK);
        crashes.emplace_back(CopyFiles(), Names_{"Ann Lee", "Bea"});
        ASSERT_EQ(Delete(book, 3), S_OK);
        crashes.emplace_back(CopyFiles(), Names_{"Ann Lee"});
        ASSERT_EQ(Create(book, "Cid"), S_OK);
        crashes.emplace_back(CopyFiles(), Names_{"Ann Lee", "Cid"});

        // The file got its journal mark before the first line; the journal is
        // the mark, then one line per change.
        const std::string strMark = json::parse(FileText())["journal"].get<std::string>();
        const std::vector<json> lines = JournalLines(m_strPath);
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[0], json({{"format", "wab32-standin-journal-1"}, {"store", strMark}}));
        EXPECT_EQ(lines[1]["save"]["id"], 3);
        EXPECT_EQ(lines[1]["container"], 1);
        EXPECT_EQ(lines[1]["nextId"], 4);
        EXPECT_EQ(lines[1]["save"]["props"]["3001001E"], "Bea");
        EXPECT_EQ(lines[2]["save"]["props"]["3001001E"], "Ann Lee");
        EXPECT_EQ(lines[3], json({{"delete", {3}}}));
        EXPECT_EQ(lines[4]["save"]["id"], 4);
        EXPECT_EQ(CStandInBook::Read(m_strPath).Entries().size(),
                  2u);  // the test library reads both files
    }
    // Let go, the store is one file again.
    EXPECT_EQ(JournalText(m_strPath), "(none)");
    EXPECT_EQ(json::parse(FileText())["containers"][0]["entries"].size(), 2u);
    EXPECT_EQ(NamesOnOpen(m_strPath), (Names_{"Ann Lee", "Cid"}));

    for (const auto& [strPath, names] : crashes) {
        SCOPED_TRACE(strPath);
        EXPECT_EQ(NamesOnOpen(strPath), names);
        EXPECT_EQ(NamesOnOpen(strPath), names);  // also once folded in
    }
}

TEST_F(JournalTest, ATornLastLineIsNoChangeAndTheNextSaveCutsItOff)
{
    std::string strCrashed;
    {
        CBook book = OpenOk(m_strPath);
        ASSERT_EQ(Create(book, "Bea"), S_OK);
        strCrashed = CopyFiles();
    }
    // A crash in the middle of writing a line leaves it without its newline.
    AppendText(JournalPathFor(strCrashed),
               R"({"save":{"id":4,"objectType":6,"props":{"3001001E":"Torn"}},"cont)");
    std::string strAfter;
    {
        CBook book = OpenOk(strCrashed);
        EXPECT_EQ(Names(book), (std::vector<std::string>{"Ann", "Bea"}));
        ASSERT_EQ(Create(book, "Cid"), S_OK);
        std::swap(m_strPath, strCrashed);
        strAfter = CopyFiles();
        std::swap(m_strPath, strCrashed);
    }
    const std::string strJournal = JournalText(strAfter);
    EXPECT_EQ(strJournal.find("Torn"), std::string::npos) << strJournal;
    EXPECT_EQ(strJournal.back(), '\n');
    EXPECT_EQ(JournalLines(strAfter).size(), 3u);
    EXPECT_EQ(NamesOnOpen(strAfter), (std::vector<std::string>{"Ann", "Bea", "Cid"}));

    // A journal whose very first line is torn was never begun.
    const std::string strFresh = CopyFiles();
    DeleteFileA(JournalPathFor(strFresh).c_str());
    AppendText(JournalPathFor(strFresh), R"({"format":"wab32-standin-journal-1","sto)");
    EXPECT_EQ(NamesOnOpen(strFresh), (std::vector<std::string>{"Ann", "Bea"}));
}

TEST_F(JournalTest, LinesAnotherProcessAppendedAreReadBeforeTheNextCall)
{
    CBook book = OpenOk(m_strPath);
    ASSERT_EQ(Create(book, "Bea"), S_OK);
    // As another process's save would: the next line of the same journal.
    CEntryData dora{9, MAIL_USER_TYPE, {}};
    dora.props.Set(g_tagDisplayName, std::string("Dora"));
    AppendText(JournalPathFor(m_strPath), JournalSaveLine(dora, 1, 10));
    EXPECT_EQ(Names(book), (std::vector<std::string>{"Ann", "Bea", "Dora"}));
    ASSERT_EQ(Create(book, "Eve"), S_OK);
    EXPECT_EQ(CStandInBook::Read(m_strPath).FindEntry(10)->props.Find(g_tagDisplayName)->value,
              CPropValue(std::string("Eve")));  // ids go on after the other process's
}

TEST_F(JournalTest, LinesAnotherProcessAppendedAreJudgedAsTheWholeJournalWouldBe)
{
    CBook book = OpenOk(m_strPath);
    ASSERT_EQ(Create(book, "Bea"), S_OK);  // id 3
    // Only the new lines are read: a delete, a save of a new entry, a change.
    CEntryData dora{9, MAIL_USER_TYPE, {}}, ann{2, MAIL_USER_TYPE, {}};
    dora.props.Set(g_tagDisplayName, std::string("Dora"));
    ann.props.Set(g_tagDisplayName, std::string("Ann Lee"));
    AppendText(JournalPathFor(m_strPath),
               JournalDeleteLine({3}) + JournalSaveLine(dora, 1, 10) + JournalSaveLine(ann, 1, 10));
    EXPECT_EQ(Names(book), (std::vector<std::string>{"Ann Lee", "Dora"}));
    std::vector<std::string> vRead;  // by a reader of the whole journal
    const CStandInBook read = CStandInBook::Read(m_strPath);
    for (const CEntryData* lpEntry : read.Entries())
        vRead.push_back(std::get<std::string>(lpEntry->props.Find(g_tagDisplayName)->value));
    EXPECT_EQ(vRead, Names(book));

    // A line that saves into no container spoils the store, as on opening;
    // nothing of its tail is taken.
    CEntryData eve{11, MAIL_USER_TYPE, {}};
    eve.props.Set(g_tagDisplayName, std::string("Eve"));
    const std::string strBad = JournalSaveLine(eve, 1, 12) + JournalSaveLine(eve, 99, 12);
    AppendText(JournalPathFor(m_strPath), strBad);
    const CBytes pab = PabId();
    ULONG ulType = 0;
    com_ptr<IUnknown> lpUnknown;
    EXPECT_EQ(book.lpBook->OpenEntry(static_cast<ULONG>(pab.size()), (LPENTRYID)pab.data(), nullptr,
                                     0, &ulType, lpUnknown.put()),
              MAPI_E_CORRUPT_DATA);
    EXPECT_FALSE(lpUnknown);
    // Let go, the store writes nothing over the journal that spoils it.
    const std::string strJournal = JournalText(m_strPath);
    book = CBook{};
    EXPECT_EQ(JournalText(m_strPath), strJournal);
}

TEST_F(JournalTest, IsFoldedIntoTheFileWhenItGrowsToAQuarterOfItOr64KiB)
{
    const auto journalExists = [this] {
        return GetFileAttributesA(JournalPathFor(m_strPath).c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    const auto entriesInFile = [this] {
        return json::parse(FileText())["containers"][0]["entries"].size();
    };
    // A small file: the journal is folded in once it reaches 64 KiB.
    CBook book = OpenOk(m_strPath);
    for (char c : {'a', 'b', 'c'}) ASSERT_EQ(Create(book, std::string(20 * 1024, c)), S_OK);
    EXPECT_EQ(JournalLines(m_strPath).size(), 4u);
    EXPECT_EQ(entriesInFile(), 1u);
    ASSERT_EQ(Create(book, std::string(20 * 1024, 'd')), S_OK);
    EXPECT_FALSE(journalExists());
    EXPECT_EQ(entriesInFile(), 5u);
    // A large file (here about 1 MiB): once the journal reaches a quarter of it.
    ASSERT_EQ(Create(book, std::string(1024 * 1024, 'e')), S_OK);
    EXPECT_FALSE(journalExists());
    const uint64_t cbFile = FileText().size();
    uint64_t cbJournal = 0;
    int nSaves = 0;
    while (nSaves < 30) {
        ++nSaves;
        ASSERT_EQ(Create(book, std::string(20 * 1024, 'f')), S_OK);
        if (!journalExists()) break;
        cbJournal = JournalText(m_strPath).size();
    }
    EXPECT_LT(cbJournal, cbFile / 4);
    EXPECT_GT(cbJournal + 20 * 1024, cbFile / 4);  // the last line took it there
    EXPECT_EQ(entriesInFile(), 6u + nSaves);
    EXPECT_EQ(Names(book).size(), 6u + nSaves);
}

TEST_F(JournalTest, AFailedAppendChangesNothing)
{
    CBook book = OpenOk(m_strPath);
    ASSERT_EQ(Create(book, "Bea"), S_OK);
    const std::string strFile = FileText(), strJournal = JournalText(m_strPath);
    const std::string strJournalPath = JournalPathFor(m_strPath);
    // Someone holds the journal open, letting others read it only.
    std::unique_ptr<void, decltype(&CloseHandle)> held(
        CreateFileA(strJournalPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr),
        &CloseHandle);
    ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
    const HRESULT hrShared = HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Create(book, "Cid"), hrShared);
    EXPECT_EQ(Rename(book, 2, "Ann Lee"), hrShared);
    EXPECT_EQ(Delete(book, 3), hrShared);
    EXPECT_EQ(Names(book), (std::vector<std::string>{"Ann", "Bea"}));
    EXPECT_EQ(FileText(), strFile);
    EXPECT_EQ(JournalText(m_strPath), strJournal);
    held.reset();
    EXPECT_EQ(Create(book, "Cid"), S_OK);
    EXPECT_EQ(JournalLines(m_strPath).size(), 3u);
    EXPECT_EQ(Names(book), (std::vector<std::string>{"Ann", "Bea", "Cid"}));
}

TEST_F(JournalTest, ALeftOverJournalIsIgnoredAndACorruptOneRefused)
{
    // Left over from an earlier file of the same name: it names another store.
    CEntryData ghost{7, MAIL_USER_TYPE, {}};
    ghost.props.Set(g_tagDisplayName, std::string("Ghost"));
    const std::string strLeftOver =
        JournalHeaderLine("an earlier file") + JournalSaveLine(ghost, 1, 8);
    AppendText(JournalPathFor(m_strPath), strLeftOver);
    {
        CBook book = OpenOk(m_strPath);
        EXPECT_EQ(Names(book), (std::vector<std::string>{"Ann"}));
        EXPECT_EQ(JournalText(m_strPath), strLeftOver);  // reading writes nothing
        ASSERT_EQ(Create(book, "Bea"), S_OK);
        EXPECT_EQ(JournalText(m_strPath).find("Ghost"), std::string::npos);
    }
    EXPECT_EQ(NamesOnOpen(m_strPath), (std::vector<std::string>{"Ann", "Bea"}));

    // A complete line that is no change: the store is refused and both files stay.
    const std::string strMark = json::parse(FileText())["journal"].get<std::string>();
    const std::vector<std::string> bad = {"not JSON\n", "{\"save\":{\"id\":8}}\n", "[]\n",
                                          JournalSaveLine(ghost, 99, 8)};  // into no container
    for (const auto& strLine : bad) {
        SCOPED_TRACE(strLine);
        const std::string strFile = FileText();
        DeleteFileA(JournalPathFor(m_strPath).c_str());
        const std::string strJournal =
            JournalHeaderLine(strMark) + strLine + JournalSaveLine(ghost, 1, 8);
        AppendText(JournalPathFor(m_strPath), strJournal);
        CBook book;
        EXPECT_EQ(Open(book, m_strPath.c_str()), MAPI_E_CORRUPT_DATA);
        EXPECT_FALSE(book.lpBook);
        EXPECT_FALSE(book.lpWab);
        EXPECT_EQ(FileText(), strFile);
        EXPECT_EQ(JournalText(m_strPath), strJournal);
    }
}

}  // namespace
}  // namespace wabstub_test
