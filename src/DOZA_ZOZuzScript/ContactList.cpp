// A ContactList (what Find returns) and the enumerator behind For Each.
#include "ScriptObjects.h"

namespace {

// Contact objects for a range of contacts, made as they are fetched.
class CContactEnum : public IEnumVARIANT
{
public:
    using interface_type = IEnumVARIANT;

    // Fills up to celt variants from the current position and moves on by the number filled.
    // S_FALSE tells the caller that the range ended first: with 5 contacts, position 3 and celt 3,
    // two are returned.
    HRESULT STDMETHODCALLTYPE Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) override
    {
        if (pCeltFetched) *pCeltFetched = 0;
        // The count may be left out only when at most one item is asked for; with more, the caller
        // could not tell how many were filled.
        if (!rgVar || (celt > 1 && !pCeltFetched)) return E_POINTER;
        // Makes every element empty first, so the ones not reached can be cleared by the caller
        // without harm.
        for (ULONG i = 0; i < celt; ++i) VariantInit(&rgVar[i]);
        // Kept outside the body so that the cleanup below still knows the count after an
        // exception.
        ULONG nFetched = 0;
        HRESULT hr = method_guarded<ContactEnumerator>(L"Next", __uuidof(IEnumVARIANT), [&] {
            // Both counters move only after an element is complete, so a contact that fails to be
            // made is not counted.
            for (; nFetched < celt && m_nNext < m_Range->Size(); ++nFetched, ++m_nNext) {
                V_DISPATCH(&rgVar[nFetched]) =
                    NewContact(m_pState, m_Range->At(*m_pState, m_nNext));
                // Set after NewContact has returned; if that throws, the element is still
                // VT_EMPTY.
                V_VT(&rgVar[nFetched]) = VT_DISPATCH;
            }
            return S_OK;
        });
        // A failed call hands out nothing: the contacts already made are released, and the fetched
        // count stays 0.
        if (FAILED(hr)) {
            for (ULONG i = 0; i < nFetched; ++i) VariantClear(&rgVar[i]);
            return hr;
        }
        if (pCeltFetched) *pCeltFetched = nFetched;
        return nFetched == celt ? S_OK : S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override
    {
        // Cannot wrap below zero, since Next and Skip both stop at Size(). With 5 contacts and
        // position 3, Skip(4) finds 2 left, moves to 5 and returns S_FALSE.
        size_t nLeft = m_Range->Size() - m_nNext;
        m_nNext += celt < nLeft ? celt : nLeft;
        return celt <= nLeft ? S_OK : S_FALSE;
    }

    HRESULT STDMETHODCALLTYPE Reset() override
    {
        m_nNext = 0;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** ppEnum) override
    {
        if (!ppEnum) return E_POINTER;
        *ppEnum = nullptr;
        return method_guarded<ContactEnumerator>(L"Clone", __uuidof(IEnumVARIANT), [&] {
            // Takes over the reference that NewEnumerator added, so it is released on every way
            // out, including a failed QueryInterface.
            auto pUnk = com_ptr<IUnknown>::attach(NewEnumerator(m_pState, m_Range));
            com_ptr<IEnumVARIANT> pEnum;
            HRESULT hr = pUnk->QueryInterface(IID_IEnumVARIANT, pEnum.put_as<void>());
            if (FAILED(hr)) return hr;
            // The cast holds because NewEnumerator makes only objects derived from CContactEnum.
            // The clone shares the range but from here on has its own position.
            static_cast<CContactEnum*>(pEnum.get())->m_nNext = m_nNext;
            *ppEnum = pEnum.detach();
            return S_OK;
        });
    }

protected:
    CBookStatePtr m_pState;  // before m_Range, which its slots need to be released into
    CContactRangePtr m_Range;
    // Counted from 0, unlike the indices that scripts use; equal to Size() at the end.
    size_t m_nNext = 0;
};

}  // namespace

