#pragma once
// What the vCard and CSV readers hand to import, and the error they raise.
#include "ClientError.h"
#include "ContactFields.h"

#include <bitset>
#include <string>
#include <vector>

struct SImportedContact
{
    CContactValues values;
    std::bitset<k_nFields> present; // fields the file gives; the others keep the stored value
    int nLine = 0;                  // where the contact starts in the file
};

// "book.vcf:12: message" (without a line: "book.vcf: message").
inline CClientError FileError(const std::string& strFile, int nLine, const std::string& strMessage)
{
    return CClientError(strFile + (nLine > 0 ? ":" + std::to_string(nLine) : std::string()) + ": " + strMessage);
}
