#pragma once
// The second interface, IVORN_ZOZuz2, on the same address book: whether the
// store is open, a contact by its entry identifier, and the identifiers the
// last Flush gave new contacts.
#include "DOZA_ZOZuz_h.h"
#include "object/BookMethods.h"
#include "support/Bstr.h"
#include "support/com_error.h"
#include "support/unique_any.h"
#include <oleauto.h>
#include <new>

template <class TImpl, class TItf>
class IVORN_ZOZuz2Impl : public CBookMethods<TImpl, TItf>
{
    using CBookMethods<TImpl, TItf>::Book;
    using CBookMethods<TImpl, TItf>::Guard;

public:
    HRESULT STDMETHODCALLTYPE OpenStatus(SCODE* pStatus, BSTR* pbstrDescription) override
    {
        if (pStatus) *pStatus = S_OK;
        if (pbstrDescription) *pbstrDescription = nullptr;
        if (!pStatus || !pbstrDescription) return E_POINTER;
        return Guard(L"OpenStatus", [&] {
            auto status = Book().OpenStatus();
            *pbstrDescription = NarrowToBstr(status.strDescription).Detach();
            *pStatus = status.hr;
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE FindEntry(BSTR bstrEntryID, LONG* pnIndex) override
    {
        if (!pnIndex) return E_POINTER;
        *pnIndex = 0;
        return Guard(L"FindEntry", [&] {
            *pnIndex = Book().FindEntry(BstrToNarrow(bstrEntryID)) + 1;
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE CreatedEntries(SAFEARRAY** ppEntryIDs) override
    {
        if (!ppEntryIDs) return E_POINTER;
        *ppEntryIDs = nullptr;
        return Guard(L"CreatedEntries", [&] {
            const auto& vIDs = Book().CreatedEntries();
            unique_any<SAFEARRAY*, close_with<SafeArrayDestroy>> array(
                SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(vIDs.size())));
            if (!array) throw std::bad_alloc();
            for (LONG i = 0; i < static_cast<LONG>(vIDs.size()); ++i) {
                CBstr bstrID = NarrowToBstr(vIDs[i]);
                // The array takes a copy.
                HRESULT hr = SafeArrayPutElement(array.get(), &i, bstrID.get());
                if (FAILED(hr)) throw com_error(hr);
            }
            *ppEntryIDs = array.release();
            return S_OK;
        });
    }
};