template <>
class coclass_implementation<ContactEnumerator>
    : public coclass<ContactEnumerator, CContactEnum, interface_wrapper<ISupportErrorInfo>>
{
public:
    coclass_implementation(CBookStatePtr pState, CContactRangePtr range)
    {
        // Assigned here because the members belong to the base class, which has no constructor
        // taking them.
        m_pState = std::move(pState);
        m_Range = std::move(range);
    }
};

// Keeps the range rather than Contact objects. Item and the enumerator make a new object on each
// request, and the slots tie it to the others of the same contact.
template <>
class coclass_implementation<ContactList>
    : public coclass<ContactList, dispatch_implementation<IScriptContactList>, dispatch_alias,
                     interface_wrapper<ISupportErrorInfo>>
{
public:
    coclass_implementation(CBookStatePtr pState, CContactRangePtr range)
        : m_pState(std::move(pState)), m_Range(std::move(range))
    {}

    HRESULT STDMETHODCALLTYPE get_Count(LONG* pnCount) override
    {
        if (!pnCount) return E_POINTER;
        *pnCount = static_cast<LONG>(m_Range->Size());
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, IScriptContact** ppContact) override
    {
        if (!ppContact) return E_POINTER;
        *ppContact = nullptr;
        // Position is called inside the guarded body because it throws for a bad index.
        return Guard(L"Item", [&] {
            *ppContact = NewContact(m_pState, m_Range->At(*m_pState, Position(index)));
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** ppEnum) override
    {
        if (!ppEnum) return E_POINTER;
        *ppEnum = nullptr;
        // Each For Each gets its own enumerator starting at the first contact, so loops over one
        // list can be nested. It shares the range and the book state, and can outlive the list.
        return Guard(L"_NewEnum", [&] {
            *ppEnum = NewEnumerator(m_pState, m_Range);
            return S_OK;
        });
    }

private:
    template <class Body>
    static HRESULT Guard(const wchar_t* pszMember, Body&& body) noexcept
    {
        return method_guarded<ContactList>(pszMember, __uuidof(IScriptContactList), body);
    }

    // Turns the script's index, from 1, into a position from 0: in a list of 3, index 3 gives 2,
    // while 0 and 4 raise an error.
    size_t Position(const VARIANT& index) const
    {
        LONG nIndex = 0;
        std::wstring strText;
        // The false argument says that EntryID texts are not accepted here; an index that comes
        // back as text is refused.
        if (!ReadIndex(index, {L"ContactList", L"Item"}, false, nIndex, strText))
            throw com_error(DOZA_E_BADVALUE,
                            L"ContactList.Item: the index must be a whole number from 1");
        // Testing for less than 1 first keeps a negative number from turning into a huge size_t.
        // In an empty list every index fails here.
        if (nIndex < 1 || static_cast<size_t>(nIndex) > m_Range->Size())
            throw com_error(DOZA_E_INDEXOUTOFRANGE,
                            L"ContactList.Item: there is no contact " + std::to_wstring(nIndex) +
                                L" (the list has " + std::to_wstring(m_Range->Size()) +
                                L" contacts, numbered from 1)");
        return static_cast<size_t>(nIndex) - 1;
    }

    CBookStatePtr m_pState;  // before m_Range, as in the enumerator
    CContactRangePtr m_Range;
};

IScriptContactList* NewContactList(const CBookStatePtr& pState, CContactRangePtr range)
{
    auto* pObject = new coclass_implementation<ContactList>(pState, std::move(range));
    pObject->AddRef();
    return pObject;
}

// Returns with one reference added for the caller, as NewContact does.
IUnknown* NewEnumerator(const CBookStatePtr& pState, CContactRangePtr range)
{
    auto* pObject = new coclass_implementation<ContactEnumerator>(pState, std::move(range));
    pObject->AddRef();
    // The object has more than one interface base, so the cast names the one through which
    // IUnknown is reached.
    return static_cast<IEnumVARIANT*>(pObject);
}
