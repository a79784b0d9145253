/*
 * Writes contacts as comma-separated text with CR LF line ends, either with the columns of
 * g_CsvOutlookColumns or with one column per contact field. Header and rows loop over the same
 * list, which keeps names and values aligned.
 */
#include "Csv.h"

#include "CsvColumns.h"

namespace {

std::string Quote(const std::string& strValue)
{
    // Semicolons and tabs need no quotes, since the separator written here is always a comma.
    if (strValue.find_first_of(",\"\r\n") == std::string::npos) return strValue;
    std::string out = "\"";
    // Inner quotes are doubled, which CCsvTokenizer::ReadQuoted undoes: 5" is written as "5""".
    for (char ch : strValue) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return out + "\"";
}

}  // namespace

std::string WriteCsv(const std::vector<CContactValues>& vContacts, CCsvColumns eColumns)
{
    std::string out;
    if (eColumns == CCsvColumns::Outlook) {
        // Without a byte-order mark Outlook and Excel read the file in the ANSI code page.
        out = "\xEF\xBB\xBF";
        bool bFirstColumn = true;
        for (const auto& column : g_CsvOutlookColumns) {
            out += std::string(bFirstColumn ? "" : ",") + column.pszName;
            bFirstColumn = false;
        }
        out += "\r\n";
        for (const CContactValues& c : vContacts) {
            bool bFirst = true;
            for (const auto& column : g_CsvOutlookColumns) {
                out += (bFirst ? "" : ",") + Quote(c.Text(column.eField));
                bFirst = false;
            }
            out += "\r\n";
        }
        return out;
    }
    for (int i = 0; i < CONTACT_FIELDS; ++i)
        out += std::string(i ? "," : "") + FieldInfo(FieldAt(i)).pszName;
    out += "\r\n";
    for (const CContactValues& c : vContacts) {
        for (int i = 0; i < CONTACT_FIELDS; ++i) out += (i ? "," : "") + Quote(c.Get(FieldAt(i)));
        out += "\r\n";
    }
    return out;
}
