#pragma once
// UTF-8 is the client's text form (files, console, internal values); the
// record's text is UTF-16. These are the only conversions between the two.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

std::wstring Utf8ToWide(std::string_view text); // the text must be valid UTF-8
std::string WideToUtf8(std::wstring_view text);

// 1-based line of the first byte that is not valid UTF-8, if any.
std::optional<int> FindInvalidUtf8(std::string_view text);

// Characters (code points) as a console shows them, one column each.
size_t DisplayWidth(std::string_view text);
// At most nWidth columns; a cut value ends with "…" so it never passes as whole.
std::string TruncateToWidth(std::string_view text, size_t nWidth);
// Length of the UTF-8 sequence that starts with this byte (1 for stray bytes).
size_t Utf8SequenceLength(unsigned char chLead);
