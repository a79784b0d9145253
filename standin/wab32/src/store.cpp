#include "store.h"

namespace wabstub {

namespace {

HRESULT HrFromWin32(unsigned long nError) {
    return nError == 0 ? E_FAIL : HRESULT_FROM_WIN32(nError);
}

// Makes every missing folder above a file.
void CreateParentFolders(const std::string& strPath) {
    for (size_t i = strPath.find_first_of("\\/", 3); i != std::string::npos;
         i = strPath.find_first_of("\\/", i + 1))
        CreateDirectoryA(strPath.substr(0, i).c_str(), nullptr);
}

std::string RegistryStorePath() {
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\WAB\\WAB4\\Wab File Name", 0, KEY_QUERY_VALUE,
                      &hKey) != ERROR_SUCCESS)
        return {};
    struct CKeyCloser {
        HKEY h;
        ~CKeyCloser() { RegCloseKey(h); }
    } closer{hKey};
    DWORD nType = 0, cb = 0;
    if (RegQueryValueExA(hKey, nullptr, nullptr, &nType, nullptr, &cb) != ERROR_SUCCESS ||
        (nType != REG_SZ && nType != REG_EXPAND_SZ) || cb == 0)
        return {};
    std::string str(cb, '\0');
    if (RegQueryValueExA(hKey, nullptr, nullptr, &nType, reinterpret_cast<BYTE*>(str.data()), &cb) !=
        ERROR_SUCCESS)
        return {};
    str.resize(strnlen(str.c_str(), cb));
    if (nType == REG_EXPAND_SZ) {
        char sz[MAX_PATH * 4];
        DWORD n = ExpandEnvironmentStringsA(str.c_str(), sz, sizeof sz);
        if (n > 0 && n <= sizeof sz)
            str = sz;
    }
    return str;
}

}  // namespace

std::string DefaultStorePath() {
    std::string str = RegistryStorePath();
    if (!str.empty())
        return str;
    char sz[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("APPDATA", sz, sizeof sz);
    if (n == 0 || n >= sizeof sz)
        throw CStoreError("neither \"Wab File Name\" nor APPDATA is set", MAPI_E_NOT_FOUND);
    return std::string(sz) + "\\WAB32 stand-in\\address-book.json";
}

CFileTime Now() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return CFileTime{uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime};
}

CLiveStore::CStamp CLiveStore::StampOf(const std::string& strPath) {
    CStamp stamp;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(strPath.c_str(), GetFileExInfoStandard, &data)) {
        stamp.bExists = true;
        stamp.nSize = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
        stamp.nWriteTime = uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
    }
    return stamp;
}

CStoreData CLiveStore::ReadStore(const std::string& strPath) {
    try {
        return StoreFromText(ReadFileText(strPath));
    } catch (const CFileError& e) {
        if (e.m_nError != ERROR_FILE_NOT_FOUND && e.m_nError != ERROR_PATH_NOT_FOUND)
            throw CStoreError(e.what(), HrFromWin32(e.m_nError));
        return EmptyStore();
    } catch (const CFormatError& e) {
        throw CStoreError(strPath + ": " + e.what(), MAPI_E_CORRUPT_DATA);
    }
}

std::shared_ptr<CLiveStore> CLiveStore::Open(const std::string& strPath) {
    // One store per file, found by its full path in any spelling.
    static auto* g_lpOpenStores = new std::unordered_map<std::string, std::weak_ptr<CLiveStore>>;
    char szFull[MAX_PATH * 4];
    DWORD n = GetFullPathNameA(strPath.c_str(), sizeof szFull, szFull, nullptr);
    std::string strKey = n > 0 && n < sizeof szFull ? szFull : strPath;
    CharUpperBuffA(strKey.data(), static_cast<DWORD>(strKey.size()));

    if (auto store = (*g_lpOpenStores)[strKey].lock()) {
        HRESULT hr = store->Refresh();
        if (FAILED(hr))
            throw CStoreError("cannot read " + strPath, hr);
        return store;
    }
    auto store = std::make_shared<CLiveStore>();
    store->m_strPath = strPath;
    store->m_stamp = StampOf(strPath);
    store->Load(ReadStore(strPath));
    (*g_lpOpenStores)[strKey] = store;
    return store;
}

HRESULT CLiveStore::Refresh() {
    CStamp stamp = StampOf(m_strPath);
    if (stamp == m_stamp)
        return S_OK;
    try {
        Load(ReadStore(m_strPath));
    } catch (const CStoreError& e) {
        return e.m_hr;
    }
    m_stamp = stamp;
    return S_OK;
}

