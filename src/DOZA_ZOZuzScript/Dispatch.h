#pragma once
// IDispatch of a dual interface, served from this DLL's type library.
#include "DOZA_ZOZuzScript_h.h"
#include "server/ComServer.h"

// The type information of one interface of the library inside this DLL;
// raises a CScriptError when it cannot be read.
ITypeInfo* ScriptTypeInfo(REFGUID guid);

template <class TItf>
class dispatch_implementation : public TItf
{
public:
    using interface_type = TItf;

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override
    {
        if (!pctinfo) return E_POINTER;
        *pctinfo = 1;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) override
    {
        if (!ppTInfo) return E_POINTER;
        *ppTInfo = nullptr;
        if (iTInfo != 0) return DISP_E_BADINDEX;
        HRESULT hr = TypeInfo(*ppTInfo);
        if (SUCCEEDED(hr)) (*ppTInfo)->AddRef();
        return hr;
    }

    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID,
                                            DISPID* rgDispId) override
    {
        if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        ITypeInfo* pInfo = nullptr;
        HRESULT hr = TypeInfo(pInfo);
        if (FAILED(hr)) return hr;
        return DispGetIDsOfNames(pInfo, rgszNames, cNames, rgDispId);
    }

    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags,
                                     DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                     EXCEPINFO* pExcepInfo, UINT* puArgErr) override
    {
        if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        ITypeInfo* pInfo = nullptr;
        HRESULT hr = TypeInfo(pInfo);
        if (FAILED(hr)) return hr;
        // Wine's JScript asks for property gets (and _NewEnum) with the method
        // flag alone; a method call on a property means its value.
        if (wFlags & DISPATCH_METHOD) wFlags |= DISPATCH_PROPERTYGET;
        return pInfo->Invoke(static_cast<TItf*>(this), dispIdMember, wFlags, pDispParams,
                             pVarResult, pExcepInfo, puArgErr);
    }

private:
    // The interface's type information, cached for the process; not AddRef'd.
    static HRESULT TypeInfo(ITypeInfo*& pInfo) noexcept
    {
        return guarded(
            [&] {
                pInfo = ScriptTypeInfo(__uuidof(TItf));
                return S_OK;
            },
            [] { return E_UNEXPECTED; });
    }
};

// Lets coclass<> answer IDispatch with the object's one dual interface.
struct dispatch_alias
{
    using interface_type = IDispatch;
};
