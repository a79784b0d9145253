#include "Text.h"

#include <algorithm>

namespace {

// std::tolower and std::toupper follow the C locale, which a program may change.
char LowerAscii(char ch)
{
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

char UpperAscii(char ch)
{
    return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

}  // namespace

std::string Lower(std::string strText)
{
    for (char& ch : strText) ch = LowerAscii(ch);
    return strText;
}

std::string Upper(std::string strText)
{
    for (char& ch : strText) ch = UpperAscii(ch);
    return strText;
}

std::string Trim(std::string_view text)
{
    const size_t nBegin = text.find_first_not_of(" \t");
    if (nBegin == std::string_view::npos) return std::string();
    return std::string(text.substr(nBegin, text.find_last_not_of(" \t") - nBegin + 1));
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}
