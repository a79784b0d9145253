#include "Table.h"

#include "Utf8.h"

#include <algorithm>

namespace {

// A line break or tab inside a value would break the table's lines.
std::string OneLine(const std::string& strValue)
{
    std::string out = strValue;
    std::replace_if(out.begin(), out.end(), [](char ch) { return ch == '\r' || ch == '\n' || ch == '\t'; }, ' ');
    return out;
}

std::string Pad(const std::string& strCell, size_t nWidth, bool bAlignRight)
{
    const std::string strFill(nWidth - DisplayWidth(strCell), ' ');
    return bAlignRight ? strFill + strCell : strCell + strFill;
}

} // namespace

std::string FormatTable(const std::vector<SColumn>& vColumns, const std::vector<std::vector<std::string>>& vRows)
{
    std::vector<std::vector<std::string>> vCells;
    std::vector<size_t> vWidths;
    for (const SColumn& column : vColumns)
        vWidths.push_back(DisplayWidth(column.strHeader));
    for (const auto& row : vRows)
    {
        std::vector<std::string> cells;
        for (size_t c = 0; c < vColumns.size(); ++c)
        {
            cells.push_back(TruncateToWidth(OneLine(c < row.size() ? row[c] : std::string()), vColumns[c].nMaxWidth));
            vWidths[c] = std::max(vWidths[c], DisplayWidth(cells.back()));
        }
        vCells.push_back(std::move(cells));
    }

    auto line = [&](const std::vector<std::string>& cells) {
        std::string out;
        for (size_t c = 0; c < cells.size(); ++c)
            out += (c ? "  " : "") + Pad(cells[c], vWidths[c], vColumns[c].bAlignRight);
        out.erase(out.find_last_not_of(' ') + 1);
        return out + "\n";
    };
    std::vector<std::string> header;
    for (const SColumn& column : vColumns)
        header.push_back(column.strHeader);
    std::string out = line(header);
    for (const auto& cells : vCells)
        out += line(cells);
    return out;
}
