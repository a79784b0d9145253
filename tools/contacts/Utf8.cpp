/*
 * Moves text between UTF-8, UTF-16 and Windows code pages, and scans, cuts and escapes UTF-8 for
 * messages and columns. Code page bytes become UTF-16 first and then leave through WideToUtf8. One
 * strict check, ValidSequenceAt, serves the scanners, the mixed decoder and the escaping
 * functions, so they agree on what counts as UTF-8. DecodeFileText ties the parts together: it
 * settles UTF-16 first, then a UTF-8 mark, and only then chooses between UTF-8, a mixture and
 * Windows-1252. Utf8ToWide throws on malformed input, so doubtful bytes have to be decoded or
 * escaped before they reach it.
 */
#include "Utf8.h"

#include "support/CodePage.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

std::wstring Utf8ToWide(std::string_view text)
{
    // The API reports a zero length as a failure, so without this an empty text would be thrown
    // out as invalid UTF-8.
    if (text.empty()) return std::wstring();
    // The first call only measures; the second fills a string of exactly that size. The length is
    // passed explicitly, so no terminating NUL is needed or counted.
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
    // F0 to F4 have returned already, so a byte above EF here is F5 to FF, which starts no
    // sequence.
    if (chLead >= 0xE0) return chLead <= 0xEF ? 3 : 1;
    if (chLead >= 0xC2) return 2;
    return 1;
}

namespace {

bool IsContinuation(unsigned char ch)
{
    return (ch & 0xC0) == 0x80;
}

// Octets of the valid UTF-8 sequence at nPos, 0 when the byte there starts none
// (overlong forms, surrogates and code points beyond U+10FFFF are not UTF-8).
size_t ValidSequenceAt(std::string_view text, size_t nPos)
{
    const unsigned char ch = static_cast<unsigned char>(text[nPos]);
    if (ch < 0x80) return 1;
    const size_t n = Utf8SequenceLength(ch);
    // ASCII has returned above, so a length of 1 means a stray byte. The second test catches a
    // sequence cut off by the end of the text and keeps the reads below in range.
    if (n == 1 || nPos + n > text.size()) return 0;
    const unsigned char ch2 = static_cast<unsigned char>(text[nPos + 1]);
    // Only the second byte has bounds that depend on the lead. For example, ED A0 80 would be the
    // surrogate U+D800: A0 is above the limit 9F for ED, so the result is 0.
    const unsigned char nLow = ch == 0xE0 ? 0xA0 : ch == 0xF0 ? 0x90 : 0x80;
    const unsigned char nHigh = ch == 0xED ? 0x9F : ch == 0xF4 ? 0x8F : 0xBF;
    if (ch2 < nLow || ch2 > nHigh) return 0;
    for (size_t i = 2; i < n; ++i)
        if (!IsContinuation(static_cast<unsigned char>(text[nPos + i]))) return 0;
    return n;
}

// The Windows-1252 character of one byte, as UTF-8.
const std::string& Cp1252Char(unsigned char ch)
{
    static std::string s_rgstrChars[256];
    std::string& strChar = s_rgstrChars[ch];
    // An empty slot means not converted yet. Each byte is converted once, and the returned
    // reference stays valid because the table is static.
    if (strChar.empty()) strChar = CodePageToUtf8(std::string(1, static_cast<char>(ch)), 1252);
    return strChar;
}

void AppendHexEscape(std::string& out, unsigned char ch)
{
    static const char s_szDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += s_szDigits[ch >> 4];
    out += s_szDigits[ch & 0xF];
}

}  // namespace

size_t LineEndLength(std::string_view text, size_t nPos)
{
    if (nPos >= text.size()) return 0;
    if (text[nPos] == '\n') return 1;
    if (text[nPos] != '\r') return 0;
    // The longer forms are tried before a lone CR. CR CR without LF gives 1, so the second CR
    // counts as a line end of its own. Near the end of the text substr returns fewer characters,
    // and the comparison simply fails.
    if (text.substr(nPos, 2) == "\r\n") return 2;
    if (text.substr(nPos, 3) == "\r\r\n") return 3;
    return 1;
}

std::optional<int> FindInvalidUtf8(std::string_view text)
{
    int nLine = 1;
    for (size_t i = 0; i < text.size();) {
        // Line ends are taken whole before the sequence check, so CR LF raises the line number
        // once, not twice.
        if (const size_t nEnd = LineEndLength(text, i)) {
            ++nLine;
            i += nEnd;
            continue;
        }
        const size_t n = ValidSequenceAt(text, i);
        if (!n) return nLine;
        i += n;
    }
    return std::nullopt;
}

bool HasMultiByteUtf8(std::string_view text)
{
    // Moves on by single bytes, so invalid bytes earlier in the text do not hide a valid sequence
    // after them.
    for (size_t i = 0; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0xC2) {
            const size_t n = ValidSequenceAt(text, i);
            if (n > 1) return true;
        }
    return false;
}

