#include "store_fixture.h"
#include "support/RegKey.h"
#include <cstdlib>
#include <variant>

namespace storetest {

const char g_szDLLPathKey[] = "Software\\Microsoft\\WAB\\DLLPath";

CErrorInfoText TakeErrorInfo()
{
    CErrorInfoText text;
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info) return text;
    text.bPresent = true;
    BSTR bstr = nullptr;
    if (SUCCEEDED(info->GetDescription(&bstr)))
        text.strDescription = BstrToNarrow(CBstr::Attach(bstr).get());
    bstr = nullptr;
    if (SUCCEEDED(info->GetSource(&bstr))) text.strSource = BstrToNarrow(CBstr::Attach(bstr).get());
    info->GetGUID(&text.guid);
    return text;
}

void SetDLLPath(const std::string& strValue, DWORD dwType)
{
    CRegKey key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, g_szDLLPathKey, 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key.get(), nullptr, 0, dwType,
                             reinterpret_cast<const BYTE*>(strValue.c_str()),
                             static_cast<DWORD>(strValue.size() + 1)),
              ERROR_SUCCESS);
}

void DeleteDLLPathKey()
{
    LONG n = RegDeleteKeyA(HKEY_LOCAL_MACHINE, g_szDLLPathKey);
    ASSERT_TRUE(n == ERROR_SUCCESS || n == ERROR_FILE_NOT_FOUND) << n;
}

void SetEnv(const char* pszName, const char* pszValue)
{
    // "NAME=" removes the variable from the runtime library's copy.
    std::string str = std::string(pszName) + "=" + (pszValue ? pszValue : "");
    ASSERT_EQ(_putenv(str.c_str()), 0);
}

std::string StandInFolder()
{
    std::string str = wabstub::StandInDllPath();
    return str.substr(0, str.find_last_of('\\'));
}

std::string NewFolder()
{
    static unsigned s_nCounter = 0;
    char szTemp[MAX_PATH];
    GetTempPathA(sizeof(szTemp), szTemp);
    for (;;) {
        std::string str = std::string(szTemp) + "storetest-" +
                          std::to_string(GetCurrentProcessId()) + "-" +
                          std::to_string(++s_nCounter);
        if (CreateDirectoryA(str.c_str(), nullptr)) return str;
    }
}

void RemoveFolder(const std::string& strFolder)
{
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((strFolder + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string strName = fd.cFileName;
            if (strName == "." || strName == "..") continue;
            std::string strPath = strFolder + "\\" + strName;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveFolder(strPath);
            else
                DeleteFileA(strPath.c_str());
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryA(strFolder.c_str());
}

CStoreTest::CStoreTest() : m_strStorePath(wabstub::NewStorePath()) {}

void CStoreTest::SetUp()
{
    m_lpPab = &m_book.AddContainer(wabstub::g_szPabName, true);
    m_control.Reset();
    m_nBaseBlocks = m_control.LiveBlocks();
    m_nBaseObjects = m_control.LiveObjects();
}

void CStoreTest::TearDown()
{
    ExpectBackToBaseline();
    DeleteFileA(m_strStorePath.c_str());
}

void CStoreTest::ExpectBackToBaseline() const
{
    EXPECT_EQ(m_control.LiveBlocks(), m_nBaseBlocks);
    EXPECT_EQ(m_control.LiveObjects(), m_nBaseObjects);
    EXPECT_EQ(m_control.MisuseCount(), 0u) << m_control.MisuseLog().dump();
}

void CStoreTest::Seed()
{
    m_book.Write(m_strStorePath);
    wabstub::UseStandIn(m_strStorePath);
}

std::string CStoreTest::HexId(const wabstub::CEntryData& entry)
{
    return wabstub::BytesToHex(wabstub::EntryIdOf(entry));
}

std::string TextOf(const wabstub::CEntryData& entry, uint32_t nTag)
{
    const wabstub::CProp* lp = entry.props.Find(nTag);
    return lp ? std::get<std::string>(lp->value) : "<none>";
}

CStrings StringsOf(const wabstub::CEntryData& entry, uint32_t nTag)
{
    const wabstub::CProp* lp = entry.props.Find(nTag);
    return lp ? std::get<CStrings>(lp->value) : CStrings();
}

bool HasProp(const wabstub::CEntryData& entry, uint32_t nTag)
{
    return entry.props.Find(nTag) != nullptr;
}

std::vector<std::string> Names(const CAddressBook& book)
{
    std::vector<std::string> v;
    for (LONG i = 0; i < book.GetCount(); ++i) v.push_back(book.ContactAt(i).m_strDisplayName);
    return v;
}

}  // namespace storetest
