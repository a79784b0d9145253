#pragma once
// One side of a sync: a set of cards, each with a stable identifier and a
// version that changes whenever the card's bytes change.
#include <stdexcept>
#include <string>
#include <vector>

struct CCardVersion
{
    std::string strId;       // file name in the folder; href path on a server
    std::string strVersion;  // e.g. size+time+hash of the file; the ETag on a server
};

struct CCard
{
    std::string strId;
    std::string strVersion;
    std::string strBytes;  // the card as stored (UTF-8 text of one vCard)
};

// Raised when a conditional write finds the card changed or created meanwhile.
class CCardConflict : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class CCardSide
{
public:
    virtual ~CCardSide() = default;
    virtual const char* Name() const = 0;  // "folder", "server"
    // The folder path or collection URL, for messages and the state file's key.
    virtual std::string Location() const = 0;
    virtual std::vector<CCardVersion> List() = 0;  // every card now on the side
    // In batches on a server.
    virtual std::vector<CCard> Read(const std::vector<std::string>& vIds) = 0;
    // Creates a card; fails with CCardConflict when one of that name exists.
    // Returns its id and version.
    virtual CCardVersion Create(const std::string& strUid, const std::string& strBytes) = 0;
    // Replaces a card only while it still has strExpectedVersion; else
    // CCardConflict. Returns the new version.
    virtual std::string Replace(const std::string& strId, const std::string& strExpectedVersion,
                                const std::string& strBytes) = 0;
    // Removes a card only while it still has strExpectedVersion; else
    // CCardConflict. Gone already: not an error.
    virtual void Remove(const std::string& strId, const std::string& strExpectedVersion) = 0;
};
