#include "StandInBook.h"

#include <atomic>

namespace wabstub {

namespace {

void SetDefaultValue(HKEY hRoot, const char* szKey, const std::string& strValue)
{
    HKEY hKey = nullptr;
    LONG n = RegCreateKeyExA(hRoot, szKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey, nullptr);
    if (n != ERROR_SUCCESS)
        throw CFileError(std::string("cannot create ") + szKey, static_cast<unsigned long>(n));
    n = RegSetValueExA(hKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(strValue.c_str()),
                       static_cast<DWORD>(strValue.size() + 1));
    RegCloseKey(hKey);
    if (n != ERROR_SUCCESS)
        throw CFileError(std::string("cannot set ") + szKey, static_cast<unsigned long>(n));
}

template <class F>
F Export(HMODULE hModule, const char* szName)
{
    auto lp = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(hModule, szName)));
    if (lp == nullptr) throw std::runtime_error(std::string("the stand-in exports no ") + szName);
    return lp;
}

}  // namespace

CContainerData& CStandInBook::AddContainer(const std::string& strName, bool bPab)
{
    CContainerData c;
    c.nId = m_data.nNextId++;
    c.strName = strName;
    c.bPab = bPab;
    m_data.vContainers.push_back(std::move(c));
    return m_data.vContainers.back();
}

CEntryData& CStandInBook::AddEntry(CContainerData& container, uint32_t nObjectType, PropList props)
{
    CEntryData e;
    e.nId = m_data.nNextId++;
    e.nObjectType = nObjectType;
    for (const auto& [nTag, value] : props) e.props.Set(nTag, value);
    container.vEntries.push_back(std::move(e));
    return container.vEntries.back();
}

CEntryData& CStandInBook::AddMailUser(CContainerData& container, PropList props)
{
    return AddEntry(container, MAIL_USER_TYPE, props);
}

CEntryData& CStandInBook::AddDistList(CContainerData& container, PropList props)
{
    return AddEntry(container, DIST_LIST_TYPE, props);
}

void CStandInBook::Write(const std::string& strPath) const
{
    WriteFileAtomic(strPath, StoreToText(m_data));
}

CStandInBook CStandInBook::Read(const std::string& strPath)
{
    CStoreFiles files;
    CStoreData data = ReadStoreFiles(strPath, files);
    if (!files.stampMain.bExists) throw CFileError("cannot open " + strPath, ERROR_FILE_NOT_FOUND);
    return CStandInBook(std::move(data));
}

std::vector<const CEntryData*> CStandInBook::Entries() const
{
    std::vector<const CEntryData*> v;
    for (const auto& c : m_data.vContainers)
        for (const auto& e : c.vEntries) v.push_back(&e);
    return v;
}

const CEntryData* CStandInBook::FindEntry(uint32_t nId) const
{
    for (const CEntryData* lp : Entries())
        if (lp->nId == nId) return lp;
    return nullptr;
}

const CEntryData* CStandInBook::FindEntry(const CBytes& entryId) const
{
    uint32_t nType, nId;
    if (!ParseEntryId(entryId.data(), entryId.size(), nType, nId)) return nullptr;
    const CEntryData* lp = FindEntry(nId);
    return lp && lp->nObjectType == nType ? lp : nullptr;
}

const CContainerData* CStandInBook::Pab() const
{
    for (const auto& c : m_data.vContainers)
        if (c.bPab) return &c;
    return nullptr;
}

CBytes EntryIdOf(const CEntryData& entry)
{
    return MakeEntryId(entry.nObjectType, entry.nId);
}
CBytes EntryIdOf(const CContainerData& container)
{
    return MakeEntryId(CONTAINER_TYPE, container.nId);
}

CFileTime Time(const std::string& strIso)
{
    return FileTimeFromIso(strIso);
}

std::string StandInDllPath()
{
    std::string str = "Z:" WABSTUB_DLL_UNIX_PATH;
    for (char& c : str)
        if (c == '/') c = '\\';
    return str;
}

