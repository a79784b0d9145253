// The scripting component through Wine's VBScript and JScript engines: each
// script prints a PASS or FAIL line per check and DONE at its end; what the
// scripts change is read back from the stand-in's store here.
#include "ScriptTesting.h"
#include "common/Architecture.h"
#include "common/TestFiles.h"
#include <fstream>
#include <map>
#include <optional>

namespace {

using namespace script_testing;
using namespace wabstub;

// cscript reads scripts as Windows-1252 only, so VBScript gets its Unicode
// text from a UTF-16 file, one text a line.
std::string UnicodeDataFile(const std::wstring& strLines)
{
    std::string strPath = NewStorePath() + ".txt";
    std::ofstream file(strPath, std::ios::binary);
    std::wstring strAll = L"\uFEFF" + strLines;
    file.write(reinterpret_cast<const char*>(strAll.data()),
               static_cast<std::streamsize>(strAll.size() * 2));
    return strPath;
}

const wchar_t g_szTestTexts[] = L"ZO\u00CB\r\n\u0161\u00E1rka\r\n\u4E2D\r\n";

class Reading : public ScriptTest, public testing::WithParamInterface<const char*>
{};

TEST_P(Reading, ChangesNothing)
{
    const std::string strData = UnicodeDataFile(g_szTestTexts);
    const std::string strBefore = FileBytes(m_strStore);
    RunAndExpectPassed(GetParam(), {strData});
    EXPECT_EQ(strBefore, FileBytes(m_strStore));
    DeleteFileA(strData.c_str());
}

INSTANTIATE_TEST_SUITE_P(Scripts, Reading, testing::Values("read.vbs", "read.js"));

TEST_F(ScriptTest, ABookThatCannotBeOpenedIsNeverShownAsEmpty)
{
    // A store cut off in the middle: the stand-in refuses it.
    std::ofstream(m_strStore, std::ios::binary) << "{\"format\": \"wab32-standin-1\", \"cont";
    RunAndExpectPassed("create_broken.vbs");
}

TEST_F(ScriptTest, ABirthdayThatIsNoDateIsRefused)
{
    RunAndExpectPassed("birthday.vbs");
}

TEST_F(ScriptTest, NamesAndTheBirthdayAreStored)
{
    RunAndExpectPassed("names_and_birthday.vbs");
}

}  // namespace

namespace {

// The stand-in refuses to write a store file that is read-only.
class FlushFailure : public ScriptTest, public testing::WithParamInterface<const char*>
{
protected:
    void TearDown() override
    {
        SetFileAttributesA(m_strStore.c_str(), FILE_ATTRIBUTE_NORMAL);
        ScriptTest::TearDown();
    }
};

TEST_P(FlushFailure, ReachesTheScriptAndChangesNothing)
{
    ASSERT_TRUE(SetFileAttributesA(m_strStore.c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string strBefore = FileBytes(m_strStore);
    RunAndExpectPassed(GetParam());
    EXPECT_EQ(strBefore, FileBytes(m_strStore));
}

INSTANTIATE_TEST_SUITE_P(Scripts, FlushFailure,
                         testing::Values("flush_failure.vbs", "flush_failure.js"));

TEST_F(FlushFailure, KeepsEveryChangeForTheNextFlush)
{
    RunAndExpectPassed("flush_retry.vbs", {m_strStore});
    std::vector<std::string> vNames;
    const CStandInBook book = Stored();
    for (const CEntryData* lpEntry : book.Entries())
        if (lpEntry->nObjectType == 6) vNames.push_back(StoredText(*lpEntry, PR_GIVEN_NAME_A));
    EXPECT_EQ((std::vector<std::string>{"Ann", Ansi(L"Zo\u00EB"), Ansi(L"\u0160\u00E1rka"), "Dee"}),
              vNames);
    EXPECT_EQ("Chief", StoredText(*book.Entries()[0], PR_TITLE_A));
}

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
                EXPECT_TRUE(
                    mapEntries.emplace(StoredText(*lpEntry, PR_GIVEN_NAME_A), *lpEntry).second);
            }
        }
        return mapEntries;
    }
};

TEST_F(Writing, ThroughVBScriptReachesTheStore)
{
    const std::string strData =
        UnicodeDataFile(g_szTestTexts + std::wstring(L"\u0141\u00F3d\u017A\r\n"));
    RunAndExpectPassed("write.vbs", {strData});
    DeleteFileA(strData.c_str());

    auto mapStored = StoredByGivenName();
    std::vector<std::string> vNames;
    for (const auto& entry : mapStored) vNames.push_back(entry.first);
    // Bob was removed, Eve added and deleted, the Refresh dropped another addition.
    ASSERT_EQ((std::vector<std::string>{"Ann", "Dee", Ansi(L"Zo\u00EB"), Ansi(L"\u0160\u00E1rka")}),
              vNames);
    EXPECT_EQ("Surgeon",
              StoredText(mapStored["Ann"], PR_TITLE_A));  // not "Changed": Refresh dropped it
    EXPECT_EQ(Ansi(L"Z\u00FCrich"),
              StoredText(mapStored[Ansi(L"Zo\u00EB")], PR_HOME_ADDRESS_CITY_A));
    EXPECT_EQ("New", StoredText(mapStored["Dee"], PR_SURNAME_A));
    EXPECT_EQ("dee@example.org", StoredText(mapStored["Dee"], PR_EMAIL_ADDRESS_A));
    EXPECT_EQ("Typist", StoredText(mapStored["Dee"], PR_TITLE_A));
    EXPECT_EQ("(missing)", StoredText(mapStored[Ansi(L"\u0160\u00E1rka")], PR_HOME_ADDRESS_CITY_A));
}

