// Several scripts adding to one book at once, each in a cscript process of
// its own: every contact is stored once, and each Contact object knows its own.
#include "ScriptTesting.h"

#include <map>
#include <thread>

namespace script_testing {
namespace {

using namespace wabstub;

class ManyScripts : public ScriptTest
{};

TEST_F(ManyScripts, AddAndFlushAtOnceStoreEveryContactOnce)
{
    constexpr int WRITERS = 8, ADDS = 25;
    std::vector<CScriptRun> vRuns(WRITERS);
    std::vector<std::thread> vThreads;
    for (int n = 0; n < WRITERS; ++n)
        vThreads.emplace_back([&vRuns, n] {
            vRuns[n] = RunScript("many_adds.vbs", {"W" + std::to_string(n), std::to_string(ADDS)});
        });
    for (std::thread& thread : vThreads) thread.join();

    std::map<std::string, std::string> mNameOf;  // EntryID -> given name and surname
    std::map<std::string, int> mCounts;
    const CStandInBook book = Stored();  // throws when the files are no valid book
    for (const CEntryData* lpEntry : book.Entries()) {
        const std::string strName =
            StoredText(*lpEntry, PR_GIVEN_NAME_A) + " " + StoredText(*lpEntry, PR_SURNAME_A);
        mNameOf[BytesToHex(EntryIdOf(*lpEntry))] = strName;
        ++mCounts[strName];
    }
    for (int n = 0; n < WRITERS; ++n) {
        const std::string strWriter = "W" + std::to_string(n);
        ExpectAllPassed("many_adds.vbs " + strWriter, vRuns[n]);
        for (int i = 1; i <= ADDS; ++i)
            EXPECT_EQ(mCounts[strWriter + " " + std::to_string(i)], 1) << strWriter << " " << i;
        // Each report: the EntryID its Contact object has is the entry of that name.
        for (const std::string& strLine : vRuns[n].vLines) {
            if (strLine.rfind("PASS added ", 0) != 0) continue;
            const std::string strRest = strLine.substr(11);
            const size_t nSpace = strRest.find(' ');
            EXPECT_EQ(mNameOf[strRest.substr(0, nSpace)], strRest.substr(nSpace + 1)) << strLine;
        }
    }
    EXPECT_EQ(book.Entries().size(), 5u + WRITERS * ADDS);  // the seed has five entries
}

}  // namespace
}  // namespace script_testing
