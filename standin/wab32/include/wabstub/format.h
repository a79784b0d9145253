// The stand-in address book's data model and its store file (JSON).
// Shared by WAB32.DLL and by the test library that writes and reads store files.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace wabstub {

// A FILETIME as one number: 100-ns intervals since 1601-01-01 00:00:00 UTC.
struct CFileTime
{
    uint64_t nTicks = 0;
    bool operator==(const CFileTime& other) const { return nTicks == other.nTicks; }
};

using CBytes = std::vector<uint8_t>;
using CStrings = std::vector<std::string>;

// One value of each kind the store keeps, in the order of their MAPI types:
// PT_STRING8, PT_MV_STRING8, PT_SYSTIME, PT_LONG, PT_BINARY. Strings are ANSI text.
using CPropValue = std::variant<std::string, CStrings, CFileTime, int32_t, CBytes>;

constexpr uint32_t PropId(uint32_t nTag)
{
    return nTag >> 16;
}
constexpr uint32_t PropType(uint32_t nTag)
{
    return nTag & 0xFFFF;
}
constexpr uint32_t UNSPECIFIED_TYPE = 0x0000;

// The property type a value kind is stored as.
uint32_t TypeOf(const CPropValue& value);
// True for the types the store keeps.
bool IsStoredType(uint32_t nType);

struct CProp
{
    uint32_t nTag = 0;
    CPropValue value;
};

// The properties of one object. As in MAPI, a property identifier has one
// value at a time; the full tag (with its type) is kept beside it.
class CPropMap
{
public:
    // Throws std::invalid_argument when the value's kind does not match the tag's type.
    void Set(uint32_t nTag, CPropValue value);
    // Removes the property with the tag's identifier; false if there was none.
    bool Erase(uint32_t nTag);
    // The property with the tag's identifier whose type matches (PT_UNSPECIFIED matches any).
    const CProp* Find(uint32_t nTag) const;
    const std::map<uint32_t, CProp>& All() const { return m_mProps; }
    bool operator==(const CPropMap& other) const;

private:
    std::map<uint32_t, CProp> m_mProps;  // by property identifier
};

constexpr uint32_t CONTAINER_TYPE = 4;  // MAPI_ABCONT
constexpr uint32_t MAIL_USER_TYPE = 6;  // MAPI_MAILUSER
constexpr uint32_t DIST_LIST_TYPE = 8;  // MAPI_DISTLIST

struct CEntryData
{
    uint32_t nId = 0;
    uint32_t nObjectType = MAIL_USER_TYPE;
    CPropMap props;
};

// Entries sit in a deque so that references stay valid while a builder adds more.
struct CContainerData
{
    uint32_t nId = 0;
    std::string strName;
    bool bPab = false;
    std::deque<CEntryData> vEntries;
};

struct CStoreData
{
    uint32_t nNextId = 1;
    std::deque<CContainerData> vContainers;
    // The mark a journal must carry to belong to this file ("journal" in the
    // file); empty when the file has none, so that no journal applies to it.
    std::string strJournal;
};

constexpr const char* g_szFormatName = "wab32-standin-1";
constexpr const char* g_szPabName = "Contacts";

// A store file that cannot be understood.
class CFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A store file that cannot be read or written; carries the Win32 error code.
class CFileError : public std::runtime_error
{
public:
    CFileError(const std::string& strWhat, unsigned long nError)
        : std::runtime_error(strWhat), m_nError(nError)
    {}
    unsigned long m_nError;
};

// The address book a missing store file stands for: one empty personal address book.
CStoreData EmptyStore();

nlohmann::json PropsToJson(const CPropMap& props);
nlohmann::json EntryToJson(const CEntryData& entry);
// A container's fields without its entries.
nlohmann::json ContainerHeaderToJson(const CContainerData& container);
nlohmann::json StoreHeaderToJson(uint32_t nNextId, const std::string& strJournal = {});
std::string JsonToText(const nlohmann::json& j);

std::string StoreToText(const CStoreData& store);
// Validates everything; throws CFormatError.
CStoreData StoreFromText(const std::string& strText);

