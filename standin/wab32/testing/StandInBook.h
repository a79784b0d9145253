// For tests of code that talks to the Windows Address Book: build and read the
// stand-in's store files, point the registry at the stand-in, and drive its
// test controls.
#pragma once

#include "wabstub/control.h"
#include "wabstub/format.h"

#include <windows.h>

#include <wabdefs.h>
#include <wabapi.h>
#include <wabiab.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace wabstub {

using PropList = std::initializer_list<std::pair<uint32_t, CPropValue>>;

// A store file's contents, built or read back. Ids are given out in order of
// creation, as the stand-in does.
class CStandInBook
{
public:
    CStandInBook() = default;  // no containers yet
    explicit CStandInBook(CStoreData data) : m_data(std::move(data)) {}

    CContainerData& AddContainer(const std::string& strName, bool bPab = false);
    CEntryData& AddMailUser(CContainerData& container, PropList props = {});
    CEntryData& AddDistList(CContainerData& container, PropList props = {});

    void Write(const std::string& strPath) const;  // atomically; throws CFileError
    // The book as the library reads it: the file and its journal.
    static CStandInBook Read(const std::string& strPath);  // throws CFileError, CFormatError

    // These point into the book: keep the book (not a temporary from Read) while using them.
    CStoreData& Data() { return m_data; }
    const CStoreData& Data() const { return m_data; }
    // Every entry of every container, in order.
    std::vector<const CEntryData*> Entries() const;
    const CEntryData* FindEntry(uint32_t nId) const;
    // By the identifier the stand-in hands out; null when no entry has it.
    const CEntryData* FindEntry(const CBytes& entryId) const;
    const CContainerData* Pab() const;

private:
    CEntryData& AddEntry(CContainerData& container, uint32_t nObjectType, PropList props);
    CStoreData m_data;
};

// The identifiers the stand-in hands out for an entry and a container.
CBytes EntryIdOf(const CEntryData& entry);
CBytes EntryIdOf(const CContainerData& container);

// A FILETIME value from "YYYY-MM-DDThh:mm:ss.fffffffZ".
CFileTime Time(const std::string& strIso);

// The stand-in DLL's Windows path (Z:\...).
std::string StandInDllPath();

// Points the address-book lookup at the stand-in: HKLM\Software\Microsoft\WAB\DLLPath
// (default value) to StandInDllPath(), and the stand-in's default store file
// (HKCU\Software\Microsoft\WAB\WAB4\Wab File Name, default value) to strStorePath.
// Throws CFileError (carrying the registry error) on failure.
void UseStandIn(const std::string& strStorePath);

// A path in the temporary folder that no file has yet; a new one each call.
std::string NewStorePath();

// The stand-in's controls, through the module the code under test loads too.
class CStandInControl
{
public:
    CStandInControl();  // loads StandInDllPath(); throws std::runtime_error
    ~CStandInControl();
    CStandInControl(const CStandInControl&) = delete;
    CStandInControl& operator=(const CStandInControl&) = delete;

    void Reset() const;
    HRESULT FailCall(const std::string& strSite, ULONG nNth, HRESULT hr) const;
    nlohmann::json CallLog() const;
    // The logged calls at one site, in order.
    nlohmann::json CallsTo(const std::string& strSite) const;
    void SetLogging(bool bOn) const;
    LONG LiveBlocks() const;
    LONG LiveObjects() const;
    ULONG MisuseCount() const;
    nlohmann::json MisuseLog() const;
    LPWABOPEN WabOpen() const { return m_lpWabOpen; }
    HMODULE Module() const { return m_hModule; }

private:
    HMODULE m_hModule = nullptr;
    LPWABOPEN m_lpWabOpen = nullptr;
    LPWABSTUB_RESET m_lpReset = nullptr;
    LPWABSTUB_FAILCALL m_lpFailCall = nullptr;
    LPWABSTUB_CALLLOG m_lpCallLog = nullptr;
    LPWABSTUB_SETLOGGING m_lpSetLogging = nullptr;
    LPWABSTUB_LIVEBLOCKS m_lpLiveBlocks = nullptr;
    LPWABSTUB_LIVEOBJECTS m_lpLiveObjects = nullptr;
    LPWABSTUB_MISUSECOUNT m_lpMisuseCount = nullptr;
    LPWABSTUB_MISUSELOG m_lpMisuseLog = nullptr;
};

}  // namespace wabstub
