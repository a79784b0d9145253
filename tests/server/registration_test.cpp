// Self-registration through Wine's regsvr32, and the failure paths through
// DllRegisterServer called directly, with the registry refusing a write.
#include "ServerTesting.h"
#include "common/Architecture.h"
#include "common/ThreadErrorInfo.h"
#include <gtest/gtest.h>
#include <oleauto.h>
#include <olectl.h>

namespace {

const std::string g_strServerKey = std::string(g_szClassKey) + "\\InprocServer32";
const std::string g_strTypeLibKey = std::string(g_szClassKey) + "\\TypeLib";

// The path under which the DLL registers itself, as its loader reports it.
std::string LoadedDllPath()
{
    ServerDll dll;
    char szPath[MAX_PATH] = {};
    GetModuleFileNameA(dll.module(), szPath, MAX_PATH);
    return szPath;
}

HRESULT LoadRegisteredLibrary()
{
    ITypeLib* pLib = nullptr;
    HRESULT hr = LoadRegTypeLib(LIBID_DOZA_ZOZuzLib, 1, 0, 0, &pLib);
    if (pLib) pLib->Release();
    return hr;
}

class Registration : public testing::Test
{
protected:
    void SetUp() override { RemoveRegistration(); }
    void TearDown() override { RemoveRegistration(); }

    void ExpectRegistered()
    {
        EXPECT_EQ((RegString{REG_SZ, LoadedDllPath()}), ReadValue(g_strServerKey, nullptr));
        EXPECT_EQ((RegString{REG_SZ, "Apartment"}), ReadValue(g_strServerKey, "ThreadingModel"));
        EXPECT_EQ((RegString{REG_SZ, "{8FB12AEF-DF83-437F-9F47-271B1171B267}"}),
                  ReadValue(g_strTypeLibKey, nullptr));
        EXPECT_EQ((RegString{REG_SZ, "DOZA_ZOZuz"}), ReadValue(g_szClassKey, nullptr));
        // Those four values and nothing else: no ProgID, no LocalServer32.
        KeyShape classKey = ShapeOf(g_szClassKey), serverKey = ShapeOf(g_strServerKey),
                 typeLibKey = ShapeOf(g_strTypeLibKey);
        EXPECT_EQ(2u, classKey.nSubKeys);
        EXPECT_EQ(1u, classKey.nValues);
        EXPECT_EQ(0u, serverKey.nSubKeys);
        EXPECT_EQ(2u, serverKey.nValues);
        EXPECT_EQ(0u, typeLibKey.nSubKeys);
        EXPECT_EQ(1u, typeLibKey.nValues);
        EXPECT_EQ(S_OK, LoadRegisteredLibrary());
        // The library registers under its own architecture's key only, so it
        // unregisters cleanly and leaves the other architecture's alone.
        std::string strVersionKey = std::string(g_szLibraryKey) + "\\1.0\\0\\";
        EXPECT_EQ((RegString{REG_SZ, LoadedDllPath()}),
                  ReadValue(strVersionKey + g_szOwnSysKind, nullptr));
        EXPECT_FALSE(KeyExists(strVersionKey + g_szOtherSysKind));
        // Both interfaces marshal through the type library.
        for (const char* pszInterface : {g_szInterfaceKey, g_szInterface2Key})
            EXPECT_EQ((RegString{REG_SZ, "{00020424-0000-0000-C000-000000000046}"}),
                      ReadValue(std::string(pszInterface) + "\\ProxyStubClsid32", nullptr))
                << pszInterface;
    }

    void ExpectNothingRegistered()
    {
        EXPECT_FALSE(KeyExists(g_szClassKey));
        EXPECT_FALSE(KeyExists(g_szLibraryKey));
        EXPECT_FALSE(KeyExists(g_szInterfaceKey));
        EXPECT_FALSE(KeyExists(g_szInterface2Key));
        EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, LoadRegisteredLibrary());
    }

    // DllRegisterServer of the DLL loaded into this process.
    HRESULT RegisterInProcess()
    {
        ServerDll dll;
        auto pfnRegister = dll.Export<HRESULT WINAPI()>("DllRegisterServer");
        if (!pfnRegister) return E_UNEXPECTED;
        ClearThreadErrorInfo();
        return pfnRegister();
    }
};

TEST_F(Registration, Regsvr32RegistersTwiceAndUnregistersTwice)
{
    ASSERT_EQ(0u, RunRegsvr32(false));
    ExpectRegistered();
    ASSERT_EQ(0u, RunRegsvr32(false));
    ExpectRegistered();

    ASSERT_EQ(0u, RunRegsvr32(true));
    ExpectNothingRegistered();
    ASSERT_EQ(0u, RunRegsvr32(true));
    ExpectNothingRegistered();
}