std::string DecodeUtf8OrCp1252(std::string_view bytes, std::vector<int>* pLines, int nFirstLine)
{
    std::string out;
    out.reserve(bytes.size());
    int nLine = nFirstLine;
    for (size_t i = 0; i < bytes.size();) {
        if (const size_t nEnd = LineEndLength(bytes, i)) {
            out.append(bytes, i, nEnd);
            ++nLine;
            i += nEnd;
            continue;
        }
        // For the bytes E9 C3 A9, E9 starts no valid sequence because C3 is no continuation, so it
        // alone is read as 1252 and becomes C3 A9. The next two bytes are valid and are copied
        // unchanged.
        if (const size_t n = ValidSequenceAt(bytes, i)) {
            out.append(bytes, i, n);
            i += n;
            continue;
        }
        out += Cp1252Char(static_cast<unsigned char>(bytes[i++]));
        // Line numbers only rise during the scan, so comparing with the last entry is enough to
        // note a line once, even with several such bytes on it.
        if (pLines && (pLines->empty() || pLines->back() != nLine)) pLines->push_back(nLine);
    }
    return out;
}

std::string QuoteInput(std::string_view text, size_t nMax)
{
    std::string out;
    size_t nChars = 0;
    for (size_t i = 0; i < text.size(); ++nChars) {
        // Tested only while input remains, so a text of exactly nMax characters gets no ellipsis.
        // An escaped byte counts as one character, though it prints as four.
        if (nChars == nMax) return out + "\xE2\x80\xA6";
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        const size_t n = ValidSequenceAt(text, i);
        if (n == 0 || ch < 0x20 || ch == 0x7F) {
            AppendHexEscape(out, ch);
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

std::wstring ConsoleText(std::string_view text)
{
    // Declared outside the if block because text is made to view it below and must stay valid
    // until the conversion. Control characters pass through here, unlike in QuoteInput.
    std::string strSafe;
    if (FindInvalidUtf8(text)) {
        for (size_t i = 0; i < text.size();) {
            const size_t n = ValidSequenceAt(text, i);
            if (n) {
                strSafe.append(text, i, n);
                i += n;
            } else
                AppendHexEscape(strSafe, static_cast<unsigned char>(text[i++]));
        }
        text = strSafe;
    }
    return Utf8ToWide(text);
}

size_t DisplayWidth(std::string_view text)
{
    size_t nWidth = 0;
    // Counts the bytes that are not continuations, one for each code point of valid UTF-8.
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
    // One column is held back for the ellipsis: "abcdef" cut to 4 copies three characters and
    // gives "abc…".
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
    // With flags of 0 an undefined byte is no error here, unlike in Utf8ToWide.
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
    // Spelling variants fall together: "iso-8859-1" becomes ISO88591 and "Shift_JIS" becomes
    // SHIFTJIS. Names in the table must therefore be upper case without '-' or '_', or they can
    // never match.
    for (char ch : charset)
        if (ch != '-' && ch != '_' && ch != '"')
            strName += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // ISO-8859-1 is read as its superset 1252: files that say Latin-1 often hold
    // 1252's extra characters.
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

namespace {

// UTF-16 that came without a byte-order mark: a file starts with an ASCII
// name, so the high byte of its first character is NUL, and in its first 32
// characters no low byte is.
std::optional<bool> Utf16WithoutMark(std::string_view bytes)
{
    // Rounds down to whole 16-bit units and looks at no more than 64 bytes, which is 32 units.
    const size_t n = std::min<size_t>(bytes.size() & ~size_t(1), 64);
    if (n < 4) return std::nullopt;
    for (const bool bBigEndian : {false, true}) {
        // Offset of the high byte within a unit; the low byte is at 1 - nHigh. "BE" as 42 00 45 00
        // matches little-endian: byte 1 is NUL, bytes 0 and 2 are not.
        const size_t nHigh = bBigEndian ? 0 : 1;
        bool bMatches = bytes[nHigh] == '\0';
        for (size_t i = 0; bMatches && i < n; i += 2) bMatches = bytes[i + 1 - nHigh] != '\0';
        if (bMatches) return bBigEndian;
    }
    return std::nullopt;
}

// A surrogate without its pair is no character: it becomes U+FFFD, and its line is noted.
std::string Utf16ToUtf8(std::string_view bytes, bool bBigEndian, std::vector<int>& vBadLines)
{
    std::wstring wide;
    wide.reserve(bytes.size() / 2);
    // The bound leaves out a last unpaired byte; DecodeFileText reports it through bOddByte.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const unsigned char a = static_cast<unsigned char>(bytes[i]),
                            b = static_cast<unsigned char>(bytes[i + 1]);
        wide += static_cast<wchar_t>(bBigEndian ? (a << 8) | b : (b << 8) | a);
    }
    int nLine = 1;
    for (size_t i = 0; i < wide.size(); ++i) {
        const bool bHigh = wide[i] >= 0xD800 && wide[i] < 0xDC00;
        const bool bLow = wide[i] >= 0xDC00 && wide[i] < 0xE000;
        // A proper pair is stepped over as a whole, so its low half is not taken for a stray one
        // on the next turn.
        if (bHigh && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000)
            ++i;
        else if (bHigh || bLow) {
            wide[i] = 0xFFFD;
            if (vBadLines.empty() || vBadLines.back() != nLine) vBadLines.push_back(nLine);
        } else if (wide[i] == L'\n' ||
                   (wide[i] == L'\r' && (i + 1 == wide.size() || wide[i + 1] != L'\n')))
            ++nLine;
    }
    return WideToUtf8(wide);
}

}  // namespace

CFileText DecodeFileText(std::string_view bytes, bool bDecodeBytes)
{
    CFileText text;
    // Captures bytes by reference, so it tests whatever is left after a prefix has been removed.
    const auto starts = [&](const char* psz, size_t n) {
        return bytes.size() >= n && bytes.compare(0, n, psz, n) == 0;
    };
    std::optional<bool> bBigEndian = Utf16WithoutMark(bytes);
    if (starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2)) {
        bBigEndian = bytes[0] == '\xFE';
        bytes.remove_prefix(2);
    }
    // Asks whether a byte order was found, not which one: little-endian is a present value of
    // false and must enter here too.
    if (bBigEndian) {
        text.bUtf16 = true;
        text.bOddByte = bytes.size() % 2 != 0;
        text.strText = Utf16ToUtf8(bytes, *bBigEndian, text.vBadUtf16Lines);
        return text;
    }
    if (starts("\xEF\xBB\xBF", 3)) bytes.remove_prefix(3);
    // Without bDecodeBytes even invalid bytes are handed on unchanged, so that a caller such as
    // the vCard reader can apply the character set each property names.
    if (!bDecodeBytes || !FindInvalidUtf8(bytes))
        text.strText = std::string(bytes);
    else if (HasMultiByteUtf8(bytes))
        text.strText = DecodeUtf8OrCp1252(bytes, &text.vCp1252Lines);
    else
        text.strText = CodePageToUtf8(bytes, 1252);
    return text;
}

bool IsAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

std::optional<char32_t> FirstCharOutsideAnsi(std::string_view text)
{
    if (IsAscii(text)) return std::nullopt;
    // Throws std::invalid_argument when the text is not valid UTF-8.
    const std::wstring wide = Utf8ToWide(text);
    const size_t i = FindCharOutsideCodePage(wide);
    if (i == std::wstring::npos) return std::nullopt;
    return CodePointAt(wide, i);
}

std::string AnsiStoredForm(std::string_view text)
{
    if (IsAscii(text)) return std::string(text);
    // The temporary wide string lives until the whole expression is done, so the view of it stays
    // valid during the call.
    return WideToUtf8(AnsiStoredForm(std::wstring_view(Utf8ToWide(text))));
}

std::wstring AnsiStoredForm(std::wstring_view text)
{
    // Goes to the ANSI code page and back. Flags of 0 permit look-alikes, and no default character
    // is asked for, so the system's own is used. An empty text makes the calls return 0 and gives
    // an empty result.
    const int nBytes = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(std::max(nBytes, 0)), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                        nBytes, nullptr, nullptr);
    const int nChars = MultiByteToWideChar(CP_ACP, 0, narrow.data(), nBytes, nullptr, 0);
    std::wstring back(static_cast<size_t>(std::max(nChars, 0)), L'\0');
    MultiByteToWideChar(CP_ACP, 0, narrow.data(), nBytes, back.data(), nChars);
    return back;
}

std::string CharToUtf8(char32_t ch)
{
    std::wstring wide;
    if (ch >= 0x10000) {
        // Splits the code point into a surrogate pair. U+1F600 less 0x10000 is 0xF600: the upper
        // bits 0x3D give D83D, the lower ten bits 0x200 give DE00.
        wide += static_cast<wchar_t>(0xD800 + ((ch - 0x10000) >> 10));
        wide += static_cast<wchar_t>(0xDC00 + ((ch - 0x10000) & 0x3FF));
    } else
        wide += static_cast<wchar_t>(ch);
    return WideToUtf8(wide);
}

std::string DescribeChar(char32_t ch)
{
    // Room for "U+", up to eight hex digits and the NUL. Short values are padded to four digits,
    // as in U+0041; longer ones keep all of theirs, as in U+1F600.
    char sz[16];
    std::snprintf(sz, sizeof sz, "U+%04X", static_cast<unsigned>(ch));
    return "'" + CharToUtf8(ch) + "' (" + sz + ")";
}
