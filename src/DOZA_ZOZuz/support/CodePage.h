#pragma once
// Whether the address book can store a text: it keeps text in the system's ANSI
// code page, where a character the page lacks would silently become '?' or a
// look-alike ("Ł" -> "L").
#include <cstddef>
#include <string_view>

// npos when the code page holds the whole text exactly; else the offset of the
// first character (a surrogate pair is one) it cannot hold, 0 when no single
// character fails on its own.
size_t FindCharOutsideCodePage(std::wstring_view text);

// The character at nOffset: a surrogate pair as one code point.
char32_t CodePointAt(std::wstring_view text, size_t nOffset);
