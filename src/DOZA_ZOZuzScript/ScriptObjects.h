#pragma once
// The component's classes: AddressBook (created by the class factory) and the
// Contact, ContactList and enumerator objects it hands out.
#include "BookState.h"
#include "Dispatch.h"
#include "ScriptError.h"
#include <memory>
#include <vector>

struct DOZA_ZOZuzScriptLib_type_library
{
    static const GUID& libid() noexcept { return LIBID_DOZA_ZOZuzScriptLib; }
    static constexpr WORD major_version = 1;
    static constexpr WORD minor_version = 0;
};

// The names that error sources begin with.
template <>
struct coclass_traits<AddressBook>
{
    static constexpr char name[] = "DOZA_ZOZuz.AddressBook";
};
template <>
struct coclass_traits<Contact>
{
    static constexpr char name[] = "DOZA_ZOZuz.Contact";
};
template <>
struct coclass_traits<ContactList>
{
    static constexpr char name[] = "DOZA_ZOZuz.ContactList";
};
struct ContactEnumerator;
template <>
struct coclass_traits<ContactEnumerator>
{
    static constexpr char name[] = "DOZA_ZOZuz.Enumerator";
};

using CBookStatePtr = std::shared_ptr<CBookState>;

IScriptContact* NewContact(const CBookStatePtr& pState, CContactSlotPtr slot);  // a new reference
IScriptContactList* NewContactList(const CBookStatePtr& pState, CContactRangePtr range);
IUnknown* NewEnumerator(const CBookStatePtr& pState, CContactRangePtr range);

template <>
class coclass_implementation<AddressBook>
    : public coclass<AddressBook, dispatch_implementation<IScriptAddressBook>, dispatch_alias,
                     IProvideClassInfoImpl<AddressBook, DOZA_ZOZuzScriptLib_type_library>,
                     interface_wrapper<ISupportErrorInfo>>
{
public:
    coclass_implementation();  // opens the address book through the server
    // CreateObject shows the class, not the factory, as the failure's source.
    static HRESULT handle_creation_failure(CSourceInfo& si);

    HRESULT STDMETHODCALLTYPE get_Count(LONG* pnCount) override;
    HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, IScriptContact** ppContact) override;
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** ppEnum) override;
    HRESULT STDMETHODCALLTYPE Add(IScriptContact** ppContact) override;
    HRESULT STDMETHODCALLTYPE Remove(VARIANT index) override;
    HRESULT STDMETHODCALLTYPE Find(BSTR bstrText, IScriptContactList** ppList) override;
    HRESULT STDMETHODCALLTYPE Flush() override;
    HRESULT STDMETHODCALLTYPE Refresh() override;

private:
    template <class Body>
    static HRESULT Guard(const wchar_t* pszMember, Body&& body) noexcept
    {
        return method_guarded<AddressBook>(pszMember, __uuidof(IScriptAddressBook), body);
    }

    CBookStatePtr m_pState;
};
