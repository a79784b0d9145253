#include "ScriptError.h"
#include "support/com_error.h"
#include "support/com_ptr.h"
#include <cstdio>

namespace {

std::string Narrow(const std::wstring& str)
{
    try {
        CBstr bstr(str.c_str());
        return BstrToNarrow(bstr.get());
    } catch (...) {
        return std::string();
    }
}

std::wstring SystemMessage(HRESULT hr)
{
    wchar_t* pszBuffer = nullptr;
    DWORD cch = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, static_cast<DWORD>(hr), LANG_USER_DEFAULT,
                               reinterpret_cast<wchar_t*>(&pszBuffer), 0, nullptr);
    std::wstring str;
    if (cch && pszBuffer) str.assign(pszBuffer, cch);
    LocalFree(pszBuffer);
    while (!str.empty() && (str.back() == L'\n' || str.back() == L'\r')) str.pop_back();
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

CScriptError::CScriptError(HRESULT hr, const std::wstring& strDescription)
    : std::runtime_error(Narrow(strDescription)), m_hr(hr), m_strDescription(strDescription)
{}

com_error AsComError(const CScriptError& e, const char* pszSource, REFGUID guid)
{
    com_ptr<ICreateErrorInfo> pCreate;
    com_ptr<IErrorInfo> pInfo;
    if (FAILED(CreateErrorInfo(pCreate.put())) ||
        FAILED(pCreate->QueryInterface(IID_IErrorInfo, pInfo.put_as<void>())))
        return com_error(e.m_hr);
    CBstr bstrDescription(e.m_strDescription.c_str());
    CBstr bstrSource = NarrowToBstr(pszSource, -1);
    pCreate->SetDescription(bstrDescription.get());
    pCreate->SetSource(bstrSource.get());
    pCreate->SetGUID(guid);
    return com_error(e.m_hr, pInfo.get());
}

void CheckCall(HRESULT hr)
{
    if (SUCCEEDED(hr)) return;
    std::wstring strDescription;
    com_ptr<IErrorInfo> pInfo;
    if (GetErrorInfo(0, pInfo.put()) == S_OK && pInfo) {
        BSTR bstr = nullptr;
        if (SUCCEEDED(pInfo->GetDescription(&bstr)) && bstr)
            strDescription.assign(bstr, SysStringLen(bstr));
        SysFreeString(bstr);
    }
    if (strDescription.empty()) strDescription = SystemMessage(hr);
    throw CScriptError(hr, strDescription);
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
            throw CScriptError(
                DOZA_E_TEXTNOTSTORABLE,
                std::wstring(pszWhat) + L": the address book cannot store the character " + szCode +
                    L" (" + std::wstring(bstrText + i, n) + L") of the text in its code page " +
                    std::to_wstring(GetACP()) + L"; nothing was changed");
        }
        i += n - 1;
    }
    throw CScriptError(DOZA_E_TEXTNOTSTORABLE,
                       std::wstring(pszWhat) +
                           L": the address book cannot store the text in its code page " +
                           std::to_wstring(GetACP()) + L"; nothing was changed");
}
