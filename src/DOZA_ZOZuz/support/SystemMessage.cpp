#include "support/SystemMessage.h"
#include "support/unique_any.h"

std::wstring SystemMessageText(DWORD code, CMessageEnd end, HMODULE hModule)
{
    DWORD dwFlags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    if (hModule) dwFlags |= FORMAT_MESSAGE_FROM_HMODULE;
    unique_any<wchar_t*, close_with<LocalFree>> text;
    // Language 0: the user's language, then the system's, then English.
    const DWORD cch = FormatMessageW(dwFlags, hModule, code, 0,
                                     reinterpret_cast<wchar_t*>(text.put()), 0, nullptr);
    std::wstring str;
    if (cch && text) str.assign(text.get(), cch);
    if (end == CMessageEnd::Whole) return str;
    const wchar_t* pszDropped = end == CMessageEnd::Phrase ? L" \t\r\n." : L"\r\n";
    str.erase(str.find_last_not_of(pszDropped) + 1);
    return str;
}
