#pragma once
// The small scaffolding of a COM class: its interface bases are listed once,
// as template arguments of coclass, and that list is the QueryInterface table.
#include "com/ServerModule.h"
#include "support/ErrorInfo.h"
#include "support/com_ptr.h"
#include <ocidl.h>
#include <oaidl.h>
#include <tuple>

// The server's class for the creatable class TCoclass; specialised per class.
template <class TCoclass>
class coclass_implementation;

// Which interface a base of coclass answers for.
template <class TBase>
struct interface_of
{
    using type = typename TBase::interface_type;
};

// A base that answers for TItf; specialised for each interface whose methods
// the scaffolding implements itself.
template <class TItf>
class interface_wrapper;

template <>
class interface_wrapper<ISupportErrorInfo> : public ISupportErrorInfo
{
public:
    using interface_type = ISupportErrorInfo;

    // Every method of the object publishes error information when it fails.
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
};

// Hands out the coclass's type information from the registered library, so a
// client sees exactly what registration put on the machine.
template <class TCoclass, class TTypeLib>
class IProvideClassInfoImpl : public IProvideClassInfo
{
public:
    using interface_type = IProvideClassInfo;

    HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** ppTI) override
    {
        if (!ppTI) return E_POINTER;
        *ppTI = nullptr;
        com_ptr<ITypeLib> pLib;
        HRESULT hr = LoadRegTypeLib(TTypeLib::libid(), TTypeLib::major_version,
                                    TTypeLib::minor_version, 0, pLib.put());
        if (FAILED(hr)) return hr;
        return pLib->GetTypeInfoOfGuid(__uuidof(TCoclass), ppTI);
    }
};

// Gathers the interface bases of class TCoclass and gives them the one
// QueryInterface, AddRef and Release they share: one reference count, and
// the first base's interface as the object's identity. QueryInterface
// compares the bases' interfaces in the order listed, then IUnknown. The
// object holds its unit of the module's lock count from its construction to
// its destruction.
template <class TCoclass, class... TBases>
class coclass : private module_lock, public TBases..., public handle_exception_default<TCoclass>
{
public:
    coclass() = default;
    coclass(const coclass&) = delete;
    coclass& operator=(const coclass&) = delete;
    virtual ~coclass() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = Find(riid);
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_nRefCount); }

    ULONG STDMETHODCALLTYPE Release() override
    {
        LONG nCount = InterlockedDecrement(&m_nRefCount);
        if (nCount != 0) return nCount;
        // A teardown that raises is published with the source "Release" alone
        // (not the class's policy, which would name the class) and dropped.
        // The lock count's unit goes with the module_lock base, last of all.
        guarded(
            [this] {
                delete this;
                return S_OK;
            },
            [] {
                CSourceInfo si(L"Release", IID_IUnknown);
                return handle_exception(si);
            });
        return 0;
    }

private:
    template <class TBase>
    using interface_t = typename interface_of<TBase>::type;
    using identity_t = interface_t<std::tuple_element_t<0, std::tuple<TBases...>>>;

    void* Find(REFIID riid) noexcept
    {
        void* p = nullptr;
        // The first base whose interface matches wins.
        ((p = p ? p : Match<interface_t<TBases>>(riid)), ...);
        if (!p && IsEqualIID(riid, IID_IUnknown)) p = static_cast<identity_t*>(this);
        return p;
    }

    template <class TItf>
    void* Match(REFIID riid) noexcept
    {
        return IsEqualIID(riid, __uuidof(TItf)) ? static_cast<TItf*>(this) : nullptr;
    }

    LONG m_nRefCount = 0;
};
