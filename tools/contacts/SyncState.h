#pragma once
// What a sync knew at the end of its last run: which card is which contact,
// and a print of each side's values then. Kept outside the folder, in the
// user's profile, one file per address book and side.
#include "ContactFields.h"
#include "support/KernelHandle.h"

#include <bitset>
#include <string>
#include <vector>

struct CSyncPair
{
    std::string strEntryID;
    std::string strCardId;
    std::string strCardVersion;
    std::string strBookPrint;  // FieldPrint of the contact as the book held it
    std::string strCardPrint;  // FieldPrint of the card as import read it
};

// A print of the fields the address book stores, one hash per field, so that a
// change can be told field by field.
std::string FieldPrint(const CContactValues& values);
// Fields whose hashes differ; every stored field when either print is malformed.
std::bitset<CONTACT_FIELDS> ChangedFields(const std::string& strPrint, const std::string& strOther);

class CSyncState
{
public:
    // %LOCALAPPDATA%\DOZA_ZOZuz\sync\<hash of the key>.state for the book and the side's location.
    CSyncState(const std::string& strBook, const std::string& strSide,
               const std::string& strLocation);

    const std::string& Path() const { return m_strPath; }
    // The pairs of the last run; none when there was none (or the file is gone). A file
    // that cannot be read is an error, never a first run.
    std::vector<CSyncPair> Load();
    // Temporary file and rename; creates the folder. Nothing is written when the pairs
    // are the ones loaded.
    void Save(const std::vector<CSyncPair>& vPairs);
    // Held for a run: a second run on the same pair is refused while the first holds it.
    CFileHandle Lock() const;

private:
    std::string Text(const std::vector<CSyncPair>& vPairs) const;

    std::string m_strHeader;
    std::string m_strPath;
    std::string m_strLoaded;
};

// The address book this user's programs open: the path of its file, as the system keeps it.
std::string BookIdentity();
