#pragma once
// CSV (RFC 4180): a header row of the record's field names, CRLF line ends,
// fields quoted when they hold a comma, a quote or a line break; UTF-8.
#include "ContactFile.h"

#include <string>
#include <vector>

// Every field, in record order.
std::string WriteCsv(const std::vector<CContactValues>& vContacts);

// The header may name any of the fields, in any order, case-insensitive; the
// first fault raises FileError naming strFile and the line.
std::vector<SImportedContact> ReadCsv(const std::string& strText, const std::string& strFile);
