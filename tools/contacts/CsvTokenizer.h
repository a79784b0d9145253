#pragma once
// The grammar of CSV (RFC 4180) without any meaning of the columns: rows of
// fields split by a separator; a quoted field may hold separators, doubled
// quotes and line breaks.
#include <string>
#include <vector>

struct CCsvRow
{
    std::vector<std::string> vFields;
    int nLine;  // where the row starts in the file, 1-based
};

// Reads strText row by row; a fault raises FileError naming strFile and the line.
class CCsvTokenizer
{
public:
    CCsvTokenizer(const std::string& strText, const std::string& strFile, char chSeparator)
        : m_strText(strText), m_strFile(strFile), m_chSeparator(chSeparator)
    {}

    // False at the end of the text.
    bool Next(CCsvRow& row);

private:
    void ReadPlain(std::string& strField);
    void ReadQuoted(std::string& strField);

    const std::string& m_strText;
    const std::string& m_strFile;
    const char m_chSeparator;
    size_t m_nPos = 0;
    int m_nLine = 1;
};

// An empty line: one empty field.
bool IsBlankRow(const CCsvRow& row);

// ',', ';' or '\t': the one the first row (quoted parts aside) uses most.
char DetectSeparator(const std::string& strText);
