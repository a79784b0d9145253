#include "ContactFile.h"

#include "Utf8.h"

namespace {

constexpr size_t MAX_LISTED_ITEMS = 10;

}  // namespace

std::string ListFirstTen(const std::vector<std::string>& vItems)
{
    std::string out;
    for (size_t i = 0; i < vItems.size() && i < MAX_LISTED_ITEMS; ++i)
        out += (i ? ", " : "") + vItems[i];
    if (vItems.size() > MAX_LISTED_ITEMS)
        out += " and " + std::to_string(vItems.size() - MAX_LISTED_ITEMS) + " more";
    return out;
}

std::string LinesList(const std::vector<int>& vLines)
{
    std::vector<std::string> vItems;
    for (int nLine : vLines) vItems.push_back(std::to_string(nLine));
    return (vLines.size() == 1 ? "line " : "lines ") + ListFirstTen(vItems);
}

void AddDecodingWarnings(const CFileText& text, const std::string& strFile, CReadReport& report)
{
    if (text.bOddByte)
        report.vWarnings.push_back(strFile +
                                   ": the UTF-16 text has an odd number of bytes; its last byte "
                                   "is not read");
    if (!text.vBadUtf16Lines.empty())
        report.vWarnings.push_back(strFile + ": " + LinesList(text.vBadUtf16Lines) +
                                   (text.vBadUtf16Lines.size() == 1 ? " holds" : " hold") +
                                   " UTF-16 surrogates without their pair; they are read as "
                                   "U+FFFD");
    AddCp1252Warning(text.vCp1252Lines, strFile, report);
}

void AddCp1252Warning(const std::vector<int>& vLines, const std::string& strFile,
                      CReadReport& report)
{
    if (vLines.empty()) return;
    report.vWarnings.push_back(strFile + ": " + LinesList(vLines) +
                               (vLines.size() == 1 ? " holds" : " hold") +
                               " bytes that are not UTF-8; they are read as Windows-1252");
}
