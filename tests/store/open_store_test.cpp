// Finding, loading and opening the address book.
#include "store_fixture.h"
#include <cstdlib>

namespace storetest {
namespace {

using OpenStore = CStoreTest;

TEST_F(OpenStore, PassesTheFixedWabParam)
{
    Seed();
    CAddressBook book;
    ASSERT_TRUE(book.IsOpen());
    nlohmann::json calls = Calls("WABOpen");
    ASSERT_EQ(calls.size(), 1u);
    const nlohmann::json& call = calls[0];
    EXPECT_EQ(call["cbSize"], sizeof(void*) == 8 ? 48 : 32);  // the structure's size on each
    EXPECT_EQ(call["hwnd"], 0);
    EXPECT_TRUE(call["fileName"].is_null());  // the default file
    EXPECT_EQ(call["flags"], 0x00400000);
    EXPECT_EQ(call["guidPSExt"], "{00000000-0000-0000-0000-000000000000}");
    EXPECT_EQ(call["reserved"], 0);
}

// {standin} stands for the stand-in's folder.
struct CPathCase
{
    const char* pszName;
    const char* pszValue;
    DWORD dwType;
    const char* pszCommonFiles;  // null: unset
    bool bOpens;
    const char* pszStatus;  // the open status's description when it does not open
};

const CPathCase g_PathCases[] = {
    {"full path", "{standin}\\WAB32.DLL", REG_SZ, nullptr, true, ""},
    {"value type not examined", "{standin}\\WAB32.DLL", REG_EXPAND_SZ, nullptr, true, ""},
    {"token expanded", "%CommonProgramFiles%\\WAB32.DLL", REG_SZ, "{standin}", true, ""},
    {"token in other letter case stays", "%COMMONPROGRAMFILES%\\WAB32.DLL", REG_SZ, "{standin}",
     false,
     "LoadLibraryA (%COMMONPROGRAMFILES%\\WAB32.DLL) failed with 0x8007007E (Module not found)"},
    {"unset variable counts as empty", "%CommonProgramFiles%\\WAB32.DLL", REG_SZ, nullptr, false,
     "LoadLibraryA (\\WAB32.DLL) failed with 0x8007007E (Module not found)"},
    {"other tokens stay", "%StandInFolder%\\WAB32.DLL", REG_EXPAND_SZ, "{standin}", false,
     "LoadLibraryA (%StandInFolder%\\WAB32.DLL) failed with 0x8007007E (Module not found)"},
    // The stand-in is loaded in this process (by the controls), so a retry
    // under the bare name would find it and open the store.
    {"missing file is not retried by bare name", "{standin}\\missing\\WAB32.DLL", REG_SZ, nullptr,
     false,
     "LoadLibraryA ({standin}\\missing\\WAB32.DLL) failed with 0x8007007E (Module not found)"},
};

std::string WithStandIn(std::string str)
{
    const std::string strMark = "{standin}";
    for (auto n = str.find(strMark); n != std::string::npos; n = str.find(strMark))
        str.replace(n, strMark.size(), StandInFolder());
    return str;
}

TEST_F(OpenStore, FindsTheLibraryThroughTheRegistryValue)
{
    m_book.AddMailUser(*m_lpPab, {{PR_DISPLAY_NAME, std::string("Ann Lee")}});
    Seed();
    const char* pszOld = std::getenv("CommonProgramFiles");
    const bool bHadCommonFiles = pszOld != nullptr;
    const std::string strCommonFiles = pszOld ? pszOld : "";
    SetEnv("StandInFolder", StandInFolder().c_str());
    for (const CPathCase& c : g_PathCases) {
        SCOPED_TRACE(c.pszName);
        SetDLLPath(WithStandIn(c.pszValue), c.dwType);
        SetEnv("CommonProgramFiles",
               c.pszCommonFiles ? WithStandIn(c.pszCommonFiles).c_str() : nullptr);
        m_control.Reset();
        {
            CAddressBook book;
            EXPECT_EQ(book.IsOpen(), c.bOpens);
            CAddressBook::CStatus status = book.OpenStatus();
            EXPECT_EQ(status.strDescription, WithStandIn(c.pszStatus));
            if (c.bOpens)
                EXPECT_EQ(status.hr, S_OK);
            else
                EXPECT_TRUE(FAILED(status.hr)) << status.hr;
            EXPECT_EQ(book.GetCount(), c.bOpens ? 1 : 0);
            EXPECT_EQ(Calls("WABOpen").size(), c.bOpens ? 1u : 0u);
        }
        ExpectBackToBaseline();
    }
    SetEnv("StandInFolder", nullptr);
    SetEnv("CommonProgramFiles", bHadCommonFiles ? strCommonFiles.c_str() : nullptr);
}

TEST_F(OpenStore, ReplacesOnlyTheFirstToken)
{
    Seed();
    // A folder really named like the token: found only if the second one stays.
    std::string strRoot = NewFolder();
    std::string strInner = strRoot + "\\%CommonProgramFiles%";
    ASSERT_TRUE(CreateDirectoryA(strInner.c_str(), nullptr));
    ASSERT_TRUE(
        CopyFileA(wabstub::StandInDllPath().c_str(), (strInner + "\\WAB32.DLL").c_str(), FALSE));
    SetDLLPath("%CommonProgramFiles%\\%CommonProgramFiles%\\WAB32.DLL");
    const char* pszOld = std::getenv("CommonProgramFiles");
    const bool bHadCommonFiles = pszOld != nullptr;
    const std::string strCommonFiles = pszOld ? pszOld : "";
    SetEnv("CommonProgramFiles", strRoot.c_str());
    {
        CAddressBook book;
        EXPECT_TRUE(book.IsOpen());
    }
    SetEnv("CommonProgramFiles", bHadCommonFiles ? strCommonFiles.c_str() : nullptr);
    RemoveFolder(strRoot);
}

TEST_F(OpenStore, LibraryWithoutWABOpenLeavesTheStoreClosed)
{
    Seed();
    char szSystem[MAX_PATH];
    GetSystemDirectoryA(szSystem, sizeof(szSystem));
    const std::string strPath = std::string(szSystem) + "\\version.dll";
    const bool bLoadedBefore = GetModuleHandleA(strPath.c_str()) != nullptr;
    SetDLLPath(strPath);
    {
        CAddressBook book;
        EXPECT_FALSE(book.IsOpen());
        EXPECT_EQ(book.GetCount(), 0);
        EXPECT_EQ(book.OpenStatus().hr, HRESULT(0x8007007F));  // ERROR_PROC_NOT_FOUND
        EXPECT_EQ(book.OpenStatus().strDescription,
                  "GetProcAddress (WABOpen) failed with 0x8007007F (Procedure not found)");
    }
    if (!bLoadedBefore) {
        EXPECT_EQ(GetModuleHandleA(strPath.c_str()), nullptr);  // not left loaded
    }
}

// The library goes with the object also when the address book did not open.
TEST_F(OpenStore, UnloadsTheLibraryWhateverTheOutcome)
{
    // A copy of its own, so that the controls' reference does not keep it.
    std::string strFolder = NewFolder();
    std::string strCopy = strFolder + "\\WAB32.DLL";
    ASSERT_TRUE(CopyFileA(wabstub::StandInDllPath().c_str(), strCopy.c_str(), FALSE));
    for (bool bCorrupt : {false, true}) {
        SCOPED_TRACE(bCorrupt ? "corrupt store file" : "store opens");
        wabstub::UseStandIn(m_strStorePath);
        SetDLLPath(strCopy);
        HANDLE h = CreateFileA(m_strStorePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                               nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        const char szText[] = "{\"not\": \"a store\"}";
        DWORD cb = 0;
        WriteFile(h, szText, bCorrupt ? sizeof(szText) - 1 : 0, &cb, nullptr);
        CloseHandle(h);
        if (!bCorrupt) DeleteFileA(m_strStorePath.c_str());  // missing: an empty address book
        {
            CAddressBook book;
            EXPECT_EQ(book.IsOpen(), !bCorrupt);
            EXPECT_NE(GetModuleHandleA(strCopy.c_str()), nullptr);
        }
        EXPECT_EQ(GetModuleHandleA(strCopy.c_str()), nullptr);
    }
    RemoveFolder(strFolder);
}

// Only S_OK opens; a closed store never calls into the address book, not even
// to load or to flush.
TEST_F(OpenStore, OnlySOkFromWABOpenOpens)
{
    m_book.AddMailUser(*m_lpPab, {{PR_DISPLAY_NAME, std::string("Ann Lee")}});
    Seed();
    const struct
    {
        HRESULT hr;
        HRESULT hrStatus;
        const char* pszStatus;
    } cases[] = {
        {S_FALSE, E_FAIL, "WABOpen returned 0x00000001 instead of S_OK"},
        {MAPI_W_ERRORS_RETURNED, E_FAIL, "WABOpen returned 0x00040380 instead of S_OK"},
        {E_FAIL, E_FAIL, "WABOpen failed with 0x80004005 (Call failed)"},
        {MAPI_E_NOT_ENOUGH_MEMORY, MAPI_E_NOT_ENOUGH_MEMORY,
         "WABOpen failed with 0x8007000E (Out of memory)"},
    };
    for (const auto& c : cases) {
        HRESULT hr = c.hr;
        SCOPED_TRACE(hr);
        m_control.Reset();
        ASSERT_EQ(m_control.FailCall("WABOpen", 1, hr), S_OK);
        {
            CAddressBook book;
            EXPECT_FALSE(book.IsOpen());
            EXPECT_EQ(book.OpenStatus().hr, c.hrStatus);
            EXPECT_EQ(book.OpenStatus().strDescription, c.pszStatus);
            EXPECT_EQ(book.GetCount(), 0);
            EXPECT_EQ(book.LoadContacts(), MAPI_E_NOT_INITIALIZED);
            EXPECT_EQ(book.Commit(), S_OK);  // nothing pending
            nlohmann::json log = m_control.CallLog();
            ASSERT_EQ(log.size(), 1u) << log.dump();
            EXPECT_EQ(log[0]["call"], "WABOpen");
        }
        ExpectBackToBaseline();
    }
}

// Without the controls: they would hold a module named WAB32.DLL, which a
// load by bare name finds before it searches any folder.
class BareNameFallback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_strStorePath = wabstub::NewStorePath();
        wabstub::CStandInBook book;
        book.AddMailUser(book.AddContainer(wabstub::g_szPabName, true),
                         {{PR_DISPLAY_NAME, std::string("Ann")}});
        book.Write(m_strStorePath);
        wabstub::UseStandIn(m_strStorePath);
        DeleteDLLPathKey();
        ASSERT_EQ(GetModuleHandleA("WAB32.DLL"), nullptr) << "a WAB32.DLL is still loaded";
    }
    void TearDown() override { DeleteFileA(m_strStorePath.c_str()); }

