/*
 * Splits CSV text into rows in one forward pass. Next hands each field to ReadQuoted or ReadPlain
 * by its first character; both stop on the separator, line end or end of text behind the field,
 * and Next consumes what they stopped on. Line ends are counted inside quotes as well as between
 * rows, so the reported lines match the file.
 */
#include "CsvTokenizer.h"

#include "ContactFile.h"
#include "Utf8.h"

bool CCsvTokenizer::Next(CCsvRow& row)
{
    // A line end that closes the text starts no further row: "a,b" plus a line end is one row.
    if (m_nPos >= m_strText.size()) return false;
    row.vFields.assign(1, std::string());
    row.nLine = m_nLine;
    for (;;) {
        if (m_nPos < m_strText.size() && m_strText[m_nPos] == '"')
            ReadQuoted(row.vFields.back());
        else
            ReadPlain(row.vFields.back());
        if (m_nPos >= m_strText.size()) return true;
        // Takes the separator or the first byte of the line end. For CR LF, 2 - 1 = 1 more byte is
        // skipped below.
        const char ch = m_strText[m_nPos++];
        if (ch == m_chSeparator) {
            row.vFields.emplace_back();
            continue;
        }
        // ch is '\r' or '\n': the end of the row.
        m_nPos += LineEndLength(m_strText, m_nPos - 1) - 1;
        ++m_nLine;
        return true;
    }
}

void CCsvTokenizer::ReadPlain(std::string& strField)
{
    while (m_nPos < m_strText.size()) {
        const char ch = m_strText[m_nPos];
        if (ch == m_chSeparator || ch == '\r' || ch == '\n') return;
        if (ch == '"')
            throw FileError(m_strFile, m_nLine, "quote inside a field that is not quoted");
        strField += ch;
        ++m_nPos;
    }
}

void CCsvTokenizer::ReadQuoted(std::string& strField)
{
    // Kept so that an unclosed quote is reported where it opens, not at the end of the text.
    const int nStart = m_nLine;
    ++m_nPos;
    for (;;) {
        if (m_nPos >= m_strText.size())
            throw FileError(m_strFile, nStart, "quoted field is not closed");
        if (const size_t nEnd = LineEndLength(m_strText, m_nPos)) {
            strField.append(m_strText, m_nPos, nEnd);
            m_nPos += nEnd;
            ++m_nLine;
            continue;
        }
        const char ch = m_strText[m_nPos++];
        if (ch != '"') {
            strField += ch;
            continue;
        }
        // A doubled quote stands for one and does not end the field.
        if (m_nPos < m_strText.size() && m_strText[m_nPos] == '"') {
            strField += '"';
            ++m_nPos;
            continue;
        }
        if (m_nPos < m_strText.size() && m_strText[m_nPos] != m_chSeparator &&
            m_strText[m_nPos] != '\r' && m_strText[m_nPos] != '\n')
            throw FileError(m_strFile, m_nLine, "text after the closing quote of a field");
        return;
    }
}

bool IsBlankRow(const CCsvRow& row)
{
    return row.vFields.size() == 1 && row.vFields[0].empty();
}

char DetectSeparator(const std::string& strText)
{
    size_t nComma = 0, nSemicolon = 0, nTab = 0;
    bool bQuoted = false;
    for (size_t i = 0; i < strText.size(); ++i) {
        const char ch = strText[i];
        // A doubled quote toggles twice and so changes nothing.
        if (ch == '"')
            bQuoted = !bQuoted;
        else if (!bQuoted && (ch == '\r' || ch == '\n'))
            break;
        else if (!bQuoted) {
            nComma += ch == ',';
            nSemicolon += ch == ';';
            nTab += ch == '\t';
        }
    }
    // On a tie a tab yields to a comma but beats a semicolon, and a semicolon yields to a comma.
    // With no separator at all the result is a comma.
    if (nTab > nComma && nTab >= nSemicolon) return '\t';
    return nSemicolon > nComma ? ';' : ',';
}
