#pragma once
// UTF-8 is the client's text form (files, console, internal values); the
// record's text is UTF-16. These are the only conversions between the two.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

std::wstring Utf8ToWide(std::string_view text);  // the text must be valid UTF-8
std::string WideToUtf8(std::wstring_view text);

// 1-based line of the first byte that is not valid UTF-8, if any.
std::optional<int> FindInvalidUtf8(std::string_view text);

// Characters (code points) as a console shows them, one column each.
size_t DisplayWidth(std::string_view text);
// At most nWidth columns; a cut value ends with "…" so it never passes as whole.
std::string TruncateToWidth(std::string_view text, size_t nWidth);
// Bytes in a Windows code page (1252, 28592, ...) as UTF-8.
std::string CodePageToUtf8(std::string_view bytes, unsigned nCodePage);
// The code page of a vCard CHARSET name (UTF-8, ISO-8859-1, Windows-1252, ...); 0 when unknown.
unsigned CharsetCodePage(std::string_view charset);
// A whole file as UTF-8: UTF-16 with a byte-order mark is converted, a UTF-8
// byte-order mark removed, and text that is not valid UTF-8 read as Windows-1252.
std::string FileTextToUtf8(std::string_view bytes);
// The first character of the text that the system's ANSI code page cannot hold
// (that would not come back the same after a round trip through it), if any.
std::optional<char32_t> FirstCharOutsideAnsi(std::string_view text);
// "'И' (U+0418)".
std::string DescribeChar(char32_t ch);
// Length of the UTF-8 sequence that starts with this byte (1 for stray bytes).
size_t Utf8SequenceLength(unsigned char chLead);
