// Both architectures in one prefix, as on 64-bit Windows: each registered by
// its own regsvr32 into its own registry view, used across apartments and by
// its own script host, unregistered in either order without breaking the
// other; and both clients on one address book.
#include "StandInBook.h"
#include "child_process.h"
#include "support/RegKey.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <fstream>
#include <string>

namespace {

const char g_szServerClass[] = "CLSID\\{5B3624EF-B213-43E7-A8E5-A94CD3BBDC01}\\InprocServer32";
const char g_szScriptClass[] = "CLSID\\{E6DAD842-E64E-4550-962D-E4EBE6BFFBB5}\\InprocServer32";
const char g_szServerLibrary[] = "TypeLib\\{8FB12AEF-DF83-437F-9F47-271B1171B267}";
const char g_szServerInterface[] = "Interface\\{E846454B-FDEE-4035-B17C-21674CC5E77F}";
const char g_szServerInterface2[] = "Interface\\{AEF823C5-5D2E-4B86-8C01-9D1CE4FC8D1C}";
const char g_szScriptInterface[] = "Interface\\{A60D9F22-2511-441A-8EAA-341AF4CC7240}";
const char g_szProgID[] = "DOZA_ZOZuz.AddressBook\\CLSID";

// One architecture's programs and the registry view its processes see.
struct CArchitecture
{
    const char* pszName;
    REGSAM view;
    const char* pszSysKind;
    std::string strSystemDir;  // its regsvr32.exe and cscript.exe
    std::string strServer, strScript, strContacts, strProbe, strStandIn;
};

std::string SystemDir(bool b64)
{
    char sz[MAX_PATH] = "";
    if (b64)
        GetSystemDirectoryA(sz, MAX_PATH);
    else
        GetSystemWow64DirectoryA(sz, MAX_PATH);
    return sz;
}

const CArchitecture& X64()
{
    static const CArchitecture arch{"64-bit",
                                    KEY_WOW64_64KEY,
                                    "win64",
                                    SystemDir(true),
                                    WinPath(DOZA_SERVER_DLL),
                                    WinPath(DOZA_SCRIPT_DLL),
                                    WinPath(DOZA_CONTACTS_EXE),
                                    WinPath(DOZA_PROBE_EXE),
                                    wabstub::StandInDllPath()};
    return arch;
}

const CArchitecture& X86()
{
    const std::string strDir = DOZA_X86_BUILD_DIR;
    static const CArchitecture arch{"32-bit",
                                    KEY_WOW64_32KEY,
                                    "win32",
                                    SystemDir(false),
                                    WinPath(strDir + "/src/DOZA_ZOZuz/server/DOZA_ZOZuz.dll"),
                                    WinPath(strDir + "/src/DOZA_ZOZuzScript/DOZA_ZOZuzScript.dll"),
                                    WinPath(strDir + "/tools/contacts/contacts.exe"),
                                    WinPath(strDir + "/tests/architectures/apartment_probe.exe"),
                                    WinPath(strDir + "/standin/WAB32.DLL")};
    return arch;
}

std::string Trimmed(std::string str)
{
    while (!str.empty() && (str.back() == '\n' || str.back() == '\r')) str.pop_back();
    return str;
}

// The default value of a key in one view; "(missing)" when there is none.
std::string DefaultValue(REGSAM view, const std::string& strKey)
{
    char sz[1024];
    DWORD cb = sizeof sz;
    CRegKey key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, strKey.c_str(), 0, KEY_READ | view, key.put()) !=
            ERROR_SUCCESS ||
        RegGetValueA(key.get(), nullptr, nullptr, RRF_RT_REG_SZ, nullptr, sz, &cb) != ERROR_SUCCESS)
        return "(missing)";
    return sz;
}

bool KeyExists(REGSAM view, const std::string& strKey)
{
    CRegKey key;
    return RegOpenKeyExA(HKEY_CLASSES_ROOT, strKey.c_str(), 0, KEY_READ | view, key.put()) ==
           ERROR_SUCCESS;
}

