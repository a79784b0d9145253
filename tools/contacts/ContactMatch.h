#pragma once
// How import and sync find a contact of the book again: by EntryID (vCard:
// UID), else by the given and last name and the first e-mail address.
#include "ContactFields.h"

#include <string>
#include <unordered_map>
#include <vector>

// Same person on a repeated import: the given and last name and the first e-mail
// address, letter case aside; a contact with none of them matches by EntryID only.
std::string MatchKey(const CContactValues& c);

// The contacts of the book that a file's contacts may match, each at most once.
class CBookIndex
{
public:
    // vUsed, when given, marks contacts that are taken already.
    explicit CBookIndex(const std::vector<CContactValues>& vBook,
                        std::vector<bool> vUsed = std::vector<bool>());

    // Position in the book, or -1: the EntryID first, else the name and e-mail address.
    long Match(const CContactValues& c);

private:
    long Use(size_t n);

    std::unordered_map<std::string, size_t> m_byEntryID;
    std::unordered_multimap<std::string, size_t> m_byKey;
    std::vector<bool> m_vUsed;
};
