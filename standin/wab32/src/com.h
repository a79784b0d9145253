// What every object of the stand-in shares: reference counting that keeps a
// released object as an inert shell (so a late call is reported instead of
// crashing), QueryInterface over one interface chain, and the IMAPIProp
// methods that nobody calls.
#pragma once

#include "diagnostics.h"

namespace wabstub {

#define WABSTUB_ENTER(szSite)                                                                      \
    CLock lock_(GlobalLock());                                                                     \
    if (!this->Alive(szSite)) return MAPI_E_INVALID_OBJECT

#define WABSTUB_NO_SUPPORT(szSite)                                                                 \
    {                                                                                              \
        WABSTUB_ENTER(szSite);                                                                     \
        return MAPI_E_NO_SUPPORT;                                                                  \
    }

class CObjectState
{
public:
    CObjectState(const CObjectState&) = delete;
    CObjectState& operator=(const CObjectState&) = delete;

protected:
    explicit CObjectState(const char* szKind) : m_szKind(szKind) { ObjectBorn(); }
    // Never destroyed: a released object stays as a zombie for the process's life.
    virtual ~CObjectState() = default;

    // False (and reported) for a call on a released object.
    bool Alive(const char* szMethod) const
    {
        if (m_nRef > 0) return true;
        ReportMisuse(std::string(szMethod) + " called on a released " + m_szKind);
        return false;
    }
    ULONG AddRefImpl()
    {
        CLock lock(GlobalLock());
        if (!Alive("AddRef")) return 0;
        return static_cast<ULONG>(++m_nRef);
    }
    ULONG ReleaseImpl()
    {
        CLock lock(GlobalLock());
        if (m_nRef <= 0) {
            ReportMisuse(std::string("Release below zero on a ") + m_szKind);
            return 0;
        }
        if (--m_nRef == 0) {
            ObjectDied();
            OnFinalRelease();
        }
        return static_cast<ULONG>(m_nRef);
    }
    // Drops what the object holds; only the shell stays.
    virtual void OnFinalRelease() = 0;

private:
    LONG m_nRef = 1;
    const char* m_szKind;
};

// An object exposing interface I (and I's bases, which Supports lists).
template <class I>
class CComObject : public I, protected CObjectState
{
public:
    STDMETHODIMP QueryInterface(REFIID riid, LPVOID* ppv) override
    {
        CLock lock(GlobalLock());
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (!Alive("QueryInterface")) return MAPI_E_INVALID_OBJECT;
        if (!IsEqualGUID(riid, IID_IUnknown) && !Supports(riid)) return E_NOINTERFACE;
        *ppv = static_cast<I*>(this);
        AddRefImpl();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefImpl(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleaseImpl(); }

protected:
    using CObjectState::CObjectState;
    virtual bool Supports(REFIID riid) const = 0;
};

template <class I>
class CPropObject : public CComObject<I>
{
public:
    STDMETHODIMP GetLastError(HRESULT, ULONG, LPMAPIERROR*) override
        WABSTUB_NO_SUPPORT("IMAPIProp::GetLastError") STDMETHODIMP SaveChanges(ULONG) override
        WABSTUB_NO_SUPPORT("IMAPIProp::SaveChanges") STDMETHODIMP
        GetProps(LPSPropTagArray, ULONG, ULONG*, LPSPropValue*) override
        WABSTUB_NO_SUPPORT("IMAPIProp::GetProps") STDMETHODIMP
        GetPropList(ULONG, LPSPropTagArray*) override
        WABSTUB_NO_SUPPORT("IMAPIProp::GetPropList") STDMETHODIMP
        OpenProperty(ULONG, LPCIID, ULONG, ULONG, LPUNKNOWN*) override
        WABSTUB_NO_SUPPORT("IMAPIProp::OpenProperty") STDMETHODIMP
        SetProps(ULONG, LPSPropValue, LPSPropProblemArray*) override
        WABSTUB_NO_SUPPORT("IMAPIProp::SetProps") STDMETHODIMP
        DeleteProps(LPSPropTagArray, LPSPropProblemArray*) override
        WABSTUB_NO_SUPPORT("IMAPIProp::DeleteProps") STDMETHODIMP
        CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
               LPSPropProblemArray*) override WABSTUB_NO_SUPPORT("IMAPIProp::CopyTo") STDMETHODIMP
        CopyProps(LPSPropTagArray, ULONG, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG,
                  LPSPropProblemArray*) override
        WABSTUB_NO_SUPPORT("IMAPIProp::CopyProps") STDMETHODIMP
        GetNamesFromIDs(LPSPropTagArray*, LPGUID, ULONG, ULONG*, LPMAPINAMEID**) override
        WABSTUB_NO_SUPPORT("IMAPIProp::GetNamesFromIDs") STDMETHODIMP
        GetIDsFromNames(ULONG, LPMAPINAMEID*, ULONG, LPSPropTagArray*) override
        WABSTUB_NO_SUPPORT("IMAPIProp::GetIDsFromNames")

            protected : using CComObject<I>::CComObject;
};

}  // namespace wabstub
