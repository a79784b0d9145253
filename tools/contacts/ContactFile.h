#pragma once
// What the vCard and CSV readers hand to import, and the error they raise.
#include "ClientError.h"
#include "ContactFields.h"

#include <array>
#include <bitset>
#include <map>
#include <string>
#include <vector>

struct CFileText;

struct CImportedContact
{
    CContactValues values;
    std::bitset<CONTACT_FIELDS> present;  // fields the file gives; the others keep the stored value
    int nLine = 0;                        // where the contact starts in the file
    // vCard: the line of the property that gave each field, 0 for none (a sync
    // rewrites just those).
    std::array<int, CONTACT_FIELDS> sourceLines{};
};

// What a file holds that the record has no place for, counted while reading.
struct CReadReport
{
    size_t nExtraEmails = 0;    // beyond the third
    size_t nExtraPhones = 0;    // a second number of a kind that has one field
    size_t nPhonesNoField = 0;  // pager, car phone, ...
    size_t nExtraUrls = 0;      // the record has one web page
    size_t nAddressesNoField = 0;
    size_t nGroups = 0;  // group cards: the address book keeps contacts only
    // vCard properties or CSV columns with no field, by name.
    std::map<std::string, size_t> otherProperties;
    std::vector<std::string> vWarnings;  // said once before anything is written
};

// "book.vcf:12: message" (without a line: "book.vcf: message").
inline CClientError FileError(const std::string& strFile, int nLine, const std::string& strMessage)
{
    return CClientError(strFile + (nLine > 0 ? ":" + std::to_string(nLine) : std::string()) + ": " +
                        strMessage);
}

// "a, b, c": the first ten, then " and 12 more", so that a list stays short.
std::string ListFirstTen(const std::vector<std::string>& vItems);
// "line 3" or "lines 3, 7, 9": the first ten lines, then how many more.
std::string LinesList(const std::vector<int>& vLines);

// Warnings about how the file's text was read: UTF-16 of an odd length or with
// unpaired surrogates, bytes that are not UTF-8 in a UTF-8 file (read as Windows-1252).
void AddDecodingWarnings(const CFileText& text, const std::string& strFile, CReadReport& report);
void AddCp1252Warning(const std::vector<int>& vLines, const std::string& strFile,
                      CReadReport& report);
