#include "store.h"

#include "support/RegKey.h"

#include <algorithm>
#include <unordered_set>

namespace wabstub {

namespace {

HRESULT HrFromWin32(unsigned long nError)
{
    return nError == 0 ? E_FAIL : HRESULT_FROM_WIN32(nError);
}

// Makes every missing folder above a file.
void CreateParentFolders(const std::string& strPath)
{
    for (size_t i = strPath.find_first_of("\\/", 3); i != std::string::npos;
         i = strPath.find_first_of("\\/", i + 1))
        CreateDirectoryA(strPath.substr(0, i).c_str(), nullptr);
}

std::string RegistryStorePath()
{
    CRegKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\WAB\\WAB4\\Wab File Name", 0,
                      KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return {};
    const HKEY hKey = key.get();
    DWORD nType = 0, cb = 0;
    if (RegQueryValueExA(hKey, nullptr, nullptr, &nType, nullptr, &cb) != ERROR_SUCCESS ||
        (nType != REG_SZ && nType != REG_EXPAND_SZ) || cb == 0)
        return {};
    std::string str(cb, '\0');
    if (RegQueryValueExA(hKey, nullptr, nullptr, &nType, reinterpret_cast<BYTE*>(str.data()),
                         &cb) != ERROR_SUCCESS)
        return {};
    str.resize(strnlen(str.c_str(), cb));
    if (nType == REG_EXPAND_SZ) {
        char sz[MAX_PATH * 4];
        DWORD n = ExpandEnvironmentStringsA(str.c_str(), sz, sizeof sz);
        if (n > 0 && n <= sizeof sz) str = sz;
    }
    return str;
}

}  // namespace

std::string DefaultStorePath()
{
    std::string str = RegistryStorePath();
    if (!str.empty()) return str;
    char sz[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("APPDATA", sz, sizeof sz);
    if (n == 0 || n >= sizeof sz)
        throw CStoreError("neither \"Wab File Name\" nor APPDATA is set", MAPI_E_NOT_FOUND);
    return std::string(sz) + "\\WAB32 stand-in\\address-book.json";
}

std::string StoreKey(const std::string& strPath)
{
    char szFull[MAX_PATH * 4];
    DWORD n = GetFullPathNameA(strPath.c_str(), sizeof szFull, szFull, nullptr);
    std::string strKey = n > 0 && n < sizeof szFull ? szFull : strPath;
    CharUpperBuffA(strKey.data(), static_cast<DWORD>(strKey.size()));
    return strKey;
}

CFileTime Now()
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return CFileTime{uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime};
}

std::shared_ptr<CLiveStore> CLiveStore::Open(const std::string& strPath)
{
    // One store per file, found by its full path in any spelling.
    static auto* g_lpOpenStores = new std::unordered_map<std::string, std::weak_ptr<CLiveStore>>;
    const std::string strKey = StoreKey(strPath);

    if (auto store = (*g_lpOpenStores)[strKey].lock()) {
        HRESULT hr = store->Refresh();
        if (FAILED(hr)) throw CStoreError("cannot read " + strPath, hr);
        return store;
    }
    auto store = std::make_shared<CLiveStore>(strPath, strKey);
    if (HRESULT hr = store->Refresh(); FAILED(hr)) throw CStoreError("cannot read " + strPath, hr);
    (*g_lpOpenStores)[strKey] = store;
    return store;
}

CLiveStore::CLiveStore(const std::string& strPath, const std::string& strKey)
    : m_lock(strKey), m_strPath(strPath)
{}

CLiveStore::~CLiveStore()
{
    // The journal is folded into the store file when the store is let go, so
    // that the file alone holds the address book again. A failure leaves the
    // journal, which is as good.
    try {
        CProcessLockHeld held(m_lock);
        if (SUCCEEDED(held.Result()) && m_files.bJournalApplies && SUCCEEDED(ReloadIfChanged()) &&
            m_files.bJournalApplies && SUCCEEDED(CheckWritable()))
            Compact();
    } catch (...) {}
}

bool CLiveStore::ChangedOnDisk() const
{
    return !m_bLoaded || m_lock.Generation() != m_nGeneration ||
           !(StampOf(m_strPath) == m_files.stampMain) ||
           !(StampOf(JournalPathFor(m_strPath)) == m_files.stampJournal);
}

HRESULT CLiveStore::Refresh()
{
    // The lock is taken only to read: no one changes the files meanwhile, so
    // what is read is one whole state of them, never a line half-written or a
    // journal that a compaction has just replaced.
    if (!ChangedOnDisk()) return S_OK;
    CProcessLockHeld held(m_lock);
    if (FAILED(held.Result())) return held.Result();
    return ReloadIfChanged();
}

HRESULT CLiveStore::ReloadIfChanged()
{
    if (!ChangedOnDisk()) return S_OK;
    const uint64_t nGeneration = m_lock.Generation();
    try {
        // Mostly the others have only appended to the journal: what they
        // appended is all there is to read.
        if (!m_bLoaded || !ApplyJournalTail()) {
            CStoreFiles files;
            Load(ReadStoreFiles(m_strPath, files));
            m_files = files;
        }
    } catch (const CFileError& e) {
        return HrFromWin32(e.m_nError);
    } catch (const CFormatError& e) {
        OutputDebugStringA(("WAB32 stand-in: " + m_strPath + ": " + e.what() + "\n").c_str());
        return MAPI_E_CORRUPT_DATA;
    }
    m_nGeneration = nGeneration;
    m_bLoaded = true;
    return S_OK;
}

bool CLiveStore::ApplyJournalTail()
{
    if (!m_files.bJournalApplies || !(StampOf(m_strPath) == m_files.stampMain)) return false;
    CJournalTail tail = ReadJournalTail(m_strPath, m_strJournal, m_files.cbJournal);
    if (!tail.bApplies) return false;
    // Judged whole before anything changes, as a full reading would be.
    std::unordered_set<uint32_t> sGone;  // deleted by an earlier line of the tail
    for (const CJournalLine& line : tail.vLines) {
        if (!line.bSave) {
            sGone.insert(line.vDeleted.begin(), line.vDeleted.end());
            continue;
        }
        const uint32_t nId = line.entry.nId;
        if (m_mContainers.count(nId)) throw CFormatError("a journal line saves a container");
        if ((!m_mEntries.count(nId) || sGone.count(nId)) && !FindContainer(line.nContainerId))
            throw CFormatError("a journal line saves into a container the store lacks");
        sGone.erase(nId);
    }
    for (CJournalLine& line : tail.vLines) {
        if (!line.bSave) {
            for (uint32_t nId : line.vDeleted)
                if (auto it = m_mEntries.find(nId); it != m_mEntries.end()) {
                    it->second.lpContainer->lEntries.erase(it->second.it);
                    m_mEntries.erase(it);
                }
            continue;
        }
        // Ids are never reused, as when the whole journal is read.
        if (line.nNextId > m_nNextId && line.nNextId <= 0xFFFFFFFFu)
            m_nNextId = static_cast<uint32_t>(line.nNextId);
        if (line.entry.nId >= m_nNextId) m_nNextId = line.entry.nId + 1;
        if (auto stored = FindEntry(line.entry.nId)) {
            stored->nObjectType = line.entry.nObjectType;
            stored->props = std::move(line.entry.props);
            continue;
        }
        CContainer* lpContainer = FindContainer(line.nContainerId);  // judged above
        lpContainer->lEntries.push_back(std::make_shared<CEntryData>(std::move(line.entry)));
        Index(*lpContainer, std::prev(lpContainer->lEntries.end()));
    }
    m_files.stampJournal = tail.stamp;
    m_files.cbJournal = tail.cbJournal;
    return true;
}

HRESULT CLiveStore::CheckWritable() const
{
    const DWORD nAttributes = GetFileAttributesA(m_strPath.c_str());
    return nAttributes != INVALID_FILE_ATTRIBUTES && (nAttributes & FILE_ATTRIBUTE_READONLY)
               ? E_ACCESSDENIED
               : S_OK;
}

void CLiveStore::Load(CStoreData data)
{
    m_vContainers.clear();
    m_mContainers.clear();
    m_mEntries.clear();
    m_nNextId = data.nNextId;
    m_strJournal = std::move(data.strJournal);
    size_t nEntries = 0;
    for (const auto& c : data.vContainers) nEntries += c.vEntries.size();
    m_mEntries.reserve(nEntries);
    for (auto& c : data.vContainers) {
        auto container =
            std::make_unique<CContainer>(CContainer{c.nId, std::move(c.strName), c.bPab, {}});
        for (auto& e : c.vEntries) {
            container->lEntries.push_back(std::make_shared<CEntryData>(std::move(e)));
            Index(*container, std::prev(container->lEntries.end()));
        }
        m_mContainers[container->nId] = container.get();
        m_vContainers.push_back(std::move(container));
    }
}

void CLiveStore::Index(CContainer& container, CEntryList::iterator it)
{
    m_mEntries[(*it)->nId] = CLocation{&container, it};
}

CLiveStore::CContainer* CLiveStore::FindContainer(uint32_t nId) const
{
    auto it = m_mContainers.find(nId);
    return it == m_mContainers.end() ? nullptr : it->second;
}

CLiveStore::CContainer* CLiveStore::Pab() const
{
    for (const auto& c : m_vContainers)
        if (c->bPab) return c.get();
    return nullptr;
}

std::shared_ptr<CEntryData> CLiveStore::FindEntry(uint32_t nId) const
{
    auto it = m_mEntries.find(nId);
    return it == m_mEntries.end() ? nullptr : *it->second.it;
}

bool CLiveStore::Contains(const CContainer& container, uint32_t nEntryId) const
{
    auto it = m_mEntries.find(nEntryId);
    return it != m_mEntries.end() && it->second.lpContainer == &container;
}

HRESULT CLiveStore::Compact()
{
    CStoreData data;
    data.nNextId = m_nNextId;
    data.strJournal = NewJournalMark();
    nlohmann::json j = StoreHeaderToJson(data.nNextId, data.strJournal);
    for (const auto& c : m_vContainers) {
        nlohmann::json jc = ContainerHeaderToJson(CContainerData{c->nId, c->strName, c->bPab, {}});
        auto& entries = jc["entries"];
        for (const auto& e : c->lEntries) entries.push_back(EntryToJson(*e));
        j["containers"].push_back(std::move(jc));
    }
    try {
        CreateParentFolders(m_strPath);
        WriteFileAtomic(m_strPath, JsonToText(j));
    } catch (const CFileError& e) {
        return HrFromWin32(e.m_nError);
    }
    m_strJournal = std::move(data.strJournal);
    // The old journal belongs to the old file now; one left behind is ignored.
    DeleteFileA(JournalPathFor(m_strPath).c_str());
    m_files = CStoreFiles{StampOf(m_strPath), StampOf(JournalPathFor(m_strPath)), false, 0};
    m_nGeneration = m_lock.Advance();
    return S_OK;
}

HRESULT CLiveStore::Append(const std::string& strLine)
{
    // A journal that does not belong to the file (left over, or none yet) is
    // begun anew; else the line goes after its last complete line, which,
    // read under the lock, is the end of what every process has written: what
    // lies beyond it is a torn line of a writer that ended mid-write.
    const std::string strJournalPath = JournalPathFor(m_strPath);
    const bool bBegin = !m_files.bJournalApplies;
    const std::string strText = bBegin ? JournalHeaderLine(m_strJournal) + strLine : strLine;
    CFileHandle file(CreateFileA(
        strJournalPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
        bBegin ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return HrFromWin32(GetLastError());
    const HANDLE h = file.get();
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(bBegin ? 0 : m_files.cbJournal);
    DWORD nError = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h)
                       ? WriteAll(h, strText)
                       : GetLastError();
    if (nError == ERROR_SUCCESS && !FlushFileBuffers(h)) nError = GetLastError();
    if (nError != ERROR_SUCCESS) {
        // Take back whatever got there, so that a failed save is no change
        // to anyone who reads the journal later; and take the journal's new
        // stamp as this store's, so that the next call does not read the
        // whole book again for a change that is none.
        SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
        SetEndOfFile(h);
        file.reset();
        m_files.stampJournal = StampOf(strJournalPath);
        return HrFromWin32(nError);
    }
    file.reset();
    m_files.stampJournal = StampOf(strJournalPath);
    m_files.bJournalApplies = true;
    m_files.cbJournal = static_cast<uint64_t>(at.QuadPart) + strText.size();
    m_nGeneration = m_lock.Advance();
    return S_OK;
}

HRESULT CLiveStore::Record(const std::string& strLine)
{
    if (HRESULT hr = CheckWritable(); FAILED(hr)) return hr;
    if (m_strJournal.empty() || !m_files.stampMain.bExists)
        if (HRESULT hr = Compact(); FAILED(hr)) return hr;
    return Append(strLine);
}

void CLiveStore::CompactIfDue()
{
    // A quarter keeps opening (file plus journal) within 1.25 reads of the
    // store, and each compaction pays for that many bytes of saves.
    constexpr uint64_t g_cbJournalMin = 64 * 1024;
    if (m_files.cbJournal >= std::max(g_cbJournalMin, m_files.stampMain.nSize / 4)) Compact();
}

HRESULT CLiveStore::SaveEntry(CEntryData& entry, uint32_t nContainerId)
{
    CProcessLockHeld held(m_lock);
    if (FAILED(held.Result())) return held.Result();
    if (HRESULT hr = ReloadIfChanged(); FAILED(hr)) return hr;
    std::shared_ptr<CEntryData> stored;
    CContainer* lpContainer = nullptr;
    CEntryData saved = entry;
    if (entry.nId != 0) {
        stored = FindEntry(entry.nId);
        if (!stored) return MAPI_E_NOT_FOUND;  // deleted since it was opened
        saved.nObjectType = stored->nObjectType;
        nContainerId = m_mEntries.at(entry.nId).lpContainer->nId;
    } else {
        lpContainer = FindContainer(nContainerId);
        if (lpContainer == nullptr) return MAPI_E_NOT_FOUND;
        saved.nId = m_nNextId;
    }
    const uint32_t nNextId = entry.nId != 0 ? m_nNextId : m_nNextId + 1;
    if (HRESULT hr = Record(JournalSaveLine(saved, nContainerId, nNextId)); FAILED(hr)) return hr;
    m_nNextId = nNextId;
    if (stored) {
        stored->props = std::move(saved.props);
    } else {
        lpContainer->lEntries.push_back(std::make_shared<CEntryData>(std::move(saved)));
        Index(*lpContainer, std::prev(lpContainer->lEntries.end()));
        entry.nId = lpContainer->lEntries.back()->nId;
    }
    CompactIfDue();
    return S_OK;
}

HRESULT CLiveStore::DeleteEntries(const std::vector<uint32_t>& vIds, uint32_t nOnlyIn,
                                  size_t& nDeleted)
{
    nDeleted = 0;
    CProcessLockHeld held(m_lock);
    if (FAILED(held.Result())) return held.Result();
    if (HRESULT hr = ReloadIfChanged(); FAILED(hr)) return hr;
    const CContainer* lpOnly = nOnlyIn ? FindContainer(nOnlyIn) : nullptr;
    if (nOnlyIn && lpOnly == nullptr) return MAPI_E_NOT_FOUND;
    std::vector<uint32_t> vGoing;
    std::unordered_set<uint32_t> sGoing;
    for (uint32_t nId : vIds) {
        auto it = m_mEntries.find(nId);
        if (it != m_mEntries.end() && (!lpOnly || it->second.lpContainer == lpOnly) &&
            sGoing.insert(nId).second)
            vGoing.push_back(nId);
    }
    if (vGoing.empty()) return S_OK;
    if (HRESULT hr = Record(JournalDeleteLine(vGoing)); FAILED(hr)) return hr;
    for (uint32_t nId : vGoing) {
        auto it = m_mEntries.find(nId);
        it->second.lpContainer->lEntries.erase(it->second.it);
        m_mEntries.erase(it);
    }
    nDeleted = vGoing.size();
    CompactIfDue();
    return S_OK;
}

}  // namespace wabstub
