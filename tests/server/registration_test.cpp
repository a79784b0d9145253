// Self-registration through Wine's regsvr32, and the failure paths through
// DllRegisterServer called directly, with the registry refusing a write.
#include "ServerTesting.h"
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
        // A 64-bit library registers under win64 only, so it unregisters cleanly.
        std::string strVersionKey = std::string(g_szLibraryKey) + "\\1.0\\0";
        EXPECT_EQ((RegString{REG_SZ, LoadedDllPath()}),
                  ReadValue(strVersionKey + "\\win64", nullptr));
        EXPECT_FALSE(KeyExists(strVersionKey + "\\win32"));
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
