#include "support/ErrorInfo.h"
#include "support/com_error.h"
#include "support/com_ptr.h"
#include <oleauto.h>
#include <cstring>

CSourceInfo::CSourceInfo(const wchar_t* pszMethod, const GUID& iid, const wchar_t* pszInterface)
    : m_bstrMethod(pszMethod), m_bstrInterface(pszInterface), m_iid(iid)
{}

CBstr CSourceInfo::SourceText() const
{
    if (m_bstrInterface.IsEmpty()) return m_bstrMethod;
    if (m_bstrMethod.IsEmpty()) return m_bstrInterface;
    return m_bstrInterface + L"." + m_bstrMethod;
}

HRESULT PublishErrorInfo(HRESULT hr, BSTR bstrDescription, BSTR bstrSource, const GUID& guid,
                         BSTR bstrHelpFile, DWORD dwHelpContext) noexcept
{
    com_ptr<ICreateErrorInfo> pCreate;
    CreateErrorInfo(pCreate.put());
    if (!pCreate) return hr;
    // What the calls below answer does not change the HRESULT the caller gets.
    pCreate->SetDescription(bstrDescription);
    if (bstrSource) pCreate->SetSource(bstrSource);
    if (!IsEqualGUID(guid, GUID_NULL)) pCreate->SetGUID(guid);
    if (bstrHelpFile) {
        pCreate->SetHelpFile(bstrHelpFile);
        pCreate->SetHelpContext(dwHelpContext);
    }
    com_ptr<IErrorInfo> pInfo;
    if (SUCCEEDED(pCreate->QueryInterface(IID_IErrorInfo, pInfo.put_as<void>())))
        SetErrorInfo(0, pInfo.get());
    return hr;
}

HRESULT PublishComError(const com_error& e, BSTR bstrSource, const GUID& iid) noexcept
{
    return PublishErrorInfo(e.m_hr, e.description(), bstrSource, iid, nullptr, 0);
}

static HRESULT PublishStandardError(const char* pszWhat, const CSourceInfo& si)
{
    CBstr description = NarrowToBstr(pszWhat, -1);
    return PublishErrorInfo(E_FAIL, description.get(), si.SourceText().get(), si.m_iid, nullptr, 0);
}

HRESULT handle_exception(const CSourceInfo& si)
{
    try {
        throw;
    } catch (const com_error& e) {
        return PublishComError(e, si.SourceText().get(), si.m_iid);
    } catch (const std::bad_alloc&) {
        // One wording whichever runtime raised it.
        return PublishStandardError("bad allocation", si);
    } catch (const std::exception& e) {
        return PublishStandardError(e.what(), si);
    } catch (long v) {
        return PublishErrorInfo(static_cast<HRESULT>(v), nullptr, si.SourceText().get(), si.m_iid,
                                nullptr, 0);
    }
}
