#include "Table.h"

#include "Utf8.h"

#include <algorithm>

namespace {

// A line break or tab inside a value would break the table's lines.
std::string OneLine(const std::string& strValue)
{
    std::string out = strValue;
    std::replace_if(
        out.begin(), out.end(), [](char ch) { return ch == '\r' || ch == '\n' || ch == '\t'; },
        ' ');
    return out;
}

std::string Pad(const std::string& strCell, size_t nWidth, bool bAlignRight)
{
    const std::string strFill(nWidth - DisplayWidth(strCell), ' ');
    return bAlignRight ? strFill + strCell : strCell + strFill;
}

}  // namespace

// Narrows the widest column, one character at a time, down to its header.
void FitWidths(std::vector<size_t>& vWidths, const std::vector<CColumn>& vColumns,
               size_t nLineWidth)
{
    for (;;) {
        size_t nTotal = 2 * (vWidths.size() - 1);
        for (size_t nWidth : vWidths) nTotal += nWidth;
        size_t nWidest = vWidths.size();
        for (size_t c = 0; c < vWidths.size(); ++c)
            if (vWidths[c] > DisplayWidth(vColumns[c].strHeader) + 1 &&
                (nWidest == vWidths.size() || vWidths[c] > vWidths[nWidest]))
                nWidest = c;
        if (nTotal <= nLineWidth || nWidest == vWidths.size()) return;
        --vWidths[nWidest];
    }
}

std::string FormatTable(const std::vector<CColumn>& vColumns,
                        const std::vector<std::vector<std::string>>& vRows, size_t nLineWidth)
{
    std::vector<std::vector<std::string>> vCells;
    std::vector<size_t> vWidths;
    for (const CColumn& column : vColumns) vWidths.push_back(DisplayWidth(column.strHeader));
    for (const auto& row : vRows) {
        std::vector<std::string> cells;
        for (size_t c = 0; c < vColumns.size(); ++c) {
            cells.push_back(TruncateToWidth(OneLine(c < row.size() ? row[c] : std::string()),
                                            vColumns[c].nMaxWidth));
            vWidths[c] = std::max(vWidths[c], DisplayWidth(cells.back()));
        }
        vCells.push_back(std::move(cells));
    }

    if (nLineWidth > 0 && !vColumns.empty()) {
        FitWidths(vWidths, vColumns, nLineWidth);
        for (auto& cells : vCells)
            for (size_t c = 0; c < cells.size(); ++c)
                cells[c] = TruncateToWidth(cells[c], vWidths[c]);
    }

    auto line = [&](const std::vector<std::string>& cells) {
        std::string out;
        for (size_t c = 0; c < cells.size(); ++c)
            out += (c ? "  " : "") + Pad(cells[c], vWidths[c], vColumns[c].bAlignRight);
        out.erase(out.find_last_not_of(' ') + 1);
        return out + "\n";
    };
    std::vector<std::string> header;
    for (const CColumn& column : vColumns) header.push_back(column.strHeader);
    std::string out = line(header);
    for (const auto& cells : vCells) out += line(cells);
    return out;
}