void CLiveStore::Load(CStoreData data) {
    m_vContainers.clear();
    m_mContainers.clear();
    m_mEntries.clear();
    m_nNextId = data.nNextId;
    for (auto& c : data.vContainers) {
        auto container = std::make_unique<CContainer>(CContainer{c.nId, std::move(c.strName), c.bPab, {}});
        for (auto& e : c.vEntries) {
            container->lEntries.push_back(std::make_shared<CEntryData>(std::move(e)));
            Index(*container, std::prev(container->lEntries.end()));
        }
        m_mContainers[container->nId] = container.get();
        m_vContainers.push_back(std::move(container));
    }
}

void CLiveStore::Index(CContainer& container, CEntryList::iterator it) {
    m_mEntries[(*it)->nId] = CLocation{&container, it};
}

CLiveStore::CContainer* CLiveStore::FindContainer(uint32_t nId) const {
    auto it = m_mContainers.find(nId);
    return it == m_mContainers.end() ? nullptr : it->second;
}

CLiveStore::CContainer* CLiveStore::Pab() const {
    for (const auto& c : m_vContainers)
        if (c->bPab)
            return c.get();
    return nullptr;
}

std::shared_ptr<CEntryData> CLiveStore::FindEntry(uint32_t nId) const {
    auto it = m_mEntries.find(nId);
    return it == m_mEntries.end() ? nullptr : *it->second.it;
}

bool CLiveStore::Contains(const CContainer& container, uint32_t nEntryId) const {
    auto it = m_mEntries.find(nEntryId);
    return it != m_mEntries.end() && it->second.lpContainer == &container;
}

HRESULT CLiveStore::Persist() {
    nlohmann::json j = StoreHeaderToJson(m_nNextId);
    for (const auto& c : m_vContainers) {
        nlohmann::json jc = ContainerHeaderToJson(CContainerData{c->nId, c->strName, c->bPab, {}});
        auto& entries = jc["entries"];
        for (const auto& e : c->lEntries)
            entries.push_back(EntryToJson(*e));
        j["containers"].push_back(std::move(jc));
    }
    try {
        CreateParentFolders(m_strPath);
        WriteFileAtomic(m_strPath, JsonToText(j));
    } catch (const CFileError& e) {
        return HrFromWin32(e.m_nError);
    }
    m_stamp = StampOf(m_strPath);
    return S_OK;
}

HRESULT CLiveStore::SaveEntry(CEntryData& entry, uint32_t nContainerId) {
    if (HRESULT hr = Refresh(); FAILED(hr))
        return hr;
    if (entry.nId != 0) {
        std::shared_ptr<CEntryData> stored = FindEntry(entry.nId);
        if (!stored)
            return MAPI_E_NOT_FOUND;  // deleted since it was opened
        CPropMap old = std::move(stored->props);
        stored->props = entry.props;
        HRESULT hr = Persist();
        if (FAILED(hr))
            stored->props = std::move(old);
        return hr;
    }
    CContainer* lpContainer = FindContainer(nContainerId);
    if (lpContainer == nullptr)
        return MAPI_E_NOT_FOUND;
    auto stored = std::make_shared<CEntryData>(entry);
    stored->nId = m_nNextId++;
    lpContainer->lEntries.push_back(stored);
    HRESULT hr = Persist();
    if (FAILED(hr)) {
        lpContainer->lEntries.pop_back();
        --m_nNextId;
        return hr;
    }
    Index(*lpContainer, std::prev(lpContainer->lEntries.end()));
    entry.nId = stored->nId;
    return hr;
}

HRESULT CLiveStore::DeleteEntries(const std::vector<uint32_t>& vIds, uint32_t nOnlyIn, size_t& nDeleted) {
    // Unlinked nodes wait here so that a failed write can put each back where it was.
    struct CRemoved {
        uint32_t nId;
        CLocation where;
        CEntryList::iterator next;
    };
    nDeleted = 0;
    if (HRESULT hr = Refresh(); FAILED(hr))
        return hr;
    const CContainer* lpOnly = nOnlyIn ? FindContainer(nOnlyIn) : nullptr;
    if (nOnlyIn && lpOnly == nullptr)
        return MAPI_E_NOT_FOUND;
    CEntryList parked;
    std::vector<CRemoved> vRemoved;
    for (uint32_t nId : vIds) {
        auto it = m_mEntries.find(nId);
        if (it == m_mEntries.end() || (lpOnly && it->second.lpContainer != lpOnly))
            continue;
        CLocation where = it->second;
        auto next = std::next(where.it);
        parked.splice(parked.end(), where.lpContainer->lEntries, where.it);
        vRemoved.push_back({nId, where, next});
        m_mEntries.erase(it);
    }
    nDeleted = vRemoved.size();
    if (vRemoved.empty())
        return S_OK;
    HRESULT hr = Persist();
    if (FAILED(hr)) {
        for (auto r = vRemoved.rbegin(); r != vRemoved.rend(); ++r) {
            r->where.lpContainer->lEntries.splice(r->next, parked, r->where.it);
            m_mEntries[r->nId] = r->where;
        }
        nDeleted = 0;
    }
    return hr;
}

}  // namespace wabstub
