#pragma once
// Finds the contact of the book that a contact of an imported file is, so that a
// repeated import updates instead of adding twice.
#include "ContactFields.h"

#include <string>
#include <unordered_map>
#include <vector>

// Same person on a repeated import: the given and last name and the first e-mail
// address, letter case aside by the Unicode tables ("Zoë" is "ZOË"), as the
// address book stores them (a character its code page lacks becomes a look-alike
// or '?'); "" when the contact has none of them.
std::string MatchKey(const CContactValues& c);

// The contacts of the book that a file's contacts may match, each at most once.
class CBookIndex
{
public:
    explicit CBookIndex(const std::vector<CContactValues>& vBook);

    // Position in the book, or -1: the EntryID first, else the name and e-mail address.
    long Match(const CContactValues& c);

private:
    // The book's contacts of one key in book order; those before nNext are used.
    struct CCandidates
    {
        std::vector<size_t> vPositions;
        size_t nNext = 0;
    };

    long Use(size_t n);

    std::unordered_map<std::string, size_t> m_byEntryID;
    std::unordered_map<std::string, CCandidates> m_byKey;
    std::vector<bool> m_vUsed;
};
