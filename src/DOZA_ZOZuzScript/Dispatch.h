#pragma once
// IDispatch of a dual interface: names and members looked up in tables made
// once per interface from this DLL's type library, and the common calls made
// straight through the vtable.
#include "DOZA_ZOZuzScript_h.h"
#include "com/ComServer.h"
#include "support/com_error.h"
#include <string_view>
#include <unordered_map>
#include <vector>

// What Invoke needs of one member, read from the type information once.
struct CDispatchMember
{
    enum class CKind : unsigned char
    {
        None,
        Bstr,
        Long,
        Date,
        Variant,
        Dispatch,
        Unknown,
        Other
    };

    MEMBERID memid = DISPID_UNKNOWN;
    INVOKEKIND invkind = INVOKE_FUNC;
    SHORT oVft = 0;                // the method's byte offset in the vtable
    CKind argument = CKind::None;  // its one [in] parameter, if any
    CKind result = CKind::None;    // its [out, retval], if any
};

// The members and names of one dual interface.
class CDispatchTable
{
public:
    explicit CDispatchTable(com_ptr<ITypeInfo> pInfo);

    ITypeInfo* TypeInfo() const noexcept { return m_pInfo.get(); }
    // One name is looked up in the table, ignoring letter case as the type
    // library does; several (a member and its parameters) by the type library.
    HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, DISPID* rgDispId) const;
    // The member that wFlags call, when its call can be made directly; else
    // null, and the type library's Invoke does the work.
    const CDispatchMember* Find(DISPID memid, WORD wFlags, const DISPPARAMS* pParams) const;
    // Calls the member on pThis, the interface the table describes.
    static HRESULT Call(void* pThis, const CDispatchMember& member, DISPPARAMS* pParams,
                        VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr);

private:
    struct CFoldHash
    {
        size_t operator()(std::wstring_view str) const noexcept;
    };
    struct CFoldEqual
    {
        bool operator()(std::wstring_view a, std::wstring_view b) const noexcept;
    };

    com_ptr<ITypeInfo> m_pInfo;
    std::vector<std::wstring> m_vNames;
    std::unordered_map<std::wstring_view, MEMBERID, CFoldHash, CFoldEqual> m_mapIds;
    std::unordered_map<LONGLONG, CDispatchMember> m_mapMembers;  // by memid and invoke kind
};

// The table of the interface with this IID, made on first use; raises a
// com_error when the type library cannot be read.
const CDispatchTable& ScriptDispatchTable(REFGUID guid);
// Frees the tables and the type library; for the DLL's unloading only.
void ReleaseScriptDispatchTables() noexcept;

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
        const CDispatchTable* pTable = nullptr;
        HRESULT hr = Table(pTable);
        if (FAILED(hr)) return hr;
        *ppTInfo = pTable->TypeInfo();
        (*ppTInfo)->AddRef();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID,
                                            DISPID* rgDispId) override
    {
        if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        const CDispatchTable* pTable = nullptr;
        HRESULT hr = Table(pTable);
        if (FAILED(hr)) return hr;
        return pTable->GetIDsOfNames(rgszNames, cNames, rgDispId);
    }

    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags,
                                     DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                     EXCEPINFO* pExcepInfo, UINT* puArgErr) override
    {
        if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        const CDispatchTable* pTable = nullptr;
        HRESULT hr = Table(pTable);
        if (FAILED(hr)) return hr;
        // Wine's JScript asks for property gets (and _NewEnum) with the method
        // flag alone; a method call on a property means its value.
        if (wFlags & DISPATCH_METHOD) wFlags |= DISPATCH_PROPERTYGET;
        TItf* pThis = static_cast<TItf*>(this);
        if (const CDispatchMember* pMember = pTable->Find(dispIdMember, wFlags, pDispParams))
            return CDispatchTable::Call(pThis, *pMember, pDispParams, pVarResult, pExcepInfo,
                                        puArgErr);
        return pTable->TypeInfo()->Invoke(pThis, dispIdMember, wFlags, pDispParams, pVarResult,
                                          pExcepInfo, puArgErr);
    }

private:
    // A table that cannot be made fails the call with the reason's HRESULT.
    static HRESULT Table(const CDispatchTable*& pTable) noexcept
    {
        return guarded(
            [&] {
                pTable = &ScriptDispatchTable(__uuidof(TItf));
                return S_OK;
            },
            [] {
                try {
                    throw;
                } catch (const com_error& e) {
                    return e.m_hr;
                }
            });
    }
};

// Lets coclass<> answer IDispatch with the object's one dual interface.
struct dispatch_alias
{
    using interface_type = IDispatch;
};