// Reads a whole file; throws CFileError (ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND when missing).
std::string ReadFileText(const std::string& strPath);
// Writes a temporary file beside the file (TempPathFor), then moves it over
// the file, which keeps its attributes; throws CFileError. On failure the old
// file is untouched and no temporary file is left behind.
void WriteFileAtomic(const std::string& strPath, const std::string& strText);
// "<path>.<process id>.tmp"
std::string TempPathFor(const std::string& strPath);
// Writes all of the text to a file handle, however many calls it takes;
// returns the Win32 error of the one that failed (ERROR_DISK_FULL for a
// write that took nothing), or 0.
unsigned long WriteAll(void* hFile, const std::string& strText);

// The journal beside a store file, "<path>.journal": one line of JSON per
// saved change, appended, so a save costs the size of the change. Its first
// line names the store file it belongs to; a torn last line (no newline, as a
// crash leaves it) is no change.
constexpr const char* g_szJournalFormatName = "wab32-standin-journal-1";
std::string JournalPathFor(const std::string& strPath);
std::string JournalHeaderLine(const std::string& strJournal);
std::string JournalSaveLine(const CEntryData& entry, uint32_t nContainerId, uint32_t nNextId);
std::string JournalDeleteLine(const std::vector<uint32_t>& vIds);
// A new mark for a store file and its journal.
std::string NewJournalMark();

// Whether a file exists, its size and write time: what tells that someone wrote it.
struct CFileStamp
{
    bool bExists = false;
    uint64_t nSize = 0;
    uint64_t nWriteTime = 0;
    bool operator==(const CFileStamp& o) const
    {
        return bExists == o.bExists && nSize == o.nSize && nWriteTime == o.nWriteTime;
    }
};
CFileStamp StampOf(const std::string& strPath);

// What reading a store learnt about its two files.
struct CStoreFiles
{
    CFileStamp stampMain, stampJournal;
    bool bJournalApplies = false;  // the journal belongs to the store file as read
    uint64_t cbJournal = 0;        // bytes of its complete lines
};
// The address book as the store file and its journal hold it together; a
// missing file is EmptyStore(). Throws CFileError (unreadable) and
// CFormatError (either file corrupt).
CStoreData ReadStoreFiles(const std::string& strPath, CStoreFiles& files);

// One change of the journal as its line holds it.
struct CJournalLine
{
    bool bSave = false;  // else a delete
    CEntryData entry;
    uint32_t nContainerId = 0;
    uint64_t nNextId = 0;  // 0 when it is not a number the store can take
    std::vector<uint32_t> vDeleted;
};

// The lines appended to a journal since a reader last read cbKnown bytes of
// complete lines of it. bApplies is false when there is no such journal any
// more (missing, shorter, or naming another store file than strMark): the
// whole store must then be read again. Throws CFileError and CFormatError.
struct CJournalTail
{
    bool bApplies = false;
    std::vector<CJournalLine> vLines;
    uint64_t cbJournal = 0;  // bytes of complete lines now
    CFileStamp stamp;        // of the journal, as read
};
CJournalTail ReadJournalTail(const std::string& strPath, const std::string& strMark,
                             uint64_t cbKnown);

// Entry identifiers handed to callers: 16 bytes,
//   0..3  flags, always 0
//   4..7  signature "WSB1"
//   8..11 object type, little-endian (4 container, 6 mail user, 8 distribution list)
//   12..15 store id, little-endian
constexpr size_t g_cbEntryId = 16;
CBytes MakeEntryId(uint32_t nObjectType, uint32_t nId);
void WriteEntryId(uint32_t nObjectType, uint32_t nId, uint8_t* lpb);  // g_cbEntryId bytes
bool ParseEntryId(const void* lpb, size_t cb, uint32_t& nObjectType, uint32_t& nId);

std::string AnsiToUtf8(const std::string& str);
// Characters the ANSI code page lacks become '?'.
std::string Utf8ToAnsi(const std::string& str);
// "2021-03-04T05:06:07.1234567Z"
std::string FileTimeToIso(CFileTime ft);
CFileTime FileTimeFromIso(const std::string& str);  // throws CFormatError
std::string BytesToHex(const void* lpb, size_t cb);
std::string BytesToHex(const CBytes& bytes);
CBytes HexToBytes(const std::string& str);     // throws CFormatError
std::string TagToText(uint32_t nTag);          // "3001001E"
uint32_t TagFromText(const std::string& str);  // throws CFormatError

}  // namespace wabstub
