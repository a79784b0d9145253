#include "BookSession.h"

#include "ClientError.h"
#include "Io.h"
#include "Utf8.h"
#include "interface/RecordOwner.h"
#include "support/Bstr.h"
#include "support/unique_any.h"

#include <cstdio>
#include <new>

namespace {

std::string Utf8Of(const CBstr& bstr)
{
    return WideToUtf8(std::wstring_view(bstr.get(), bstr.Length()));
}

bool ObjectGivesErrorInfo(IUnknown* lpObject, REFIID iid)
{
    com_ptr<ISupportErrorInfo> lpSupport;
    return SUCCEEDED(lpObject->QueryInterface(IID_ISupportErrorInfo, lpSupport.put_as<void>())) &&
           lpSupport->InterfaceSupportsErrorInfo(iid) == S_OK;
}

// The record the server takes for these values: text as UTF-16.
CContactRecord RecordOf(const CContactValues& values)
{
    CContactRecord record;
    for (int i = 0; i < CONTACT_TEXT_FIELDS; ++i) {
        const std::wstring wide = Utf8ToWide(values.m_vText[static_cast<size_t>(i)]);
        record.SetText(g_RecordTextFields[i], wide.data(), static_cast<UINT>(wide.size()));
    }
    DOZA_ZOZuzContact& r = record.get();
    r.CreationTime = values.m_dCreationTime;
    r.LastModificationTime = values.m_dLastModificationTime;
    r.BirthdayDay = values.m_nBirthdayDay;
    r.BirthdayMonth = values.m_nBirthdayMonth;
    return record;
}

CContactValues ValuesOf(const DOZA_ZOZuzContact& r)
{
    CContactValues values;
    for (int i = 0; i < CONTACT_TEXT_FIELDS; ++i) {
        const BSTR bstr = r.*g_RecordTextFields[i];
        values.m_vText[static_cast<size_t>(i)] =
            WideToUtf8(std::wstring_view(bstr, SysStringLen(bstr)));
    }
    values.m_dCreationTime = r.CreationTime;
    values.m_dLastModificationTime = r.LastModificationTime;
    values.m_nBirthdayDay = r.BirthdayDay;
    values.m_nBirthdayMonth = r.BirthdayMonth;
    return values;
}

}  // namespace

CComApartment::CComApartment()
{
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr))
        throw CClientError("cannot start COM: " + DescribeFailure(hr, nullptr, GUID_NULL));
}

CComApartment::~CComApartment()
{
    CoUninitialize();
}

std::string DescribeFailure(HRESULT hr, IUnknown* lpObject, REFIID iid)
{
    std::string strDescription, strSource;
    com_ptr<IErrorInfo> lpInfo;
    if ((!lpObject || ObjectGivesErrorInfo(lpObject, iid)) &&
        GetErrorInfo(0, lpInfo.put()) == S_OK && lpInfo) {
        CBstr bstrDescription, bstrSource;
        if (SUCCEEDED(lpInfo->GetDescription(bstrDescription.put())))
            strDescription = Utf8Of(bstrDescription);
        if (SUCCEEDED(lpInfo->GetSource(bstrSource.put()))) strSource = Utf8Of(bstrSource);
    }
    if (strDescription.empty()) strDescription = SystemMessage(hr);
    char szCode[32];
    std::snprintf(szCode, sizeof szCode, "HRESULT 0x%08lX", static_cast<unsigned long>(hr));
    return strDescription + " (" + (strSource.empty() ? "" : "source " + strSource + ", ") +
           szCode + ")";
}

CBookSession::CBookSession()
{
    const HRESULT hr = CoCreateInstance(CLSID_DOZA_ZOZuz, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IVORN_ZOZuz, m_lpBook.put_as<void>());
    if (FAILED(hr)) {
        // The system has no text for this one, and it is the usual first failure.
        if (hr == REGDB_E_CLASSNOTREG)
            throw CClientError(
                "the class DOZA_ZOZuz is not registered (HRESULT 0x80040154); register "
                "DOZA_ZOZuz.dll with regsvr32 first");
        throw CClientError("cannot create the address-book object: " +
                           DescribeFailure(hr, nullptr, GUID_NULL));
    }
    Check(m_lpBook->QueryInterface(IID_IVORN_ZOZuz2, m_lpBook2.put_as<void>()));
    CheckOpen();
}

