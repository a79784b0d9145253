#pragma once
// CSV (RFC 4180): a header row, CRLF line ends, fields quoted when they hold a
// comma, a quote or a line break; UTF-8. Written with the record's field names
// or Outlook's column names; read with those of Outlook, Google Contacts and
// Thunderbird too, comma, semicolon or tab separated, UTF-8, UTF-16 or Windows-1252.
#include "ContactFile.h"

#include <string>
#include <vector>

enum class CCsvColumns
{
    Record,
    Outlook
};

// Record: every field, in record order. Outlook: the fields Outlook has columns for.
std::string WriteCsv(const std::vector<CContactValues>& vContacts,
                     CCsvColumns eColumns = CCsvColumns::Record);

// The header may name any of the fields, in any order, case-insensitive;
// unknown columns are skipped with a warning in *pReport. The first fault
// raises FileError naming strFile and the line.
std::vector<CImportedContact> ReadCsv(const std::string& strText, const std::string& strFile,
                                      CReadReport* pReport = nullptr);
