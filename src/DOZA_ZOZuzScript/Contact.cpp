// A Contact: one contact of the address book, read from and written to the
// server's cache at every property access.
#include "ContactTime.h"
#include "ScriptObjects.h"

namespace {

#define DOZA_TEXT_PROPERTY(name)                                                                   \
    HRESULT STDMETHODCALLTYPE get_##name(BSTR* pValue) override                                    \
    {                                                                                              \
        return GetText(L"" #name, &DOZA_ZOZuzContact::name, pValue);                               \
    }                                                                                              \
    HRESULT STDMETHODCALLTYPE put_##name(BSTR value) override                                      \
    {                                                                                              \
        return PutText(L"" #name, &DOZA_ZOZuzContact::name, value);                                \
    }

#define DOZA_TIME_PROPERTY(name)                                                                   \
    HRESULT STDMETHODCALLTYPE get_##name(DATE* pValue) override                                    \
    {                                                                                              \
        return GetValue(L"" #name, pValue,                                                         \
                        [](const DOZA_ZOZuzContact& r) { return SecondsToLocalDate(r.name); });    \
    }                                                                                              \
    HRESULT STDMETHODCALLTYPE put_##name(VARIANT value) override                                   \
    {                                                                                              \
        return PutValue(L"" #name, [&](DOZA_ZOZuzContact& r, const wchar_t* pszWhat) {             \
            r.name = ValueToSeconds(value, pszWhat);                                               \
        });                                                                                        \
    }

#define DOZA_NUMBER_PROPERTY(name)                                                                 \
    HRESULT STDMETHODCALLTYPE get_##name(LONG* pValue) override                                    \
    {                                                                                              \
        return GetValue(L"" #name, pValue, [](const DOZA_ZOZuzContact& r) { return r.name; });     \
    }                                                                                              \
    HRESULT STDMETHODCALLTYPE put_##name(LONG value) override                                      \
    {                                                                                              \
        return PutValue(L"" #name, [&](DOZA_ZOZuzContact& r, const wchar_t*) { r.name = value; }); \
    }

}  // namespace

template <>
class coclass_implementation<Contact>
    : public coclass<Contact, dispatch_implementation<IScriptContact>, dispatch_alias,
                     interface_wrapper<ISupportErrorInfo>>
{
public:
    coclass_implementation(StatePtr pState, SlotPtr slot)
        : m_pState(std::move(pState)), m_Slot(std::move(slot))
    {}

    DOZA_RECORD_TEXT_FIELDS(DOZA_TEXT_PROPERTY)
    DOZA_TIME_PROPERTY(CreationTime)
    DOZA_TIME_PROPERTY(LastModificationTime)
    DOZA_NUMBER_PROPERTY(BirthdayDay)
    DOZA_NUMBER_PROPERTY(BirthdayMonth)

    HRESULT STDMETHODCALLTYPE get_Index(LONG* pnIndex) override
    {
        if (!pnIndex) return E_POINTER;
        return Guard(L"Index", [&] {
            CRecord record;
            m_pState->Read(*m_Slot, record, L"Contact.Index");
            *pnIndex = m_Slot->m_nIndex;
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE Delete() override
    {
        return Guard(L"Delete", [&] {
            m_pState->Remove(*m_Slot, L"Contact.Delete");
            return S_OK;
        });
    }

private:
    template <class Body>
    static HRESULT Guard(const wchar_t* pszMember, Body&& body) noexcept
    {
        return ScriptGuard<Contact, IScriptContact>(pszMember, body);
    }

    static std::wstring What(const wchar_t* pszMember)
    {
        return std::wstring(L"Contact.") + pszMember;
    }

    HRESULT GetText(const wchar_t* pszMember, TextField field, BSTR* pValue)
    {
        if (!pValue) return E_POINTER;
        *pValue = nullptr;
        return Guard(pszMember, [&] {
            CRecord record;
            m_pState->Read(*m_Slot, record, What(pszMember).c_str());
            BSTR bstr = (*record).*field;
            // Scripts get "" rather than a null string.
            *pValue = bstr ? CBstr::Copy(bstr).Detach() : AllocBstr(L"");
            return S_OK;
        });
    }

    HRESULT PutText(const wchar_t* pszMember, TextField field, BSTR value)
    {
        return Guard(pszMember, [&] {
            const std::wstring strWhat = What(pszMember);
            CheckStorable(strWhat.c_str(), value);
            CRecord record;
            m_pState->Read(*m_Slot, record, strWhat.c_str());
            record.SetText(field, value);
            m_pState->Write(*m_Slot, record, strWhat.c_str());
            return S_OK;
        });
    }

    template <class T, class Get>
    HRESULT GetValue(const wchar_t* pszMember, T* pValue, Get&& get)
    {
        if (!pValue) return E_POINTER;
        return Guard(pszMember, [&] {
            CRecord record;
            m_pState->Read(*m_Slot, record, What(pszMember).c_str());
            *pValue = get(*record);
            return S_OK;
        });
    }

    template <class Set>
    HRESULT PutValue(const wchar_t* pszMember, Set&& set)
    {
        return Guard(pszMember, [&] {
            const std::wstring strWhat = What(pszMember);
            CRecord record;
            m_pState->Read(*m_Slot, record, strWhat.c_str());
            set(*record.get(), strWhat.c_str());
            m_pState->Write(*m_Slot, record, strWhat.c_str());
            return S_OK;
        });
    }

    StatePtr m_pState;
    SlotPtr m_Slot;
};

IScriptContact* NewContact(const StatePtr& pState, SlotPtr slot)
{
    auto* pObject = new coclass_implementation<Contact>(pState, std::move(slot));
    pObject->AddRef();
    return pObject;
}
