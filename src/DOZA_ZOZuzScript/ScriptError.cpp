#include "ScriptError.h"
#include "support/CodePage.h"
#include "support/SystemMessage.h"
#include "support/com_ptr.h"
#include <cstdio>

namespace {

// What the system says hr means, for a failure that left no description.
std::wstring SystemDescription(HRESULT hr)
{
    std::wstring str = SystemMessageText(static_cast<DWORD>(hr), CMessageEnd::NoLineBreak);
    if (str.empty()) {
        wchar_t sz[40];
        swprintf(sz, 40, L"the call failed with HRESULT 0x%08lX", static_cast<unsigned long>(hr));
        str = sz;
    }
    return str;
}

}  // namespace

void CheckCall(HRESULT hr)
{
    if (SUCCEEDED(hr)) return;
    std::wstring strDescription;
    com_ptr<IErrorInfo> pInfo;
    CBstr bstr;
    if (GetErrorInfo(0, pInfo.put()) == S_OK && pInfo &&
        SUCCEEDED(pInfo->GetDescription(bstr.put())))
        strDescription.assign(bstr.get() ? bstr.get() : L"", bstr.Length());
    if (strDescription.empty()) strDescription = SystemDescription(hr);
    throw com_error(hr, strDescription);
}

void CheckStorable(const wchar_t* pszWhat, BSTR bstrText)
{
    const std::wstring_view text(bstrText, SysStringLen(bstrText));
    const size_t i = FindCharOutsideCodePage(text);
    if (i == std::wstring_view::npos) return;
    const char32_t chCode = CodePointAt(text, i);
    const size_t n = chCode >= 0x10000 ? 2 : 1;
    wchar_t szCode[16];
    swprintf(szCode, 16, L"U+%04lX", static_cast<unsigned long>(chCode));
    throw com_error(DOZA_E_TEXTNOTSTORABLE,
                    std::wstring(pszWhat) + L": the address book cannot store the character " +
                        szCode + L" (" + std::wstring(text.substr(i, n)) +
                        L") of the text in its code page " + std::to_wstring(GetACP()) +
                        L"; nothing was changed");
}
