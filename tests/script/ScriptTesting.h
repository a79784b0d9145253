#pragma once
// What the script tests share: both DLLs registered with Wine's regsvr32 in
// this program's prefix, a seeded stand-in address book, and cscript run on
// a test script with the PASS/FAIL/DONE protocol checked.
#include "StandInBook.h"
#include <wabtags.h>  // PR_GIVEN_NAME_A and the other property tags
#include "child_process.h"
#include "common/TestText.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace script_testing {

// A stored text property, or "(missing)".
std::string StoredText(const wabstub::CEntryData& entry, uint32_t nTag);

// Ann, Zoe and Sarka in the personal address book, Bob in a second
// container, and a distribution list that is no contact.
wabstub::CStandInBook SeedBook();

// Registers both DLLs; returns regsvr32's exit code (0 for success).
unsigned long Regsvr32(const std::string& strDll, bool bUnregister);

struct CScriptRun
{
    std::vector<std::string> vLines;  // standard output, line by line
    unsigned long nExitCode = 0;
    std::string strErr;  // what the host said of a failure it did not echo
};

// Runs "cscript //nologo" on a script of tests/script/scripts.
CScriptRun RunScript(const std::string& strScript, const std::vector<std::string>& vArgs = {});

// The protocol: PASS/FAIL lines, a last line DONE, the failure count as exit
// code. Every FAIL line and a missing DONE become test failures.
void ExpectAllPassed(const std::string& strScript, const CScriptRun& run);

// A fresh store for every test, the registry pointing the server at it.
class ScriptTest : public testing::Test
{
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    void RunAndExpectPassed(const std::string& strScript,
                            const std::vector<std::string>& vArgs = {})
    {
        ExpectAllPassed(strScript, RunScript(strScript, vArgs));
    }
    wabstub::CStandInBook Stored() const { return wabstub::CStandInBook::Read(m_strStore); }

    std::string m_strStore;
};

}  // namespace script_testing
