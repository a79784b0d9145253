#pragma once
// What the implementations of the object's interfaces share: the address
// book of the object, and the one guard of every method.
#include "support/ErrorInfo.h"

// TImpl supplies m_AddressBook and the class's error policy; TItf is the
// interface implemented, named by the error information of its methods.
template <class TImpl, class TItf>
class CBookMethods : public TItf
{
protected:
    auto& Book() { return static_cast<TImpl*>(this)->m_AddressBook; }

    template <class Body>
    static HRESULT Guard(const wchar_t* pszMethod, Body&& body) noexcept
    {
        return method_guarded<typename TImpl::coclass_type>(pszMethod, __uuidof(TItf), body);
    }
};