    static std::string ApplicationFolder()
    {
        char sz[MAX_PATH];
        GetModuleFileNameA(nullptr, sz, sizeof(sz));
        std::string str = sz;
        return str.substr(0, str.find_last_of('\\'));
    }

    std::string m_strStorePath;
};

TEST_F(BareNameFallback, LoadsFromTheApplicationFolder)
{
    std::string strCopy = ApplicationFolder() + "\\WAB32.DLL";
    ASSERT_TRUE(CopyFileA(wabstub::StandInDllPath().c_str(), strCopy.c_str(), FALSE));
    for (bool bEmptyValue : {false, true}) {
        SCOPED_TRACE(bEmptyValue ? "empty value" : "no key");
        if (bEmptyValue) SetDLLPath("");
        CAddressBook book;
        EXPECT_TRUE(book.IsOpen());
        EXPECT_EQ(book.GetCount(), 1);
    }
    DeleteDLLPathKey();
    EXPECT_EQ(GetModuleHandleA("WAB32.DLL"), nullptr);  // unloaded with the object
    DeleteFileA(strCopy.c_str());
}

TEST_F(BareNameFallback, IgnoresALibraryPlantedInTheCurrentFolder)
{
    std::string strFolder = NewFolder();
    ASSERT_TRUE(
        CopyFileA(wabstub::StandInDllPath().c_str(), (strFolder + "\\WAB32.DLL").c_str(), FALSE));
    char szOld[MAX_PATH];
    GetCurrentDirectoryA(sizeof(szOld), szOld);
    ASSERT_TRUE(SetCurrentDirectoryA(strFolder.c_str()));
    {
        CAddressBook book;
        EXPECT_FALSE(book.IsOpen());
        EXPECT_EQ(GetModuleHandleA("WAB32.DLL"), nullptr);
    }
    // The plant is real: a plain search by name would have taken it.
    HMODULE hPlanted = LoadLibraryA("WAB32.DLL");
    EXPECT_NE(hPlanted, nullptr);
    if (hPlanted) FreeLibrary(hPlanted);
    SetCurrentDirectoryA(szOld);
    RemoveFolder(strFolder);
}

}  // namespace
}  // namespace storetest