TEST_F(Writing, KeptValuesNeverHideAChange)
{
    RunAndExpectPassed("kept_values.vbs", {"4"});
    auto mapStored = StoredByGivenName();
    EXPECT_EQ("Chief", StoredText(mapStored["Ann"], PR_TITLE_A));
    EXPECT_EQ("Harbour Hospital", StoredText(mapStored["Ann"], PR_COMPANY_NAME_A));
    EXPECT_EQ("Publisher", StoredText(mapStored[Ansi(L"Zo\u00EB")], PR_TITLE_A));
}

TEST_F(Writing, ThroughJScriptReachesTheStore)
{
    RunAndExpectPassed("write.js");

    auto mapStored = StoredByGivenName();
    EXPECT_EQ(4u, mapStored.size());
    EXPECT_EQ(0u, mapStored.count("Bob"));
    EXPECT_EQ("+1 555 0199", StoredText(mapStored["Jo"], PR_MOBILE_TELEPHONE_NUMBER_A));
    EXPECT_EQ(Ansi(L"Z\u00FCrich \u0152uvre \u20AC"),
              StoredText(mapStored["Ann"], PR_HOME_ADDRESS_CITY_A));
    EXPECT_EQ("Lee", StoredText(mapStored["Ann"], PR_SURNAME_A));
}

}  // namespace

namespace {

const char g_szClassKey[] = "CLSID\\{E6DAD842-E64E-4550-962D-E4EBE6BFFBB5}";
const char g_szClassText[] = "{E6DAD842-E64E-4550-962D-E4EBE6BFFBB5}";

std::optional<std::string> ReadValue(const std::string& strKey, const char* pszName)
{
    char szData[1024];
    DWORD cb = sizeof(szData);
    if (RegGetValueA(HKEY_CLASSES_ROOT, strKey.c_str(), pszName, RRF_RT_REG_SZ, nullptr, szData,
                     &cb) != ERROR_SUCCESS)
        return std::nullopt;
    return std::string(szData);
}

bool KeyExists(const std::string& strKey)
{
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, strKey.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    RegCloseKey(hKey);
    return true;
}

class Registration : public ScriptTest
{
protected:
    void TearDown() override
    {
        EXPECT_EQ(0u, Regsvr32(DOZA_SCRIPT_DLL, false));  // as the other tests expect it
        ScriptTest::TearDown();
    }

    void ExpectRegistered()
    {
        char szPath[MAX_PATH] = {};
        HMODULE hModule = LoadLibraryA(WinPath(DOZA_SCRIPT_DLL).c_str());
        GetModuleFileNameA(hModule, szPath, MAX_PATH);
        FreeLibrary(hModule);
        const std::string strClass = g_szClassKey;
        const struct
        {
            std::string strKey;
            const char* pszName;
            std::string strData;
        } entries[] = {
            {strClass + "\\InprocServer32", nullptr, szPath},
            {strClass + "\\InprocServer32", "ThreadingModel", "Apartment"},
            {strClass + "\\ProgID", nullptr, "DOZA_ZOZuz.AddressBook.1"},
            {strClass + "\\VersionIndependentProgID", nullptr, "DOZA_ZOZuz.AddressBook"},
            {strClass + "\\TypeLib", nullptr, "{DF9210FB-07D8-444E-9784-B5743028E90D}"},
            {"DOZA_ZOZuz.AddressBook\\CLSID", nullptr, g_szClassText},
            {"DOZA_ZOZuz.AddressBook\\CurVer", nullptr, "DOZA_ZOZuz.AddressBook.1"},
            {"DOZA_ZOZuz.AddressBook.1\\CLSID", nullptr, g_szClassText},
            {std::string("TypeLib\\{DF9210FB-07D8-444E-9784-B5743028E90D}\\1.0\\0\\") +
                 g_szOwnSysKind,
             nullptr, szPath},
        };
        for (const auto& entry : entries)
            EXPECT_EQ(entry.strData, ReadValue(entry.strKey, entry.pszName).value_or("(missing)"))
                << entry.strKey;
        // A late-binding host marshals the dual interfaces with the type library.
        EXPECT_TRUE(KeyExists("Interface\\{A60D9F22-2511-441A-8EAA-341AF4CC7240}\\TypeLib"));
    }
};

TEST_F(Registration, Regsvr32RegistersAndUnregistersOnlyTheScriptingComponent)
{
    ASSERT_EQ(0u, Regsvr32(DOZA_SCRIPT_DLL, false));  // a second time over the suite's registration
    ExpectRegistered();
    RunAndExpectPassed("create.vbs", {"registered"});

    for (int i = 0; i < 2; ++i) ASSERT_EQ(0u, Regsvr32(DOZA_SCRIPT_DLL, true));
    for (const char* pszKey : {g_szClassKey, "DOZA_ZOZuz.AddressBook", "DOZA_ZOZuz.AddressBook.1",
                               "TypeLib\\{DF9210FB-07D8-444E-9784-B5743028E90D}",
                               "Interface\\{A60D9F22-2511-441A-8EAA-341AF4CC7240}"})
        EXPECT_FALSE(KeyExists(pszKey)) << pszKey;
    EXPECT_TRUE(KeyExists(
        "CLSID\\{5B3624EF-B213-43E7-A8E5-A94CD3BBDC01}\\InprocServer32"));  // the server's
    RunAndExpectPassed("create.vbs", {"unregistered"});

    ASSERT_EQ(0u, Regsvr32(DOZA_SCRIPT_DLL, false));
    ExpectRegistered();
    RunAndExpectPassed("create.vbs", {"registered"});
}

}  // namespace
