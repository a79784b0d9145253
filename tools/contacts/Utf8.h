#pragma once
// UTF-8 is the client's text form (files, console, internal values); the
// record's text is UTF-16. These are the only conversions between the two.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

std::wstring Utf8ToWide(std::string_view text);  // the text must be valid UTF-8
std::string WideToUtf8(std::wstring_view text);

// 1-based line of the first byte that is not valid UTF-8, if any.
std::optional<int> FindInvalidUtf8(std::string_view text);
// Octets of the line end at nPos: CR LF, LF, CR, or CR CR LF (a text-mode copy of CR LF);
// 0 when none starts there.
size_t LineEndLength(std::string_view text, size_t nPos);
// Whether the text holds at least one valid UTF-8 sequence of more than one octet.
bool HasMultiByteUtf8(std::string_view text);
// Valid UTF-8 sequences as they are, every other byte read as Windows-1252; the
// lines (counted from nFirstLine) where that happened are added to *pLines.
std::string DecodeUtf8OrCp1252(std::string_view bytes, std::vector<int>* pLines = nullptr,
                               int nFirstLine = 1);
// Input quoted in a message, safe to print: bytes that are not UTF-8 and control
// characters as \xE9, and no more than nMax characters (a cut ends with "…").
std::string QuoteInput(std::string_view text, size_t nMax = 80);
// Text for a console: never fails; bytes that are not UTF-8 appear as \xE9.
std::wstring ConsoleText(std::string_view text);

// Characters (code points) as a console shows them, one column each.
size_t DisplayWidth(std::string_view text);
// At most nWidth columns; a cut value ends with "…" so it never passes as whole.
std::string TruncateToWidth(std::string_view text, size_t nWidth);
// Bytes in a Windows code page (1252, 28592, ...) as UTF-8.
std::string CodePageToUtf8(std::string_view bytes, unsigned nCodePage);
// The code page of a vCard CHARSET name (UTF-8, ISO-8859-1, Windows-1252, ...); 0 when unknown.
unsigned CharsetCodePage(std::string_view charset);
// A file's text and how it was read.
struct CFileText
{
    std::string strText;              // without a byte-order mark
    bool bUtf16 = false;              // converted from UTF-16 (with a byte-order mark or without)
    bool bOddByte = false;            // UTF-16 of an odd length: the last byte is dropped
    std::vector<int> vCp1252Lines;    // lines whose bytes were not UTF-8 (bDecodeBytes)
    std::vector<int> vBadUtf16Lines;  // lines with a surrogate without its pair, read as U+FFFD
};
// UTF-16 (with a byte-order mark, or recognised by a NUL in every other byte of
// its start) is converted and a UTF-8 byte-order mark removed. With bDecodeBytes
// the rest becomes UTF-8 too: a text with valid multi-byte UTF-8 is UTF-8 and its
// other bytes Windows-1252 (lines noted), one with none at all is Windows-1252.
CFileText DecodeFileText(std::string_view bytes, bool bDecodeBytes);
// Only characters below 0x80, which every code page holds as they are.
bool IsAscii(std::string_view text);
// The first character of the text that the system's ANSI code page cannot hold
// exactly (support/CodePage.h), if any.
std::optional<char32_t> FirstCharOutsideAnsi(std::string_view text);
// The text as the address book stores it: through the system's ANSI code page,
// where a character it lacks becomes a look-alike ("Ł" -> "L") or '?'.
std::string AnsiStoredForm(std::string_view text);
std::wstring AnsiStoredForm(std::wstring_view text);
// One character as UTF-8.
std::string CharToUtf8(char32_t ch);
// "'И' (U+0418)".
std::string DescribeChar(char32_t ch);
// Length of the UTF-8 sequence that starts with this byte (1 for stray bytes).
size_t Utf8SequenceLength(unsigned char chLead);
