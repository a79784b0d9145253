#pragma once
// Turning a caught exception into an HRESULT and the thread's error information.
#include "support/Bstr.h"
#include <windows.h>

// Names the failing operation for the error information.
class CSourceInfo
{
public:
    CSourceInfo(const wchar_t* pszMethod, const GUID& iid, const wchar_t* pszInterface = nullptr);

    // "Interface.Method", or whichever of the two is not empty.
    CBstr SourceText() const;

    CBstr m_bstrMethod;
    CBstr m_bstrInterface;
    GUID m_iid;
};

// Publishes error information for the calling thread; returns hr unchanged.
HRESULT PublishErrorInfo(HRESULT hr, BSTR bstrDescription, BSTR bstrSource, const GUID& guid,
                         BSTR bstrHelpFile, DWORD dwHelpContext) noexcept;

// Call only inside a catch handler: raises the current exception again to learn
// its type, publishes error information and returns the HRESULT to answer.
// A com_error gives its own HRESULT and description, a standard exception
// E_FAIL with its text.
HRESULT handle_exception(const CSourceInfo& si);

// Publishes a com_error the way handle_exception does.
HRESULT PublishComError(const class com_error& e, BSTR bstrSource, const GUID& iid) noexcept;

// Specialised for each creatable class with its name: static const char name[].
template <class TCoclass>
struct coclass_traits;

// The error-translation policy of a class: the source names the class, not
// the interface.
template <class TCoclass>
struct handle_exception_default
{
    static HRESULT handle(CSourceInfo& si)
    {
        si.m_bstrInterface = NarrowToBstr(coclass_traits<TCoclass>::name, -1);
        return handle_exception(si);
    }

    // A construction that raised, published by the class factory with si naming
    // the factory; a class may hide this with one that names itself.
    static HRESULT handle_creation_failure(CSourceInfo& si) { return handle_exception(si); }
};

// The one exception barrier of an entry point: runs body; when it raises,
// onFailure (which calls handle_exception) gives the HRESULT. Nothing escapes,
// not even a failure of the translation itself: E_OUTOFMEMORY when the error
// information cannot be built, E_UNEXPECTED for an exception of a foreign type.
template <class Body, class OnFailure>
HRESULT guarded(Body&& body, OnFailure&& onFailure) noexcept
{
    try {
        return body();
    } catch (...) {
        try {
            return onFailure();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }
}

// The guard of a method of TCoclass: the source names the class and the method.
template <class TCoclass, class Body>
HRESULT method_guarded(const wchar_t* pszMethod, const GUID& iid, Body&& body) noexcept
{
    return guarded(body, [&] {
        CSourceInfo si(pszMethod, iid);
        return handle_exception_default<TCoclass>::handle(si);
    });
}
