// The address book of one WABOpen: containers and their entries in memory.
// Every saved change is appended to the store's journal; the store file itself
// is rewritten (compacted) only when the journal has grown to a quarter of it,
// and when the last user lets the store go. Processes that share the file
// change it and read it only while holding its CProcessLock.
#pragma once

#include "crossprocess.h"
#include "mapi.h"
#include "wabstub/format.h"

#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

namespace wabstub {

class CLiveStore
{
public:
    struct CContainer
    {
        uint32_t nId;
        std::string strName;
        bool bPab;
        std::list<std::shared_ptr<CEntryData>> lEntries;  // in file order
    };

    // The process's one store for the file: WABOpen calls on one file share
    // it, so that no opener's save overwrites another's changes. Reads the
    // file when it is new or was changed by someone else; a missing file is an
    // empty personal address book. Throws CStoreError.
    static std::shared_ptr<CLiveStore> Open(const std::string& strPath);
    // strKey: the file's name in the same spelling for every process.
    CLiveStore(const std::string& strPath, const std::string& strKey);
    ~CLiveStore();

    // Reads the files again if anyone has written them since this store last
    // read or wrote them. On failure the store keeps what it had and the
    // HRESULT says why; saves then fail the same way, so a file that became
    // unreadable is never overwritten.
    HRESULT Refresh();

    const std::vector<std::unique_ptr<CContainer>>& Containers() const { return m_vContainers; }
    CContainer* FindContainer(uint32_t nId) const;
    CContainer* Pab() const;
    std::shared_ptr<CEntryData> FindEntry(uint32_t nId) const;
    bool Contains(const CContainer& container, uint32_t nEntryId) const;

    // Stores an entry's properties: an existing one (nId set) in place, a new
    // one (nId 0) at the end of the container, receiving its id. The change is
    // on disk when this returns S_OK; if writing fails nothing changes and the
    // failure is returned.
    HRESULT SaveEntry(CEntryData& entry, uint32_t nContainerId);
    // Deletes the entries (of container nOnlyIn when not 0, else of any
    // container); nDeleted says how many went.
    HRESULT DeleteEntries(const std::vector<uint32_t>& vIds, uint32_t nOnlyIn, size_t& nDeleted);

private:
    using CEntryList = std::list<std::shared_ptr<CEntryData>>;
    struct CLocation
    {
        CContainer* lpContainer;
        CEntryList::iterator it;
    };
    void Load(CStoreData data);
    // Whether a change counted by the lock or a file's stamp says that
    // someone wrote the files since this store last read or wrote them.
    bool ChangedOnDisk() const;
    // Refresh with the lock held.
    HRESULT ReloadIfChanged();
    // Applies the lines others appended to the journal since this store read
    // or wrote it; false when the files changed otherwise (read them whole).
    // Throws CFileError and CFormatError, having changed nothing.
    bool ApplyJournalTail();
    // A read-only store file is never written: E_ACCESSDENIED.
    HRESULT CheckWritable() const;
    // Makes one change durable: a line appended to the journal (after a
    // compaction when the store file has no journal mark yet). Lock held.
    HRESULT Record(const std::string& strLine);
    HRESULT Append(const std::string& strLine);
    // Writes the whole store as a new store file with a new journal mark and
    // drops the journal, which no longer belongs to it.
    HRESULT Compact();
    void CompactIfDue();
    void Index(CContainer& container, CEntryList::iterator it);

    CProcessLock m_lock;
    bool m_bLoaded = false;
    uint64_t m_nGeneration = 0;  // the lock's count of changes when last read or written
    CStoreFiles m_files;         // the store file and journal as last read or written
    std::string m_strJournal;    // the store file's journal mark; empty when it has none

    std::string m_strPath;
    uint32_t m_nNextId = 1;
    std::vector<std::unique_ptr<CContainer>> m_vContainers;
    std::unordered_map<uint32_t, CContainer*> m_mContainers;
    std::unordered_map<uint32_t, CLocation> m_mEntries;
};

class CStoreError : public std::runtime_error
{
public:
    CStoreError(const std::string& strWhat, HRESULT hr) : std::runtime_error(strWhat), m_hr(hr) {}
    HRESULT m_hr;
};

// The store file WABOpen uses when the caller names none: the registry's
// "Wab File Name" default value, else the documented place under %APPDATA%.
std::string DefaultStorePath();

// The store file's full path in upper case: its one name in every process.
std::string StoreKey(const std::string& strPath);

// Set by SaveChanges: now, as a FILETIME.
CFileTime Now();

}  // namespace wabstub
