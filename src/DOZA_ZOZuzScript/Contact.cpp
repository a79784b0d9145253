// A Contact: one contact of the address book. Its values are read from the
// server's cache once and kept until the book changes; a write goes to the
// server's cache at once.
#include "ContactTime.h"
#include "ScriptObjects.h"

namespace {

// Makes the get and put pair for one text field. The name serves twice: as a wide literal for
// error descriptions ("Contact.FirstName") and as a pointer to the record member, so GetText and
// PutText can serve all text fields without knowing which one they handle.
#define DOZA_TEXT_PROPERTY(name)                                                                   \
    HRESULT STDMETHODCALLTYPE get_##name(BSTR* pValue) override                                    \
    {                                                                                              \
        return GetText(L"" #name, &DOZA_ZOZuzContact::name, pValue);                               \
    }                                                                                              \
    HRESULT STDMETHODCALLTYPE put_##name(BSTR value) override                                      \
    {                                                                                              \
        return PutText(L"" #name, &DOZA_ZOZuzContact::name, value);                                \
    }

// The record keeps these times in seconds while scripts see a local DATE. A put takes a VARIANT
// and converts it inside the change step of Write; a value that ValueToSeconds refuses by throwing
// leaves the field as it was, and nothing is handed to the server.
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

// Day and month are set by separate calls, so each put tests the new half together with the half
// already kept, on a copy, and touches the record only when the pair passes. The order of puts can
// matter: going from 31 January to 30 April, the month first would give day 31 of month 4 and be
// refused, while the day first works. Setting one half to 0 first also works.
#define DOZA_BIRTHDAY_PROPERTY(name)                                                               \
    HRESULT STDMETHODCALLTYPE get_##name(LONG* pValue) override                                    \
    {                                                                                              \
        return GetValue(L"" #name, pValue, [](const DOZA_ZOZuzContact& r) { return r.name; });     \
    }                                                                                              \
    HRESULT STDMETHODCALLTYPE put_##name(LONG value) override                                      \
    {                                                                                              \
        return PutValue(L"" #name, [&](DOZA_ZOZuzContact& r, const wchar_t* pszWhat) {             \
            DOZA_ZOZuzContact changed = r;                                                         \
            changed.name = value;                                                                  \
            CheckBirthday(changed.BirthdayDay, changed.BirthdayMonth, pszWhat);                    \
            r.name = value;                                                                        \
        });                                                                                        \
    }

// A day and month that can be a birthday (29 February is one), or either
// still 0 while the other is being set; 0 and 0 is none.
void CheckBirthday(LONG nDay, LONG nMonth, const wchar_t* pszWhat)
{
    // Indexed by month - 1. February has 29 because no year is known here.
    static const LONG s_rgnDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Bounds both numbers before the table is used, so a negative or large month never becomes an
    // index.
    const bool bInRange = nDay >= 0 && nDay <= 31 && nMonth >= 0 && nMonth <= 12;
    // The test for month 0 must come before the lookup, which would otherwise read element -1. Day
    // 31 of month 4 looks up element 3, finds 30 and falls through to the throw.
    if (bInRange && (nDay == 0 || nMonth == 0 || nDay <= s_rgnDays[nMonth - 1])) return;
    throw com_error(DOZA_E_BADVALUE, std::wstring(pszWhat) + L": day " + std::to_wstring(nDay) +
                                         L" of month " + std::to_wstring(nMonth) +
                                         L" is no birthday; nothing was changed");
}

}  // namespace

// Holds no contact values itself, only the shared book state and a slot. Two objects for the same
// contact therefore read and write the same kept record.
template <>
class coclass_implementation<Contact>
    : public coclass<Contact, dispatch_implementation<IScriptContact>, dispatch_alias,
                     interface_wrapper<ISupportErrorInfo>>
{
public:
    coclass_implementation(CBookStatePtr pState, CContactSlotPtr slot)
        : m_pState(std::move(pState)), m_Slot(std::move(slot))
    {}

    // The property pairs override IScriptContact, so a field added to this list needs matching
    // methods in the interface, or the class no longer compiles.
    DOZA_RECORD_TEXT_FIELDS(DOZA_TEXT_PROPERTY)
    DOZA_TIME_PROPERTY(CreationTime)
    DOZA_TIME_PROPERTY(LastModificationTime)
    DOZA_BIRTHDAY_PROPERTY(BirthdayDay)
    DOZA_BIRTHDAY_PROPERTY(BirthdayMonth)

    HRESULT STDMETHODCALLTYPE get_Index(LONG* pnIndex) override
    {
        if (!pnIndex) return E_POINTER;
        return Guard(L"Index", [&] {
            // Must come before the read, as the slot of a contact that is gone may still hold an
            // old position. The number is good only until the next Flush or Refresh, which can
            // move contacts.
            m_pState->CheckLive(*m_Slot, {L"Contact", L"Index"});
            *pnIndex = m_Slot->m_nIndex;
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE Delete() override
    {
        return Guard(L"Delete", [&] {
            // The removal stays pending in the book until Flush. This object keeps its slot, and
            // later writes through it, or through another object of the same contact, are refused.
            m_pState->Remove(*m_Slot, {L"Contact", L"Delete"});
            return S_OK;
        });
    }

private:
    // Everything that can throw belongs inside the body passed here: the function is noexcept, and
    // no exception may cross a COM call.
    template <class Body>
    static HRESULT Guard(const wchar_t* pszMember, Body&& body) noexcept
    {
        return method_guarded<Contact>(pszMember, __uuidof(IScriptContact), body);
    }

    HRESULT GetText(const wchar_t* pszMember, CRecordTextField field, BSTR* pValue)
    {
        if (!pValue) return E_POINTER;
        *pValue = nullptr;
        return Guard(pszMember, [&] {
            // Only borrowed: the string belongs to the kept record, so the caller is given a copy
            // to free.
            BSTR bstr = m_pState->Values(*m_Slot, {L"Contact", pszMember}).*field;
            // Scripts get "" rather than a null string.
            *pValue = bstr ? CBstr::Copy(bstr).Detach() : AllocBstr(L"");
            return S_OK;
        });
    }

    HRESULT PutText(const wchar_t* pszMember, CRecordTextField field, BSTR value)
    {
        return Guard(pszMember, [&] {
            const CMember what = {L"Contact", pszMember};
            // Runs before Write, so a text that cannot be stored is refused while the kept values
            // are still unchanged.
            CheckStorable(what.Text().c_str(), value);
            m_pState->Write(*m_Slot, what, [&](CContactRecord& r) { r.SetText(field, value); });
            return S_OK;
        });
    }

    // Fetches the kept record and lets get pick and convert one field. *pValue is written only
    // once both have succeeded.
    template <class T, class Get>
    HRESULT GetValue(const wchar_t* pszMember, T* pValue, Get&& get)
    {
        if (!pValue) return E_POINTER;
        return Guard(pszMember, [&] {
            *pValue = get(m_pState->Values(*m_Slot, {L"Contact", pszMember}));
            return S_OK;
        });
    }

    // The counterpart of GetValue for times and birthdays. Here set does its own checking, within
    // Write, because it may need the record's other fields; if it throws, Store is not reached.
    template <class Set>
    HRESULT PutValue(const wchar_t* pszMember, Set&& set)
    {
        return Guard(pszMember, [&] {
            const CMember what = {L"Contact", pszMember};
            // The text made by what.Text() lives only until set returns, so set must not keep the
            // pointer.
            m_pState->Write(*m_Slot, what,
                            [&](CContactRecord& r) { set(r.get(), what.Text().c_str()); });
            return S_OK;
        });
    }

    // Declared before m_Slot so that it is destroyed after it: a slot holds a plain reference to
    // its book and needs it while going away.
    CBookStatePtr m_pState;
    CContactSlotPtr m_Slot;
};

IScriptContact* NewContact(const CBookStatePtr& pState, CContactSlotPtr slot)
{
    // The caller receives one reference and must release it or pass it on.
    auto* pObject = new coclass_implementation<Contact>(pState, std::move(slot));
    pObject->AddRef();
    return pObject;
}
