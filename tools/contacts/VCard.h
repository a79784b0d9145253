#pragma once
// vCard 3.0 (RFC 2426, with the text rules of RFC 6350): escaping, folding at
// 75 octets, CRLF line ends, UTF-8.
#include "ContactFile.h"

#include <string>
#include <vector>

std::string WriteVCards(const std::vector<CContactValues>& vContacts);

// Reads every card of a file; the first fault raises FileError naming strFile
// and the line. Properties the record has no field for are skipped.
std::vector<SImportedContact> ReadVCards(const std::string& strText, const std::string& strFile);

// Text-value escaping and the folding of one content line (exposed for tests).
std::string EscapeVCardText(const std::string& strValue);
std::string FoldVCardLine(const std::string& strLine);
