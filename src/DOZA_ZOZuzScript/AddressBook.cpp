#include "ScriptObjects.h"
#include "support/CaseFold.h"
#include <algorithm>

namespace {

// The fields Find looks in: names, company, e-mail addresses, phone numbers.
const CRecordTextField g_SearchedFields[] = {&DOZA_ZOZuzContact::FirstName,
                                             &DOZA_ZOZuzContact::MiddleName,
                                             &DOZA_ZOZuzContact::LastName,
                                             &DOZA_ZOZuzContact::DisplayName,
                                             &DOZA_ZOZuzContact::CompanyName,
                                             &DOZA_ZOZuzContact::Email1Address,
                                             &DOZA_ZOZuzContact::Email2Address,
                                             &DOZA_ZOZuzContact::Email3Address,
                                             &DOZA_ZOZuzContact::HomeTelephoneNumber,
                                             &DOZA_ZOZuzContact::MobileTelephoneNumber,
                                             &DOZA_ZOZuzContact::BusinessTelephoneNumber,
                                             &DOZA_ZOZuzContact::HomeFaxNumber,
                                             &DOZA_ZOZuzContact::BusinessFaxNumber};

// Into str, whose memory serves every field.
void Fold(const wchar_t* p, UINT cch, std::wstring& str)
{
    str.assign(p ? p : L"", cch);
    FoldCaseInPlace(str);
}

}  // namespace

coclass_implementation<AddressBook>::coclass_implementation()
    : m_pState(std::make_shared<CBookState>())
{}

HRESULT coclass_implementation<AddressBook>::handle_creation_failure(CSourceInfo& si)
{
    si.m_bstrMethod = CBstr();
    si.m_iid = IID_IScriptAddressBook;
    return handle(si);
}

HRESULT coclass_implementation<AddressBook>::get_Count(LONG* pnCount)
{
    if (!pnCount) return E_POINTER;
    return Guard(L"Count", [&] {
        *pnCount = m_pState->Count();
        return S_OK;
    });
}

HRESULT coclass_implementation<AddressBook>::get_Item(VARIANT index, IScriptContact** ppContact)
{
    if (!ppContact) return E_POINTER;
    *ppContact = nullptr;
    return Guard(L"Item", [&] {
        *ppContact = NewContact(m_pState, m_pState->Slot(index, {L"AddressBook", L"Item"}));
        return S_OK;
    });
}

HRESULT coclass_implementation<AddressBook>::get__NewEnum(IUnknown** ppEnum)
{
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    return Guard(L"_NewEnum", [&] {
        *ppEnum = NewEnumerator(m_pState, m_pState->AllContacts());
        return S_OK;
    });
}

HRESULT coclass_implementation<AddressBook>::Add(IScriptContact** ppContact)
{
    if (!ppContact) return E_POINTER;
    *ppContact = nullptr;
    return Guard(L"Add", [&] {
        *ppContact = NewContact(m_pState, m_pState->Add());
        return S_OK;
    });
}

HRESULT coclass_implementation<AddressBook>::Remove(VARIANT index)
{
    return Guard(L"Remove", [&] {
        const CMember what = {L"AddressBook", L"Remove"};
        m_pState->Remove(*m_pState->Slot(index, what), what);
        return S_OK;
    });
}

HRESULT coclass_implementation<AddressBook>::Find(BSTR bstrText, IScriptContactList** ppList)
{
    if (!ppList) return E_POINTER;
    *ppList = nullptr;
    return Guard(L"Find", [&] {
        std::wstring strWanted, strField;
        Fold(bstrText, SysStringLen(bstrText), strWanted);
        std::vector<LONG> vFound;
        CContactRecord record;
        const LONG nCount = m_pState->Count();
        for (LONG i = 1; i <= nCount; ++i) {
            m_pState->ReadAt(i, record);
            bool bFound = std::any_of(std::begin(g_SearchedFields), std::end(g_SearchedFields),
                                      [&](CRecordTextField field) {
                                          BSTR bstr = record.get().*field;
                                          Fold(bstr, SysStringLen(bstr), strField);
                                          return strField.find(strWanted) != std::wstring::npos;
                                      });
            if (bFound) vFound.push_back(i);
        }
        *ppList = NewContactList(m_pState, m_pState->Contacts(std::move(vFound)));
        return S_OK;
    });
}

HRESULT coclass_implementation<AddressBook>::Flush()
{
    return Guard(L"Flush", [&] {
        m_pState->Flush();
        return S_OK;
    });
}

HRESULT coclass_implementation<AddressBook>::Refresh()
{
    return Guard(L"Refresh", [&] {
        m_pState->Refresh();
        return S_OK;
    });
}
