#include "CodePage.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

bool FitsCodePage(std::wstring_view text)
{
    // Every ANSI code page holds ASCII as it is.
    if (std::all_of(text.begin(), text.end(), [](wchar_t ch) { return ch < 0x80; })) return true;
    // UTF-8 takes neither the flag nor the default-character report; it holds
    // everything but a surrogate without its pair, which the round trip finds.
    const bool bUtf8 = GetACP() == CP_UTF8;
    const DWORD dwFlags = bUtf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL bUsedDefault = FALSE;
    BOOL* pbUsedDefault = bUtf8 ? nullptr : &bUsedDefault;
    const int cch = static_cast<int>(text.size());
    const int cb =
        WideCharToMultiByte(CP_ACP, dwFlags, text.data(), cch, nullptr, 0, nullptr, pbUsedDefault);
    if (cb <= 0) throw std::runtime_error("WideCharToMultiByte has failed");
    if (bUsedDefault) return false;
    std::string narrow(static_cast<size_t>(cb), '\0');
    WideCharToMultiByte(CP_ACP, dwFlags, text.data(), cch, narrow.data(), cb, nullptr, nullptr);
    // The look-alike check: what the address book gives back must be the text
    // itself, whatever mapping the code page's tables make.
    const int cchBack = MultiByteToWideChar(CP_ACP, 0, narrow.data(), cb, nullptr, 0);
    std::wstring back(static_cast<size_t>(cchBack > 0 ? cchBack : 0), L'\0');
    MultiByteToWideChar(CP_ACP, 0, narrow.data(), cb, back.data(), cchBack);
    return back == text;
}

}  // namespace

size_t FindCharOutsideCodePage(std::wstring_view text)
{
    if (FitsCodePage(text)) return std::wstring_view::npos;
    for (size_t i = 0; i < text.size();) {
        const size_t n = CodePointAt(text, i) >= 0x10000 ? 2 : 1;
        if (!FitsCodePage(text.substr(i, n))) return i;
        i += n;
    }
    return 0;
}

char32_t CodePointAt(std::wstring_view text, size_t nOffset)
{
    const wchar_t ch = text[nOffset];
    if (IS_HIGH_SURROGATE(ch) && nOffset + 1 < text.size() && IS_LOW_SURROGATE(text[nOffset + 1]))
        return 0x10000 + ((static_cast<char32_t>(ch) - 0xD800) << 10) +
               (text[nOffset + 1] - 0xDC00);
    return ch;
}