class SideBySide : public testing::Test
{
protected:
    void SetUp() override
    {
        // The sample book, and each architecture's stand-in in its own view.
        m_strStore = wabstub::NewStorePath();
        std::ifstream in(DOZA_SAMPLE_BOOK, std::ios::binary);
        std::ofstream(m_strStore, std::ios::binary) << in.rdbuf();
        wabstub::UseStandIn(m_strStore);
        CRegKey key;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\WAB\\DLLPath", 0,
                                  nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, key.put(),
                                  nullptr));
        const std::string& strStandIn = X86().strStandIn;
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key.get(), nullptr, 0, REG_SZ,
                                                reinterpret_cast<const BYTE*>(strStandIn.c_str()),
                                                static_cast<DWORD>(strStandIn.size() + 1)));
    }

    void TearDown() override
    {
        for (const CArchitecture* p : {&X64(), &X86()}) Register(*p, true);
        DeleteFileA(m_strStore.c_str());
    }

    // Both DLLs of one architecture with its own regsvr32.
    static void Register(const CArchitecture& arch, bool bUnregister)
    {
        for (const std::string& strDll : {arch.strServer, arch.strScript}) {
            std::vector<std::string> vArgs = {"/s"};
            if (bUnregister) vArgs.push_back("/u");
            vArgs.push_back(strDll);
            EXPECT_EQ(0u, RunChild(arch.strSystemDir + "\\regsvr32.exe", vArgs).nExitCode)
                << arch.pszName << " " << strDll << (bUnregister ? " /u" : "");
        }
    }

    // What the cross-apartment client prints, and what the script host lists.
    static std::string Probe(const CArchitecture& arch)
    {
        return Trimmed(RunChild(arch.strProbe, {}).strOut);
    }
    static std::string FirstListed(const CArchitecture& arch)
    {
        const CRunResult result =
            RunChild(arch.strSystemDir + "\\cscript.exe", {"//nologo", WinPath(DOZA_LIST_VBS)});
        return Trimmed(result.strOut.substr(0, result.strOut.find('\n')));
    }

    static void ExpectWorking(const CArchitecture& arch)
    {
        EXPECT_EQ("proxy 32 Ann Lee", Probe(arch)) << arch.pszName;
        EXPECT_EQ("Ann Lee", FirstListed(arch)) << arch.pszName;
    }

    std::string m_strStore;
};

TEST_F(SideBySide, EachArchitectureRegistersIntoItsOwnView)
{
    Register(X64(), false);
    Register(X86(), false);
    for (const CArchitecture* p : {&X64(), &X86()}) {
        EXPECT_EQ(p->strServer, DefaultValue(p->view, g_szServerClass)) << p->pszName;
        EXPECT_EQ(p->strScript, DefaultValue(p->view, g_szScriptClass)) << p->pszName;
        EXPECT_EQ(p->strServer,
                  DefaultValue(0, std::string(g_szServerLibrary) + "\\1.0\\0\\" + p->pszSysKind));
        ExpectWorking(*p);
    }
}

// Unregistering one architecture, then the other, in both orders.
struct COrder
{
    const CArchitecture& (*first)();
    const CArchitecture& (*second)();
};

class SideBySideOrder : public SideBySide, public testing::WithParamInterface<COrder>
{};

TEST_P(SideBySideOrder, UnregisteringOneLeavesTheOtherWorking)
{
    const CArchitecture &gone = GetParam().first(), &kept = GetParam().second();
    Register(kept, false);
    Register(gone, false);
    Register(gone, true);
    EXPECT_EQ("(missing)", DefaultValue(gone.view, g_szServerClass));
    EXPECT_EQ("CoCreateInstance failed with 0x80040154", Probe(gone));  // REGDB_E_CLASSNOTREG
    EXPECT_FALSE(KeyExists(0, std::string(g_szServerLibrary) + "\\1.0\\0\\" + gone.pszSysKind));
    ExpectWorking(kept);

    // Registering it again breaks nothing either.
    Register(gone, false);
    ExpectWorking(gone);
    ExpectWorking(kept);

    // The last one out removes everything, from both views.
    Register(gone, true);
    Register(kept, true);
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
        for (const char* pszKey :
             {g_szServerClass, g_szScriptClass, g_szServerLibrary, g_szServerInterface,
              g_szServerInterface2, g_szScriptInterface, g_szProgID})
            EXPECT_FALSE(KeyExists(view, pszKey)) << pszKey;
}

INSTANTIATE_TEST_SUITE_P(Orders, SideBySideOrder,
                         testing::Values(COrder{X64, X86}, COrder{X86, X64}),
                         [](const testing::TestParamInfo<COrder>& info) {
                             return info.param.first == X64 ? std::string("X64First")
                                                            : std::string("X86First");
                         });

// A contact added by either architecture's client is listed by the other's.
TEST_F(SideBySide, BothClientsShareOneBook)
{
    Register(X64(), false);
    Register(X86(), false);
    const struct
    {
        const CArchitecture& writer;
        const CArchitecture& reader;
        const char* pszFirst;
        const char* pszLast;
    } steps[] = {{X86(), X64(), "Thirty", "Two"}, {X64(), X86(), "Sixty", "Four"}};
    for (const auto& step : steps) {
        const CRunResult added =
            RunChild(step.writer.strContacts,
                     {"add", "--FirstName", step.pszFirst, "--LastName", step.pszLast});
        ASSERT_EQ(0u, added.nExitCode) << step.writer.pszName << ": " << added.strErr;
        const CRunResult listed = RunChild(step.reader.strContacts, {"list"});
        EXPECT_EQ(0u, listed.nExitCode) << listed.strErr;
        EXPECT_NE(std::string::npos,
                  listed.strOut.find(std::string(step.pszFirst) + " " + step.pszLast))
            << step.reader.pszName << " does not list what " << step.writer.pszName << " added:\n"
            << listed.strOut;
    }
    const std::string strBoth = RunChild(X86().strContacts, {"list"}).strOut;
    EXPECT_NE(std::string::npos, strBoth.find("Thirty Two")) << strBoth;
}

}  // namespace
