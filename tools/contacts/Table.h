#pragma once
// A plain-text table whose rows never wrap: each column has a width limit and
// longer values are cut with a marker.
#include <string>
#include <vector>

struct CColumn
{
    std::string strHeader;
    size_t nMaxWidth;
    bool bAlignRight = false;
};

// One line per row, "\n"-terminated, columns two spaces apart. With a
// nLineWidth, the widest columns give up characters until a line fits it.
std::string FormatTable(const std::vector<CColumn>& vColumns,
                        const std::vector<std::vector<std::string>>& vRows, size_t nLineWidth = 0);
