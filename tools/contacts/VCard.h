#pragma once
// Writes vCard 3.0 (RFC 2426, with the text rules of RFC 6350): escaping,
// folding at 75 octets, CRLF line ends, UTF-8. Reads 2.1, 3.0 and 4.0.
#include "ContactFile.h"

#include <string>
#include <vector>

std::string WriteVCards(const std::vector<CContactValues>& vContacts);

// Reads every card of a file, of any version; the first fault raises FileError
// naming strFile and the line. What has no field is counted in *pReport.
std::vector<CImportedContact> ReadVCards(const std::string& strText, const std::string& strFile,
                                         CReadReport* pReport = nullptr);

// The first ':' outside a quoted parameter value, and whether a content line
// says QUOTED-PRINTABLE before it (shared with the card merge).
size_t FindValueColon(const std::string& strLine);
bool IsQuotedPrintable(const std::string& strLine);
// Splits a value at chSeparator where no backslash escapes it; the parts keep
// their escapes.
std::vector<std::string> SplitUnescaped(const std::string& strValue, char chSeparator);

// Text-value escaping and the folding of one content line (exposed for tests).
std::string EscapeVCardText(const std::string& strValue);
std::string FoldVCardLine(const std::string& strLine);
