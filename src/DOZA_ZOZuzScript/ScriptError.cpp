#include "ScriptError.h"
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

// The text the server keeps for bstrText, back as UTF-16.
CBstr ThroughCodePage(const wchar_t* p, UINT cch)
{
    CBstr bstr = CBstr::Attach(AllocBstrLen(p, cch));
    return NarrowToBstr(BstrToNarrow(bstr.get()));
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
    const UINT cch = SysStringLen(bstrText);
    if (cch == 0) return;
    CBstr bstrKept = ThroughCodePage(bstrText, cch);
    if (bstrKept.Length() == cch && wmemcmp(bstrKept.get(), bstrText, cch) == 0) return;

    // Name the first character that does not survive on its own.
    for (UINT i = 0; i < cch; ++i) {
        UINT n = IS_HIGH_SURROGATE(bstrText[i]) && i + 1 < cch ? 2 : 1;
        CBstr bstrOne = ThroughCodePage(bstrText + i, n);
        if (bstrOne.Length() != n || wmemcmp(bstrOne.get(), bstrText + i, n) != 0) {
            unsigned long ulCode = bstrText[i];
            if (n == 2) ulCode = 0x10000 + ((ulCode - 0xD800) << 10) + (bstrText[i + 1] - 0xDC00);
            wchar_t szCode[16];
            swprintf(szCode, 16, L"U+%04lX", ulCode);
            throw com_error(DOZA_E_TEXTNOTSTORABLE,
                            std::wstring(pszWhat) +
                                L": the address book cannot store the character " + szCode + L" (" +
                                std::wstring(bstrText + i, n) + L") of the text in its code page " +
                                std::to_wstring(GetACP()) + L"; nothing was changed");
        }
        i += n - 1;
    }
    throw com_error(DOZA_E_TEXTNOTSTORABLE,
                    std::wstring(pszWhat) +
                        L": the address book cannot store the text in its code page " +
                        std::to_wstring(GetACP()) + L"; nothing was changed");
}
