#include "Utf8.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

std::wstring Utf8ToWide(std::string_view text)
{
    if (text.empty()) return std::wstring();
    const int nChars = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    if (nChars <= 0) throw std::invalid_argument("text is not valid UTF-8");
    std::wstring wide(static_cast<size_t>(nChars), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), nChars);
    return wide;
}

std::string WideToUtf8(std::wstring_view text)
{
    if (text.empty()) return std::string();
    const int nBytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    if (nBytes <= 0) throw std::runtime_error("WideCharToMultiByte has failed");
    std::string narrow(static_cast<size_t>(nBytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                        nBytes, nullptr, nullptr);
    return narrow;
}

size_t Utf8SequenceLength(unsigned char chLead)
{
    if (chLead >= 0xF0 && chLead <= 0xF4) return 4;
    if (chLead >= 0xE0) return chLead <= 0xEF ? 3 : 1;
    if (chLead >= 0xC2) return 2;
    return 1;
}

std::optional<int> FindInvalidUtf8(std::string_view text)
{
    int nLine = 1;
    for (size_t i = 0; i < text.size();) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        if (ch == '\n') ++nLine;
        if (ch < 0x80) {
            ++i;
            continue;
        }
        const size_t n = Utf8SequenceLength(ch);
        if (n == 1 || i + n > text.size()) return nLine;
        // The conversion routine knows overlong forms and surrogates.
        if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data() + i, static_cast<int>(n),
                                nullptr, 0) <= 0)
            return nLine;
        i += n;
    }
    return std::nullopt;
}

size_t DisplayWidth(std::string_view text)
{
    size_t nWidth = 0;
    for (unsigned char ch : text)
        if ((ch & 0xC0) != 0x80) ++nWidth;
    return nWidth;
}

std::string TruncateToWidth(std::string_view text, size_t nWidth)
{
    if (DisplayWidth(text) <= nWidth) return std::string(text);
    if (nWidth == 0) return std::string();
    std::string out;
    size_t nUsed = 0;
    for (size_t i = 0; i < text.size() && nUsed + 1 < nWidth; ++nUsed) {
        const size_t n = Utf8SequenceLength(static_cast<unsigned char>(text[i]));
        out.append(text.substr(i, n));
        i += n;
    }
    return out + "\xE2\x80\xA6";
}

std::string CodePageToUtf8(std::string_view bytes, unsigned nCodePage)
{
    if (bytes.empty()) return std::string();
    const int nChars =
        MultiByteToWideChar(nCodePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (nChars <= 0)
        throw std::invalid_argument("text is not in code page " + std::to_string(nCodePage));
    std::wstring wide(static_cast<size_t>(nChars), L'\0');
    MultiByteToWideChar(nCodePage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                        nChars);
    return WideToUtf8(wide);
}

unsigned CharsetCodePage(std::string_view charset)
{
    std::string strName;
    for (char ch : charset)
        if (ch != '-' && ch != '_' && ch != '"')
            strName += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // ISO-8859-1 is read as its superset 1252: files that say Latin-1 often hold 1252's extra
    // characters.
    static const struct
    {
        const char* pszName;
        unsigned nCodePage;
    } s_Charsets[] = {
        {"UTF8", CP_UTF8},   {"USASCII", CP_UTF8},  {"ASCII", CP_UTF8},    {"ISO88591", 1252},
        {"LATIN1", 1252},    {"WINDOWS1252", 1252}, {"CP1252", 1252},      {"ISO885915", 28605},
        {"ISO88592", 28592}, {"WINDOWS1250", 1250}, {"WINDOWS1251", 1251}, {"ISO88595", 28595},
        {"KOI8R", 20866},    {"WINDOWS1253", 1253}, {"ISO88597", 28597},   {"WINDOWS1254", 1254},
        {"ISO88599", 28599}, {"SHIFTJIS", 932},     {"SJIS", 932},         {"GB2312", 936},
        {"GBK", 936},        {"BIG5", 950},         {"EUCKR", 949},        {"IBM437", 437},
        {"CP850", 850},      {"IBM850", 850},
    };
    for (const auto& c : s_Charsets)
        if (strName == c.pszName)
            return IsValidCodePage(c.nCodePage) ? c.nCodePage : 0;  // a system may lack one
    return 0;
}

std::string FileTextToUtf8(std::string_view bytes)
{
    const auto starts = [&](const char* psz, size_t n) {
        return bytes.size() >= n && bytes.compare(0, n, psz, n) == 0;
    };
    if (starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2)) {
        const bool bBigEndian = bytes[0] == '\xFE';
        std::wstring wide;
        wide.reserve(bytes.size() / 2);
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            const unsigned char a = static_cast<unsigned char>(bytes[i]),
                                b = static_cast<unsigned char>(bytes[i + 1]);
            wide += static_cast<wchar_t>(bBigEndian ? (a << 8) | b : (b << 8) | a);
        }
        return WideToUtf8(wide);
    }
    if (starts("\xEF\xBB\xBF", 3)) bytes.remove_prefix(3);
    if (!FindInvalidUtf8(bytes)) return std::string(bytes);
    return CodePageToUtf8(bytes, 1252);
}

namespace {

bool SurvivesAnsi(std::wstring_view wide)
{
    const int nBytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(std::max(nBytes, 0)), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(),
                        nBytes, nullptr, nullptr);
    const int nChars = MultiByteToWideChar(CP_ACP, 0, narrow.data(), nBytes, nullptr, 0);
    std::wstring back(static_cast<size_t>(std::max(nChars, 0)), L'\0');
    MultiByteToWideChar(CP_ACP, 0, narrow.data(), nBytes, back.data(), nChars);
    return back == wide;
}

}  // namespace

std::optional<char32_t> FirstCharOutsideAnsi(std::string_view text)
{
    if (std::all_of(text.begin(), text.end(),
                    [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }))
        return std::nullopt;
    const std::wstring wide = Utf8ToWide(text);
    if (SurvivesAnsi(wide)) return std::nullopt;
    for (size_t i = 0; i < wide.size();) {
        const bool bPair = wide[i] >= 0xD800 && wide[i] < 0xDC00 && i + 1 < wide.size();
        const size_t n = bPair ? 2 : 1;
        if (!SurvivesAnsi(std::wstring_view(wide).substr(i, n)))
            return bPair ? 0x10000 + ((static_cast<char32_t>(wide[i]) - 0xD800) << 10) +
                               (wide[i + 1] - 0xDC00)
                         : static_cast<char32_t>(wide[i]);
        i += n;
    }
    return std::nullopt;
}

std::string DescribeChar(char32_t ch)
{
    std::wstring wide;
    if (ch >= 0x10000) {
        wide += static_cast<wchar_t>(0xD800 + ((ch - 0x10000) >> 10));
        wide += static_cast<wchar_t>(0xDC00 + ((ch - 0x10000) & 0x3FF));
    } else
        wide += static_cast<wchar_t>(ch);
    char sz[16];
    std::snprintf(sz, sizeof sz, "U+%04X", static_cast<unsigned>(ch));
    return "'" + WideToUtf8(wide) + "' (" + sz + ")";
}
