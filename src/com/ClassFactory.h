#pragma once
// The class factory: one static object per class, never deleted, whose
// references only move the module's lock count.
#include "com/ServerModule.h"
#include "support/ErrorInfo.h"
#include "support/GuidText.h"
#include <unknwn.h>

class class_factory_base : public IClassFactory
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IClassFactory) && !IsEqualIID(riid, IID_IUnknown))
            return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }

    // The fixed answers tell a caller nothing; the lock count is what matters.
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        g_Module.Lock();
        return 2;
    }

    ULONG STDMETHODCALLTYPE Release() override
    {
        g_Module.Unlock();
        return 1;
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override
    {
        if (fLock)
            g_Module.Lock();
        else
            g_Module.Unlock();
        return S_OK;
    }
};

// Creates TImpl objects. The object holds its unit of the lock count from its
// construction on, so a construction that fails leaves the count as it was. What
// a failed construction raised reaches the caller as its HRESULT and error
// information (a com_error's own, E_FAIL for a standard exception).
template <class TImpl>
class class_factory : public class_factory_base
{
public:
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override
    {
        if (pUnkOuter) return CLASS_E_NOAGGREGATION;
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        return guarded(
            [&] {
                TImpl* pObject = new TImpl;
                pObject->AddRef();
                // A refused interface: this Release tears the object down again.
                HRESULT hr = pObject->QueryInterface(riid, ppv);
                pObject->Release();
                return hr;
            },
            [&] {
                // The source names the factory unless the class names another.
                CBstr bstrMethod = CBstr(L"CreateInstance(") + GuidToBstr(riid, true) + L")";
                CSourceInfo si(bstrMethod.get(), IID_IUnknown, L"ClassFactory");
                return TImpl::handle_creation_failure(si);
            });
    }
};