// A folder whose name holds characters of the ANSI code page that only it maps
// right (0x80 is "€" in Windows-1252, not U+0080): both the class key and the
// type library name the file that is really there.
TEST_F(Registration, Regsvr32RegistersFromAFolderNamedWithEuroAndUmlaut)
{
    wchar_t szTemp[MAX_PATH];
    GetTempPathW(MAX_PATH, szTemp);
    const std::wstring strDir =
        std::wstring(szTemp) + L"K\u00f6ln \u20ac " + std::to_wstring(GetCurrentProcessId());
    const std::wstring strDll = strDir + L"\\DOZA_ZOZuz.dll";
    ASSERT_TRUE(CreateDirectoryW(strDir.c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(CopyFileW(ServerDllPath().c_str(), strDll.c_str(), FALSE));

    EXPECT_EQ(0u, RunRegsvr32(false, strDll));
    wchar_t szValue[MAX_PATH] = L"";
    DWORD cb = sizeof(szValue);
    EXPECT_EQ(ERROR_SUCCESS,
              RegGetValueW(HKEY_CLASSES_ROOT,
                           std::wstring(g_strServerKey.begin(), g_strServerKey.end()).c_str(),
                           nullptr, RRF_RT_REG_SZ, nullptr, szValue, &cb));
    EXPECT_EQ(strDll, szValue);
    BSTR bstrPath = nullptr;
    EXPECT_EQ(S_OK, QueryPathOfRegTypeLib(LIBID_DOZA_ZOZuzLib, 1, 0, 0, &bstrPath));
    EXPECT_EQ(strDll, bstrPath ? bstrPath : L"");
    SysFreeString(bstrPath);
    EXPECT_EQ(S_OK, LoadRegisteredLibrary());

    EXPECT_EQ(0u, RunRegsvr32(true, strDll));
    ExpectNothingRegistered();
    DeleteFileW(strDll.c_str());
    RemoveDirectoryW(strDir.c_str());
}

TEST_F(Registration, UnregisteringKeepsAClassKeyThatHoldsForeignSubkeys)
{
    ASSERT_EQ(0u, RunRegsvr32(false));
    HKEY hKey = nullptr;
    ASSERT_EQ(
        ERROR_SUCCESS,
        RegCreateKeyA(HKEY_CLASSES_ROOT, (std::string(g_szClassKey) + "\\Foreign").c_str(), &hKey));
    RegCloseKey(hKey);

    ASSERT_EQ(0u, RunRegsvr32(true));
    EXPECT_FALSE(KeyExists(g_strServerKey));
    EXPECT_FALSE(KeyExists(g_strTypeLibKey));
    EXPECT_TRUE(KeyExists(std::string(g_szClassKey) + "\\Foreign"));
    EXPECT_EQ(TYPE_E_LIBNOTREGISTERED, LoadRegisteredLibrary());
}

// A class-key write that the registry refuses: the first one written and the
// last one, so the undo must remove keys written before the failure too.
class ClassKeyRefused : public Registration, public testing::WithParamInterface<const char*>
{};

TEST_P(ClassKeyRefused, ReturnsTheRegistryErrorAndLeavesNothingRegistered)
{
    std::string strKey = std::string(g_szClassKey) + GetParam();
    ASSERT_EQ(ERROR_SUCCESS, CreateKeyDenying(strKey, KEY_SET_VALUE));

    EXPECT_EQ(HRESULT(0x80070005), RegisterInProcess());

    // Published without source or description; the GUID is not set either,
    // but Wine may report a stale one, so it is not checked.
    auto info = TakeThreadErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->bHasSource);
    EXPECT_EQ(L"", info->description);
    ExpectNothingRegistered();
}

INSTANTIATE_TEST_SUITE_P(FirstAndLastWrite, ClassKeyRefused,
                         testing::Values("\\InprocServer32", ""),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return *info.param ? "InprocServer32Key" : "ClassKey";
                         });

TEST_F(Registration, RefusedTypeLibraryGivesSelfregTypelibAndWritesNoClassKey)
{
    // RegisterTypeLib cannot write the version key of our library.
    ASSERT_EQ(ERROR_SUCCESS, CreateKeyDenying(std::string(g_szLibraryKey) + "\\1.0",
                                              KEY_SET_VALUE | KEY_CREATE_SUB_KEY));

    EXPECT_EQ(SELFREG_E_TYPELIB, RegisterInProcess());
    EXPECT_FALSE(KeyExists(g_szClassKey));
}

TEST(Unregistration, SucceedsWhenNothingIsRegistered)
{
    RemoveRegistration();
    ServerDll dll;
    auto pfnUnregister = dll.Export<HRESULT WINAPI()>("DllUnregisterServer");
    ASSERT_TRUE(pfnUnregister);
    EXPECT_EQ(S_OK, pfnUnregister());
    EXPECT_FALSE(KeyExists(g_szClassKey));
}

}  // namespace
