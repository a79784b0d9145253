/*
 * Prepares the surroundings of a script test and judges the outcome. ScriptTest registers both
 * DLLs once for a suite, then gives each test its own store, filled by SeedBook and made the
 * current one through UseStandIn. RunScript runs cscript as a child process and cuts its output
 * into lines, which ExpectAllPassed checks against the exit code. The store must be written and
 * selected before a script or a test creates the address book.
 */
#include "ScriptTesting.h"
#include <fstream>
#include <sstream>

namespace script_testing {

using namespace wabstub;

// The tag must name a text property: std::get throws if the value found is of another type.
std::string StoredText(const CEntryData& entry, uint32_t nTag)
{
    const CProp* lpProp = entry.props.Find(nTag);
    return lpProp ? std::get<std::string>(lpProp->value) : "(missing)";
}

// Tests depend on this content and its order: Ann is contact 1, Zoe contact 2, and the book counts
// 4 contacts because the distribution list is left out. A contact added here changes those numbers
// and the messages that quote them.
CStandInBook SeedBook()
{
    CStandInBook book;
    CContainerData& pab = book.AddContainer("Contacts", true);
    CContainerData& work = book.AddContainer("Work");
    // The one contact with times and a birthday; her single e-mail address is also the first in
    // the list of addresses.
    book.AddMailUser(
        pab, {{PR_DISPLAY_NAME_A, std::string("Ann Lee")},
              {PR_GIVEN_NAME_A, std::string("Ann")},
              {PR_SURNAME_A, std::string("Lee")},
              {PR_COMPANY_NAME_A, std::string("Harbour Clinic")},
              {PR_EMAIL_ADDRESS_A, std::string("ann@example.org")},
              {PR_CONTACT_EMAIL_ADDRESSES_A, CStrings{"ann@example.org", "a.lee@clinic.example"}},
              {PR_MOBILE_TELEPHONE_NUMBER_A, std::string("+44 7700 900123")},
              {PR_CREATION_TIME, Time("2021-01-04T05:06:07.0000000Z")},
              {PR_LAST_MODIFICATION_TIME, Time("2022-01-10T11:12:13.0000000Z")},
              {PR_BIRTHDAY, Time("1980-07-04T00:00:00.0000000Z")}});
    book.AddMailUser(pab, {{PR_DISPLAY_NAME_A, Ansi(L"Zo\u00EB M\u00FCller")},
                           {PR_GIVEN_NAME_A, Ansi(L"Zo\u00EB")},
                           {PR_SURNAME_A, Ansi(L"M\u00FCller")},
                           {PR_EMAIL_ADDRESS_A, std::string("zoe@example.de")},
                           {PR_CONTACT_EMAIL_ADDRESSES_A, CStrings{"zoe@example.de"}},
                           {PR_BUSINESS_TELEPHONE_NUMBER_A, std::string("+49 30 1234567")}});
    // The S and Z with caron exist in Windows-1252 but not in Latin-1, so a mix-up of the two
    // shows. With neither address nor telephone number, this contact also covers missing
    // properties.
    book.AddMailUser(pab, {{PR_DISPLAY_NAME_A, Ansi(L"\u0160\u00E1rka \u017D\u00E1kov\u00E1")},
                           {PR_GIVEN_NAME_A, Ansi(L"\u0160\u00E1rka")},
                           {PR_SURNAME_A, Ansi(L"\u017D\u00E1kov\u00E1")}});
    book.AddMailUser(work, {{PR_DISPLAY_NAME_A, std::string("Bob Stone")},
                            {PR_GIVEN_NAME_A, std::string("Bob")},
                            {PR_SURNAME_A, std::string("Stone")},
                            {PR_COMPANY_NAME_A, std::string("Stone & Sons")},
                            {PR_BUSINESS_TELEPHONE_NUMBER_A, std::string("+1 555 0100")}});
    book.AddDistList(work, {{PR_DISPLAY_NAME_A, std::string("Book club")}});
    return book;
}

unsigned long Regsvr32(const std::string& strDll, bool bUnregister)
{
    // /s keeps regsvr32 from opening a message box, which would hold up an unattended run.
    std::vector<std::string> vArgs = {"/s"};
    if (bUnregister) vArgs.push_back("/u");
    vArgs.push_back(WinPath(strDll));
    return RunChild("regsvr32.exe", vArgs).nExitCode;
}

CScriptRun RunScript(const std::string& strScript, const std::vector<std::string>& vArgs)
{
    // Without //nologo the host's banner would be reported as unexpected output. The script's own
    // arguments have to follow its path.
    std::vector<std::string> vAll = {"//nologo",
                                     WinPath(std::string(DOZA_SCRIPT_DIR) + "/" + strScript)};
    vAll.insert(vAll.end(), vArgs.begin(), vArgs.end());
    // The repeat needs exit code 0 and silence on both streams, so a run that reported anything is
    // never hidden by it. If the second run is silent too, the missing DONE fails the test.
    CRunResult result = RunChild("cscript.exe", vAll);
    // Every script writes before it ends; under heavy load Wine's cscript now
    // and then ends at once without running it or saying a word.
    if (result.nExitCode == 0 && result.strOut.empty() && result.strErr.empty())
        result = RunChild("cscript.exe", vAll);
    CScriptRun run;
    run.nExitCode = result.nExitCode;
    run.strErr = result.strErr;
    std::istringstream in(result.strOut);
    for (std::string strLine; std::getline(in, strLine);) {
        // cscript ends its lines with CR LF and getline removes just the LF. A CR left in place
        // would make the last line differ from "DONE".
        if (!strLine.empty() && strLine.back() == '\r') strLine.pop_back();
        run.vLines.push_back(strLine);
    }
    return run;
}

void ExpectAllPassed(const std::string& strScript, const CScriptRun& run)
{
    unsigned long nFailed = 0, nPassed = 0;
    for (const std::string& strLine : run.vLines) {
        // rfind with position 0 looks at the start of the line alone, so "FAIL " further on in a
        // message does not count.
        if (strLine.rfind("FAIL ", 0) == 0) {
            ++nFailed;
            ADD_FAILURE() << strScript << ": " << strLine;
        } else if (strLine.rfind("PASS ", 0) == 0) {
            ++nPassed;
        } else if (strLine != "DONE") {
            ADD_FAILURE() << strScript << ": unexpected output: " << strLine;
        }
    }
    // A syntax error or an uncaught one ends a script silently with code 0.
    EXPECT_TRUE(!run.vLines.empty() && run.vLines.back() == "DONE")
        << strScript << " did not reach its end (" << nPassed << " checks passed before, exit code "
        << run.nExitCode << "): " << run.strErr;
    // The script's count and the lines seen must agree: two FAIL lines need exit code 2.
    EXPECT_EQ(nFailed, run.nExitCode) << strScript;
    // A script that printed DONE without a single check is a failure too.
    EXPECT_GT(nPassed, 0u) << strScript;
}

// Registration changes the whole prefix, so once for a suite is enough; the stores are made test
// by test.
void ScriptTest::SetUpTestSuite()
{
    ASSERT_EQ(0u, Regsvr32(DOZA_SERVER_DLL, false));
    ASSERT_EQ(0u, Regsvr32(DOZA_SCRIPT_DLL, false));
    // The scripts' data is written for Windows-1252 (their time zone is set
    // by ctest: Wine takes it from the Unix TZ a process starts with).
    ASSERT_EQ(1252u, GetACP());
}

void ScriptTest::SetUp()
{
    // The file is complete before UseStandIn selects it, and fixtures built on this one create
    // their objects after this call.
    m_strStore = NewStorePath();
    SeedBook().Write(m_strStore);
    UseStandIn(m_strStore);
}

void ScriptTest::TearDown()
{
    // The results are ignored, since a test need not have left a journal behind.
    DeleteFileA(m_strStore.c_str());
    DeleteFileA((m_strStore + ".journal").c_str());
}

}  // namespace script_testing
