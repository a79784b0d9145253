#pragma once
// The six operations of IVORN_ZOZuz, on the contacts of the object's address
// book. TImpl supplies m_AddressBook and the class's error policy;
// TTypeLib names the type library that describes the interface.
#include "DOZA_ZOZuz_h.h"
#include "object/BookMethods.h"
#include "object/ContactCache.h"
#include "object/ContactRecord.h"
#include <stdexcept>

template <class TImpl, class TItf, class TTypeLib>
class IVORN_ZOZuzImpl : public CBookMethods<TImpl, TItf>
{
    using CBookMethods<TImpl, TItf>::Book;
    using CBookMethods<TImpl, TItf>::Guard;

public:
    using type_library = TTypeLib;

    HRESULT STDMETHODCALLTYPE Count(LONG* pnCount) override
    {
        if (!pnCount) return E_POINTER;
        return Guard(L"Count", [&] {
            *pnCount = Book().GetCount();
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE GetItem(LONG nIndex, DOZA_ZOZuzContact* pContact) override
    {
        if (!pContact) return E_POINTER;
        return Guard(L"GetItem", [&] {
            Book().RecordAt(Position(nIndex)).Release(pContact);
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE SetItem(LONG nIndex, DOZA_ZOZuzContact* pContact) override
    {
        if (!pContact) return E_POINTER;
        return Guard(L"SetItem", [&] {
            LONG nPosition = Position(nIndex);
            Book().SetContact(nPosition, RecordToContact(*pContact));
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE AddItem(DOZA_ZOZuzContact* pContact) override
    {
        if (!pContact) return E_POINTER;
        return Guard(L"AddItem", [&] {
            Book().AddContact(RecordToContact(*pContact));
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE DeleteItem(LONG nIndex) override
    {
        return Guard(L"DeleteItem", [&] {
            Book().DeleteContact(Position(nIndex));
            return S_OK;
        });
    }

    HRESULT STDMETHODCALLTYPE Flush() override
    {
        return Guard(L"Flush", [&] {
            Book().Commit();
            return S_OK;
        });
    }

private:
    // Interface indices count from 1.
    LONG Position(LONG nIndex)
    {
        if (nIndex < 1 || nIndex > Book().GetCount())
            throw std::runtime_error(g_szSubscriptOutOfRange);
        return nIndex - 1;
    }
};
