// Several processes on one store file, as the address book's users run them:
// writers at once, a writer killed while it holds the lock, a book that may
// not be written, a disk that fills.
#include "standin_test_support.h"
#include "support/KernelHandle.h"

#include <algorithm>
#include <map>
#include <memory>

namespace wabstub_test {
namespace {

constexpr DWORD CHILD_LIMIT_MS = 240000;  // a hang only; a writer takes a few seconds

std::string WinPath(std::string str)
{
    std::replace(str.begin(), str.end(), '/', '\\');
    return "Z:" + str;
}

// A writer process (standin_writer.cpp) whose output goes to a file of its own.
class CWriter
{
public:
    explicit CWriter(const std::string& strArgs)
    {
        char szDir[MAX_PATH], szOut[MAX_PATH];
        GetTempPathA(MAX_PATH, szDir);
        GetTempFileNameA(szDir, "wtr", 0, szOut);
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        m_out.reset(CreateFileA(szOut, GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                nullptr));
        if (!m_out) throw std::runtime_error("cannot create the writer's output file");
        std::string strCommand = "\"" + WinPath(WABSTUB_WRITER_EXE) + "\" " + strArgs;
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = si.hStdError = m_out.get();
        PROCESS_INFORMATION pi{};
        if (!CreateProcessA(nullptr, strCommand.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                            &si, &pi))
            throw std::runtime_error("cannot start " + strCommand);
        m_process.reset(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    ~CWriter()
    {
        if (m_process && WaitForSingleObject(m_process.get(), 0) == WAIT_TIMEOUT) Kill();
    }
    // The exit code, or -1 when it did not end in time (it is then ended).
    long Wait(DWORD nMs = CHILD_LIMIT_MS)
    {
        if (WaitForSingleObject(m_process.get(), nMs) != WAIT_OBJECT_0) {
            Kill();
            return -1;
        }
        DWORD n = 0;
        GetExitCodeProcess(m_process.get(), &n);
        return static_cast<long>(n);
    }
    void Kill()
    {
        TerminateProcess(m_process.get(), 255);
        WaitForSingleObject(m_process.get(), 10000);
    }
    std::string Output() const
    {
        std::string str;
        char sz[4096];
        DWORD nRead = 0;
        LARGE_INTEGER at{};
        SetFilePointerEx(m_out.get(), at, nullptr, FILE_BEGIN);
        while (ReadFile(m_out.get(), sz, sizeof sz, &nRead, nullptr) && nRead > 0)
            str.append(sz, nRead);
        return str;
    }
    bool StillRunningAfter(DWORD nMs) const
    {
        return WaitForSingleObject(m_process.get(), nMs) == WAIT_TIMEOUT;
    }
    // Waits (bounded) until the output holds the text.
    bool Says(const std::string& strText) const
    {
        for (DWORD nWaited = 0; nWaited < CHILD_LIMIT_MS; nWaited += 100) {
            if (Output().find(strText) != std::string::npos) return true;
            if (WaitForSingleObject(m_process.get(), 100) == WAIT_OBJECT_0)
                return Output().find(strText) != std::string::npos;
        }
        return false;
    }

private:
    CFileHandle m_out;
    CKernelHandle m_process;
};

class ProcessesTest : public StandInTest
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
    // Display name -> how many entries have it, as a fresh reader finds the files.
    std::map<std::string, int> NamesOnDisk() const
    {
        std::map<std::string, int> m;
        const CStandInBook book = CStandInBook::Read(m_strPath);
        for (const CEntryData* lpEntry : book.Entries())
            if (const CProp* lpName = lpEntry->props.Find(g_tagDisplayName))
                ++m[std::get<std::string>(lpName->value)];
        return m;
    }
    // What standin_writer's "write" leaves of its own entries.
    static void ExpectWritten(std::map<std::string, int> mNames, const std::string& strName,
                              int nCount)
    {
        for (int i = 1; i <= nCount; ++i) {
            const std::string strEntry = strName + " " + std::to_string(i);
            EXPECT_EQ(mNames[strEntry], 0) << strEntry;
            EXPECT_EQ(mNames[strEntry + " changed"], i % 3 == 0 ? 0 : 1) << strEntry;
        }
    }
    HRESULT Create(const std::string& strName)
    {
        CBook book = OpenOk(m_strPath);
        if (!book.lpBook) return E_FAIL;
        com_ptr<IABContainer> pab =
            OpenContainer(book, MakeEntryId(CONTAINER_TYPE, 1), MAPI_MODIFY);
        com_ptr<IMAPIProp> created;
        EXPECT_EQ(pab->CreateEntry(0, nullptr, 0, created.put()), S_OK);
        CValues values;
        values.Text(g_tagDisplayName, strName);
        EXPECT_EQ(created->SetProps(values.size(), values.get(), nullptr), S_OK);
        return created->SaveChanges(FORCE_SAVE);
    }
};

TEST_F(ProcessesTest, WritersAtOnceLoseNothingAndDuplicateNothing)
{
    // Eight processes create, change and delete entries of their own, each
    // save on its own, every one of them meeting the others' saves and the
    // compactions of those that end first.
    constexpr int WRITERS = 8, ENTRIES = 25;
    std::vector<std::unique_ptr<CWriter>> vWriters;
    for (int n = 0; n < WRITERS; ++n)
        vWriters.push_back(std::make_unique<CWriter>(
            "\"" + m_strPath + "\" write " + std::to_string(ENTRIES) + " W" + std::to_string(n)));
    for (auto& writer : vWriters) EXPECT_EQ(writer->Wait(), 0) << writer->Output();

    const std::map<std::string, int> mNames = NamesOnDisk();
    for (int n = 0; n < WRITERS; ++n) ExpectWritten(mNames, "W" + std::to_string(n), ENTRIES);
    EXPECT_EQ(mNames.at("Ann"), 1);
    size_t nEntries = 0;
    for (const auto& [strName, nTimes] : mNames) nEntries += nTimes;
    EXPECT_EQ(nEntries, 1u + WRITERS * (ENTRIES - ENTRIES / 3));
    // Every writer folded the journal in as it ended: the file alone is the book.
    EXPECT_EQ(GetFileAttributesA(JournalPathFor(m_strPath).c_str()), INVALID_FILE_ATTRIBUTES);
    CBook book = OpenOk(m_strPath);
    EXPECT_TRUE(book.lpBook);
}

TEST_F(ProcessesTest, AWriterKilledWhileHoldingTheLockDoesNotBlockTheOthers)
{
    CWriter holder("\"" + m_strPath + "\" hold");
    ASSERT_TRUE(holder.Says("held")) << holder.Output();
    // A writer waits for the lock (it is still running after a while)...
    CWriter blocked("\"" + m_strPath + "\" write 3 Late");
    EXPECT_TRUE(blocked.StillRunningAfter(2000)) << blocked.Output();
    holder.Kill();
    // ...and goes on once its holder has been killed.
    EXPECT_EQ(blocked.Wait(), 0) << blocked.Output();
    ExpectWritten(NamesOnDisk(), "Late", 3);
}

TEST_F(ProcessesTest, AReadOnlyBookIsNotWritten)
{
    const auto journal = [this] {
        try {
            return ReadFileText(JournalPathFor(m_strPath));
        } catch (const CFileError&) {
            return std::string("(none)");
        }
    };
    // Once with no journal yet (the first save would rewrite the file), once
    // with one (a save would append to it).
    for (bool bJournal : {false, true}) {
        SCOPED_TRACE(bJournal ? "with a journal" : "without a journal");
        {
            CBook book = OpenOk(m_strPath);
            ASSERT_TRUE(book.lpBook);
            if (bJournal) {
                ASSERT_EQ(Create("Bea"), S_OK);  // the store stays open: so does its journal
                ASSERT_NE(journal(), "(none)");
            }
            const std::string strFile = FileText(), strJournal = journal();
            ASSERT_TRUE(SetFileAttributesA(m_strPath.c_str(), FILE_ATTRIBUTE_READONLY));
            EXPECT_EQ(Create("Cid"), E_ACCESSDENIED);
            com_ptr<IABContainer> pab =
                OpenContainer(book, MakeEntryId(CONTAINER_TYPE, 1), MAPI_MODIFY);
            CBytes ann = MakeEntryId(MAIL_USER_TYPE, 2);
            SBinary bin{static_cast<ULONG>(ann.size()), ann.data()};
            ENTRYLIST list{1, &bin};
            EXPECT_EQ(pab->DeleteEntries(&list, 0), E_ACCESSDENIED);
            EXPECT_EQ(FileText(), strFile);
            EXPECT_EQ(journal(), strJournal);
            book = CBook{};
            // Not even folded in at the last release.
            EXPECT_EQ(FileText(), strFile);
            EXPECT_EQ(journal(), strJournal);
        }
        EXPECT_EQ(NamesOnDisk().count("Cid"), 0u);
        EXPECT_EQ(NamesOnDisk().count("Ann"), 1u);
        ASSERT_TRUE(SetFileAttributesA(m_strPath.c_str(), FILE_ATTRIBUTE_NORMAL));
    }
}

TEST_F(ProcessesTest, ACompactionKeepsTheFilesAttributes)
{
    ASSERT_TRUE(
        SetFileAttributesA(m_strPath.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_EQ(Create("Bea"), S_OK);  // rewrites the file (it had no journal mark)
    EXPECT_EQ(NamesOnDisk().count("Bea"), 1u);
    const DWORD nAttributes = GetFileAttributesA(m_strPath.c_str());
    EXPECT_EQ(nAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE),
              DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    SetFileAttributesA(m_strPath.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Needs a small file system that fills: small-disk.sh mounts one and names
// it (its Windows path) in WABSTUB_SMALL_DISK.
TEST_F(ProcessesTest, AFullDiskFailsTheSaveWithItsReasonAndChangesNothing)
{
    char szDisk[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("WABSTUB_SMALL_DISK", szDisk, sizeof szDisk);
    if (n == 0 || n >= sizeof szDisk)
        GTEST_SKIP() << "no small disk to fill (small-disk.sh mounts one where it may)";
    std::string strBook = std::string(szDisk) + "\\book.json";
    CStandInBook seed;
    seed.AddMailUser(seed.AddContainer("Contacts", true), {{g_tagDisplayName, std::string("Ann")}});
    seed.Write(strBook);
    std::swap(m_strPath, strBook);
    const HRESULT hrFull = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    {
        CBook book = OpenOk(m_strPath);
        ASSERT_EQ(Create("Bea"), S_OK);  // the journal begins
        // A save larger than the room left fails with the disk's reason and
        // leaves both files as they were; a small one then succeeds.
        const std::string strLarge(48 * 1024, 'x');
        const std::string strFile = FileText();
        const std::string strJournal = ReadFileText(JournalPathFor(m_strPath));
        EXPECT_EQ(Create(strLarge), hrFull);
        EXPECT_EQ(Create(strLarge), hrFull);
        EXPECT_EQ(FileText(), strFile);
        EXPECT_EQ(ReadFileText(JournalPathFor(m_strPath)), strJournal);
        EXPECT_EQ(Create("Cid"), S_OK);
    }
    const auto mNames = NamesOnDisk();
    EXPECT_EQ(mNames.count("Bea") + mNames.count("Cid"), 2u);
    DeleteFileA(m_strPath.c_str());
    DeleteFileA(JournalPathFor(m_strPath).c_str());
    std::swap(m_strPath, strBook);
}

}  // namespace
}  // namespace wabstub_test
