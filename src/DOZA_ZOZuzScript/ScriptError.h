#pragma once
// This component's errors: its own kinds with their HRESULTs, the server's
// failures passed on with the server's description, and the guard of every
// method, whose error source names the class and the member.
#include "DOZA_ZOZuzScript_h.h"
#include "support/ErrorInfo.h"
#include "support/com_error.h"
#include <stdexcept>
#include <string>

// A failure with its own HRESULT and a description for the script.
class CScriptError : public std::runtime_error
{
public:
    // The narrow text serves the class factory's guard, which knows only
    // standard exceptions; the methods' guards use the wide one.
    CScriptError(HRESULT hr, const std::wstring& strDescription);

    HRESULT m_hr;
    std::wstring m_strDescription;
};

// The error as a com_error with its description and the source pszSource:
// the class factory's guard passes on only a com_error's HRESULT and error
// information, and that is how CreateObject gets them.
com_error AsComError(const CScriptError& e, const char* pszSource, REFGUID guid);

// Raises a failed call of the server (or of any object that sets error
// information) as a CScriptError with the error information it left.
void CheckCall(HRESULT hr);

// Raises DOZA_E_TEXTNOTSTORABLE when the address book's code page cannot hold
// a character of bstrText: the server would store it as the default character.
void CheckStorable(const wchar_t* pszWhat, BSTR bstrText);

// Publishes the exception being handled; the source is "<class>.<member>".
template <class TCoclass>
HRESULT HandleScriptException(CSourceInfo& si)
{
    si.m_bstrInterface = NarrowToBstr(coclass_traits<TCoclass>::name, -1);
    try {
        throw;
    } catch (const CScriptError& e) {
        CBstr bstrDescription(e.m_strDescription.c_str());
        return PublishErrorInfo(e.m_hr, bstrDescription.get(), si.SourceText().get(), si.m_iid,
                                nullptr, 0);
    } catch (...) {
        return handle_exception(si);
    }
}

// The one barrier of a method of TCoclass on interface TItf.
template <class TCoclass, class TItf, class Body>
HRESULT ScriptGuard(const wchar_t* pszMember, Body&& body) noexcept
{
    return guarded(body, [&] {
        CSourceInfo si(pszMember, __uuidof(TItf));
        return HandleScriptException<TCoclass>(si);
    });
}
