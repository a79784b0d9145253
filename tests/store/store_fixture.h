#pragma once
// What the store tests share: a stand-in address book seeded per test, its
// controls, a leak check after every test, and an object that carries the six
// interface methods over a CAddressBook.
#include "server/IVORN_ZOZuzImpl.h"
#include "server/DOZA_ZOZuzTraits.h"
#include "store/AddressBook.h"
#include "StandInBook.h"
#include <gtest/gtest.h>
#include <wabtags.h>  // PR_GIVEN_NAME and the other property tags
#include <optional>
#include <string>
#include <vector>

namespace storetest {

using wabstub::CBytes;
using wabstub::CStrings;

// An object with the interface's six methods; enough IUnknown to call them.
class CTestObject : public IVORN_ZOZuzImpl<CTestObject, IVORN_ZOZuz, DOZA_ZOZuzLib_type_library>
{
public:
    using coclass_type = DOZA_ZOZuz;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    CAddressBook m_AddressBook;
};

// The calling thread's error information, taken (and so cleared).
struct CErrorInfoText
{
    bool bPresent = false;
    std::string strDescription;
    std::string strSource;
    GUID guid = GUID_NULL;
};
CErrorInfoText TakeErrorInfo();

// The default value of HKLM\Software\Microsoft\WAB\DLLPath.
void SetDLLPath(const std::string& strValue, DWORD dwType = REG_SZ);
void DeleteDLLPathKey();
// Sets (or with null, removes) a variable of the runtime library's environment.
void SetEnv(const char* pszName, const char* pszValue);

// The folder of the stand-in DLL, without a trailing backslash.
std::string StandInFolder();
// The Z:\ form of a Unix-style path is what the tests use; this makes a new
// empty folder under the temporary folder.
std::string NewFolder();
void RemoveFolder(const std::string& strFolder);

class CStoreTest : public ::testing::Test
{
protected:
    CStoreTest();
    void SetUp() override;
    void TearDown() override;

    // Writes the seeded book and points the server at it.
    void Seed();
    wabstub::CStandInBook Stored() const { return wabstub::CStandInBook::Read(m_strStorePath); }
    // The stand-in identifier of an entry as the cache shows it.
    static std::string HexId(const wabstub::CEntryData& entry);
    // The logged calls at one site since the last reset.
    nlohmann::json Calls(const std::string& strSite) const { return m_control.CallsTo(strSite); }
    void ExpectBackToBaseline() const;

    std::string m_strStorePath;
    wabstub::CStandInBook m_book;
    wabstub::CContainerData* m_lpPab = nullptr;
    wabstub::CStandInControl m_control;
    LONG m_nBaseBlocks = 0;
    LONG m_nBaseObjects = 0;
};

// The text of a property of an entry read back from the store; "<none>" when missing.
std::string TextOf(const wabstub::CEntryData& entry, uint32_t nTag);
// The multi-valued text, empty when missing.
CStrings StringsOf(const wabstub::CEntryData& entry, uint32_t nTag);
bool HasProp(const wabstub::CEntryData& entry, uint32_t nTag);
// The display names of the cache, in its order.
std::vector<std::string> Names(const CAddressBook& book);

}  // namespace storetest