void CBookSession::CheckOpen()
{
    // A book that could not be opened counts 0 contacts: never let that pass for an empty one.
    SCODE status = S_OK;
    CBstr bstrDescription;
    Check2(m_lpBook2->OpenStatus(&status, bstrDescription.put()));
    const std::string strDescription = Utf8Of(bstrDescription);
    char szCode[32];
    std::snprintf(szCode, sizeof szCode, "HRESULT 0x%08lX", static_cast<unsigned long>(status));
    if (FAILED(status))
        throw CClientError("the address book is not open: " +
                           (strDescription.empty() ? SystemMessage(status) : strDescription) +
                           " (" + szCode + ")");
    if (status != S_OK)
        WriteStderr("warning: the address book was read only in part, so contacts may be "
                    "missing: " +
                    strDescription + "\n");
}

void CBookSession::Check(HRESULT hr)
{
    if (FAILED(hr)) throw CClientError(DescribeFailure(hr, m_lpBook.get(), IID_IVORN_ZOZuz));
}

void CBookSession::Check2(HRESULT hr)
{
    if (FAILED(hr)) throw CClientError(DescribeFailure(hr, m_lpBook2.get(), IID_IVORN_ZOZuz2));
}

long CBookSession::Count()
{
    long nCount = 0;
    Check(m_lpBook->Count(&nCount));
    return nCount;
}

CContactValues CBookSession::GetItem(long nIndex)
{
    CContactRecord record;
    Check(m_lpBook->GetItem(nIndex, record.put()));
    return ValuesOf(record.get());
}

std::vector<CContactValues> CBookSession::GetAll()
{
    std::vector<CContactValues> vContacts;
    const long nCount = Count();
    for (long i = 1; i <= nCount; ++i) vContacts.push_back(GetItem(i));
    return vContacts;
}

void CBookSession::SetItem(long nIndex, const CContactValues& values)
{
    CContactRecord record = RecordOf(values);
    Check(m_lpBook->SetItem(nIndex, &record.get()));
}

void CBookSession::AddItem(const CContactValues& values)
{
    CContactRecord record = RecordOf(values);
    Check(m_lpBook->AddItem(&record.get()));
}

void CBookSession::DeleteItem(long nIndex)
{
    Check(m_lpBook->DeleteItem(nIndex));
}

void CBookSession::Flush()
{
    Check(m_lpBook->Flush());
}

long CBookSession::FindEntry(const std::string& strEntryID)
{
    const std::wstring wide = Utf8ToWide(strEntryID);
    const CBstr bstr = CBstr::Attach(AllocBstrLen(wide.data(), static_cast<UINT>(wide.size())));
    long nIndex = 0;
    Check2(m_lpBook2->FindEntry(bstr.get(), &nIndex));
    return nIndex;
}

std::vector<std::string> CBookSession::CreatedEntries()
{
    SAFEARRAY* lpArray = nullptr;
    Check2(m_lpBook2->CreatedEntries(&lpArray));
    const unique_any<SAFEARRAY*, close_with<SafeArrayDestroy>> array(lpArray);
    std::vector<std::string> vEntryIDs;
    if (!lpArray || SafeArrayGetDim(lpArray) != 1) return vEntryIDs;
    LONG nLower = 0, nUpper = -1;
    SafeArrayGetLBound(lpArray, 1, &nLower);
    SafeArrayGetUBound(lpArray, 1, &nUpper);
    for (LONG i = nLower; i <= nUpper; ++i) {
        CBstr bstr;
        Check(SafeArrayGetElement(lpArray, &i, bstr.put()));
        vEntryIDs.push_back(Utf8Of(bstr));
    }
    return vEntryIDs;
}

void CBookSession::RequireCompleteBook()
{
    SCODE status = S_OK;
    CBstr bstrDescription;
    Check2(m_lpBook2->OpenStatus(&status, bstrDescription.put()));
    if (status != S_OK)
        throw CClientError("the address book was read only in part (" + Utf8Of(bstrDescription) +
                           "), and the contacts it missed would look deleted; nothing was changed");
}
