// The scripting component through Wine's VBScript and JScript engines: each
// script prints a PASS or FAIL line per check and DONE at its end; what the
// scripts change is read back from the stand-in's store here.
#include "ScriptTesting.h"
#include <fstream>
#include <map>

namespace {

using namespace script_testing;
using namespace wabstub;

std::string FileBytes(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// cscript reads scripts as Windows-1252 only, so VBScript gets its Unicode
// text from a UTF-16 file, one text a line.
std::string UnicodeDataFile(const std::wstring& strLines)
{
    std::string strPath = NewStorePath() + ".txt";
    std::ofstream file(strPath, std::ios::binary);
    std::wstring strAll = L"\uFEFF" + strLines;
    file.write(reinterpret_cast<const char*>(strAll.data()), static_cast<std::streamsize>(strAll.size() * 2));
    return strPath;
}

const wchar_t g_szTestTexts[] = L"ZO\u00CB\r\n\u0161\u00E1rka\r\n\u4E2D\r\n";

class Reading : public ScriptTest, public testing::WithParamInterface<const char*>
{
};

TEST_P(Reading, ChangesNothing)
{
    const std::string strData = UnicodeDataFile(g_szTestTexts);
    const std::string strBefore = FileBytes(m_strStore);
    RunAndExpectPassed(GetParam(), {strData});
    EXPECT_EQ(strBefore, FileBytes(m_strStore));
    DeleteFileA(strData.c_str());
}

INSTANTIATE_TEST_SUITE_P(Scripts, Reading, testing::Values("read.vbs", "read.js"));

}  // namespace

namespace {

// The stand-in's first save on a seeded store rewrites the store through a
// temporary file beside it; a folder in that place makes the save fail.
class FlushFailure : public ScriptTest, public testing::WithParamInterface<const char*>
{
protected:
    void TearDown() override
    {
        RemoveDirectoryA((m_strStore + ".tmp").c_str());
        ScriptTest::TearDown();
    }
};

TEST_P(FlushFailure, ReachesTheScriptAndChangesNothing)
{
    ASSERT_TRUE(CreateDirectoryA((m_strStore + ".tmp").c_str(), nullptr));
    const std::string strBefore = FileBytes(m_strStore);
    RunAndExpectPassed(GetParam());
    EXPECT_EQ(strBefore, FileBytes(m_strStore));
}

INSTANTIATE_TEST_SUITE_P(Scripts, FlushFailure, testing::Values("flush_failure.vbs", "flush_failure.js"));

}  // namespace

namespace {

class Writing : public ScriptTest
{
protected:
    // The stored contacts by given name, each once.
    std::map<std::string, CEntryData> StoredByGivenName()
    {
        std::map<std::string, CEntryData> mapEntries;
        CStandInBook book = Stored();
        for (const CEntryData* lpEntry : book.Entries()) {
            if (lpEntry->nObjectType == 6) {
                EXPECT_TRUE(mapEntries.emplace(StoredText(*lpEntry, g_tagGiven), *lpEntry).second);
            }
        }
        return mapEntries;
    }
};

TEST_F(Writing, ThroughVBScriptReachesTheStore)
{
    const std::string strData = UnicodeDataFile(g_szTestTexts + std::wstring(L"\u0141\u00F3d\u017A\r\n"));
    RunAndExpectPassed("write.vbs", {strData});
    DeleteFileA(strData.c_str());

    auto mapStored = StoredByGivenName();
    std::vector<std::string> vNames;
    for (const auto& entry : mapStored) vNames.push_back(entry.first);
    // Bob was removed, Eve added and deleted, the Refresh dropped another addition.
    ASSERT_EQ((std::vector<std::string>{"Ann", "Dee", Ansi(L"Zo\u00EB"), Ansi(L"\u0160\u00E1rka")}), vNames);
    EXPECT_EQ("Surgeon", StoredText(mapStored["Ann"], g_tagJobTitle));  // not "Changed": Refresh dropped it
    EXPECT_EQ(Ansi(L"Z\u00FCrich"), StoredText(mapStored[Ansi(L"Zo\u00EB")], 0x3A59001E));
    EXPECT_EQ("New", StoredText(mapStored["Dee"], g_tagSurname));
    EXPECT_EQ("dee@example.org", StoredText(mapStored["Dee"], g_tagEmail));
    EXPECT_EQ("Typist", StoredText(mapStored["Dee"], g_tagJobTitle));
    EXPECT_EQ("(missing)", StoredText(mapStored[Ansi(L"\u0160\u00E1rka")], 0x3A59001E));
}

TEST_F(Writing, ThroughJScriptReachesTheStore)
{
    RunAndExpectPassed("write.js");

    auto mapStored = StoredByGivenName();
    EXPECT_EQ(4u, mapStored.size());
    EXPECT_EQ(0u, mapStored.count("Bob"));
    EXPECT_EQ("+1 555 0199", StoredText(mapStored["Jo"], g_tagMobile));
    EXPECT_EQ(Ansi(L"Z\u00FCrich \u0152uvre \u20AC"), StoredText(mapStored["Ann"], 0x3A59001E));
    EXPECT_EQ("Lee", StoredText(mapStored["Ann"], g_tagSurname));
}

}  // namespace
