#include "Csv.h"

#include "Utf8.h"

#include <stdexcept>

namespace {

std::string Quote(const std::string& strValue)
{
    if (strValue.find_first_of(",\"\r\n") == std::string::npos)
        return strValue;
    std::string out = "\"";
    for (char ch : strValue)
        out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return out + "\"";
}

struct SRow
{
    std::vector<std::string> vFields;
    int nLine;
};

// Splits the text into rows; quoted fields may hold commas, quotes and line breaks.
class CTokenizer
{
public:
    CTokenizer(const std::string& strText, const std::string& strFile) : m_strText(strText), m_strFile(strFile)
    {
        if (m_strText.compare(0, 3, "\xEF\xBB\xBF") == 0)
            m_nPos = 3;
    }

    bool Next(SRow& row)
    {
        if (m_nPos >= m_strText.size())
            return false;
        row.vFields.assign(1, std::string());
        row.nLine = m_nLine;
        for (;;)
        {
            if (m_nPos < m_strText.size() && m_strText[m_nPos] == '"')
                ReadQuoted(row.vFields.back());
            else
                ReadPlain(row.vFields.back());
            if (m_nPos >= m_strText.size())
                return true;
            const char ch = m_strText[m_nPos++];
            if (ch == ',')
            {
                row.vFields.emplace_back();
                continue;
            }
            // ch is '\r' or '\n': the end of the row.
            if (ch == '\r' && m_nPos < m_strText.size() && m_strText[m_nPos] == '\n')
                ++m_nPos;
            ++m_nLine;
            return true;
        }
    }

private:
    void ReadPlain(std::string& strField)
    {
        while (m_nPos < m_strText.size())
        {
            const char ch = m_strText[m_nPos];
            if (ch == ',' || ch == '\r' || ch == '\n')
                return;
            if (ch == '"')
                throw FileError(m_strFile, m_nLine, "quote inside a field that is not quoted");
            strField += ch;
            ++m_nPos;
        }
    }

    void ReadQuoted(std::string& strField)
    {
        const int nStart = m_nLine;
        ++m_nPos;
        for (;;)
        {
            if (m_nPos >= m_strText.size())
                throw FileError(m_strFile, nStart, "quoted field is not closed");
            const char ch = m_strText[m_nPos++];
            if (ch == '\n')
                ++m_nLine;
            if (ch != '"')
            {
                strField += ch;
                continue;
            }
            if (m_nPos < m_strText.size() && m_strText[m_nPos] == '"')
            {
                strField += '"';
                ++m_nPos;
                continue;
            }
            if (m_nPos < m_strText.size() && m_strText.find_first_of(",\r\n", m_nPos) != m_nPos)
                throw FileError(m_strFile, m_nLine, "text after the closing quote of a field");
            return;
        }
    }

    const std::string& m_strText;
    const std::string& m_strFile;
    size_t m_nPos = 0;
    int m_nLine = 1;
};

bool IsBlank(const SRow& row)
{
    return row.vFields.size() == 1 && row.vFields[0].empty();
}

std::vector<EField> ReadHeader(const SRow& header, const std::string& strFile)
{
    std::vector<EField> vColumns;
    std::bitset<k_nFields> seen;
    for (const std::string& strName : header.vFields)
    {
        const std::optional<EField> eField = FindField(strName);
        if (!eField)
            throw FileError(strFile, header.nLine, "unknown field '" + strName + "' in the header");
        if (seen.test(static_cast<size_t>(*eField)))
            throw FileError(strFile, header.nLine, "field '" + strName + "' appears twice in the header");
        seen.set(static_cast<size_t>(*eField));
        vColumns.push_back(*eField);
    }
    return vColumns;
}

} // namespace

std::string WriteCsv(const std::vector<CContactValues>& vContacts)
{
    std::string out;
    for (int i = 0; i < k_nFields; ++i)
        out += std::string(i ? "," : "") + FieldInfo(FieldAt(i)).pszName;
    out += "\r\n";
    for (const CContactValues& c : vContacts)
    {
        for (int i = 0; i < k_nFields; ++i)
            out += (i ? "," : "") + Quote(c.Get(FieldAt(i)));
        out += "\r\n";
    }
    return out;
}

std::vector<SImportedContact> ReadCsv(const std::string& strText, const std::string& strFile)
{
    if (std::optional<int> nBad = FindInvalidUtf8(strText))
        throw FileError(strFile, *nBad, "not valid UTF-8 text");
    CTokenizer tokenizer(strText, strFile);
    SRow row;
    if (!tokenizer.Next(row) || IsBlank(row))
        throw FileError(strFile, 1, "no header row (the first line names the fields)");
    const std::vector<EField> vColumns = ReadHeader(row, strFile);

    std::vector<SImportedContact> vContacts;
    while (tokenizer.Next(row))
    {
        if (IsBlank(row))
            continue;
        if (row.vFields.size() != vColumns.size())
            throw FileError(strFile, row.nLine,
                            std::to_string(row.vFields.size()) + (row.vFields.size() == 1 ? " field" : " fields") +
                                ", but the header names " +
                                std::to_string(vColumns.size()));
        SImportedContact contact;
        contact.nLine = row.nLine;
        for (size_t i = 0; i < vColumns.size(); ++i)
        {
            try
            {
                contact.values.Set(vColumns[i], row.vFields[i]);
            }
            catch (const std::invalid_argument& e)
            {
                throw FileError(strFile, row.nLine, e.what());
            }
            contact.present.set(static_cast<size_t>(vColumns[i]));
        }
        vContacts.push_back(std::move(contact));
    }
    return vContacts;
}
