#include "ScriptError.h"
#include "support/CodePage.h"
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
    CBstr bstrSource = CBstr::Attach(NarrowToBstr(pszSource, -1));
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
    const std::wstring_view text(bstrText, SysStringLen(bstrText));
    const size_t i = FindCharOutsideCodePage(text);
    if (i == std::wstring_view::npos) return;
    const char32_t chCode = CodePointAt(text, i);
    const size_t n = chCode >= 0x10000 ? 2 : 1;
    wchar_t szCode[16];
    swprintf(szCode, 16, L"U+%04lX", static_cast<unsigned long>(chCode));
    throw CScriptError(DOZA_E_TEXTNOTSTORABLE,
                       std::wstring(pszWhat) + L": the address book cannot store the character " +
                           szCode + L" (" + std::wstring(text.substr(i, n)) +
                           L") of the text in its code page " + std::to_wstring(GetACP()) +
                           L"; nothing was changed");
}