void UseStandIn(const std::string& strStorePath)
{
    SetDefaultValue(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\WAB\\DLLPath", StandInDllPath());
    SetDefaultValue(HKEY_CURRENT_USER, "Software\\Microsoft\\WAB\\WAB4\\Wab File Name",
                    strStorePath);
}

std::string NewStorePath()
{
    static std::atomic<unsigned> s_nCounter{0};
    char szDir[MAX_PATH];
    DWORD n = GetTempPathA(sizeof szDir, szDir);
    if (n == 0 || n >= sizeof szDir) throw CFileError("no temporary folder", GetLastError());
    // Wine hands the next test program the process id the last one had: the
    // time keeps paths apart across processes, so that whatever a program
    // keeps by a book's path (a sync's state) is not met by the next one.
    LARGE_INTEGER qpc;
    QueryPerformanceCounter(&qpc);
    std::string strBase = std::string(szDir) + "wabstub-" + std::to_string(GetCurrentProcessId()) +
                          "-" + std::to_string(static_cast<unsigned long long>(qpc.QuadPart)) + "-";
    for (;;) {
        std::string str = strBase + std::to_string(++s_nCounter) + ".json";
        if (GetFileAttributesA(str.c_str()) == INVALID_FILE_ATTRIBUTES &&
            GetFileAttributesA(TempPathFor(str).c_str()) == INVALID_FILE_ATTRIBUTES)
            return str;
    }
}

CStandInControl::CStandInControl()
{
    m_hModule = LoadLibraryA(StandInDllPath().c_str());
    if (m_hModule == nullptr) throw std::runtime_error("cannot load " + StandInDllPath());
    try {
        m_lpWabOpen = Export<LPWABOPEN>(m_hModule, "WABOpen");
        m_lpReset = Export<LPWABSTUB_RESET>(m_hModule, "WabStub_Reset");
        m_lpFailCall = Export<LPWABSTUB_FAILCALL>(m_hModule, "WabStub_FailCall");
        m_lpCallLog = Export<LPWABSTUB_CALLLOG>(m_hModule, "WabStub_CallLog");
        m_lpSetLogging = Export<LPWABSTUB_SETLOGGING>(m_hModule, "WabStub_SetLogging");
        m_lpLiveBlocks = Export<LPWABSTUB_LIVEBLOCKS>(m_hModule, "WabStub_LiveBlocks");
        m_lpLiveObjects = Export<LPWABSTUB_LIVEOBJECTS>(m_hModule, "WabStub_LiveObjects");
        m_lpMisuseCount = Export<LPWABSTUB_MISUSECOUNT>(m_hModule, "WabStub_MisuseCount");
        m_lpMisuseLog = Export<LPWABSTUB_MISUSELOG>(m_hModule, "WabStub_MisuseLog");
    } catch (...) {
        FreeLibrary(m_hModule);
        throw;
    }
}

CStandInControl::~CStandInControl()
{
    FreeLibrary(m_hModule);
}

void CStandInControl::Reset() const
{
    m_lpReset();
}
HRESULT CStandInControl::FailCall(const std::string& strSite, ULONG nNth, HRESULT hr) const
{
    return m_lpFailCall(strSite.c_str(), nNth, hr);
}
nlohmann::json CStandInControl::CallLog() const
{
    return nlohmann::json::parse(m_lpCallLog());
}
nlohmann::json CStandInControl::CallsTo(const std::string& strSite) const
{
    nlohmann::json out = nlohmann::json::array();
    for (auto& call : CallLog())
        if (call["call"] == strSite) out.push_back(call);
    return out;
}
void CStandInControl::SetLogging(bool bOn) const
{
    m_lpSetLogging(bOn ? TRUE : FALSE);
}
LONG CStandInControl::LiveBlocks() const
{
    return m_lpLiveBlocks();
}
LONG CStandInControl::LiveObjects() const
{
    return m_lpLiveObjects();
}
ULONG CStandInControl::MisuseCount() const
{
    return m_lpMisuseCount();
}
nlohmann::json CStandInControl::MisuseLog() const
{
    return nlohmann::json::parse(m_lpMisuseLog());
}

}  // namespace wabstub
