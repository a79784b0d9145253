#pragma once
// The server's class for the creatable class DOZA_ZOZuz.
#include "server/IVORN_ZOZuz2Impl.h"
#include "server/IVORN_ZOZuzImpl.h"
#include "server/DOZA_ZOZuzTraits.h"
#include "com/ComServer.h"
#include "store/AddressBook.h"

template <class TImpl, class TItf, class TTypeLib>
struct interface_of<IVORN_ZOZuzImpl<TImpl, TItf, TTypeLib>>
{
    using type = TItf;
};

template <class TImpl, class TItf>
struct interface_of<IVORN_ZOZuz2Impl<TImpl, TItf>>
{
    using type = TItf;
};

// IVORN_ZOZuz first: it is the object's identity.
template <>
class coclass_implementation<DOZA_ZOZuz>
    : public coclass<DOZA_ZOZuz,
                     IVORN_ZOZuzImpl<coclass_implementation<DOZA_ZOZuz>, IVORN_ZOZuz,
                                     DOZA_ZOZuzLib_type_library>,
                     IVORN_ZOZuz2Impl<coclass_implementation<DOZA_ZOZuz>, IVORN_ZOZuz2>,
                     IProvideClassInfoImpl<DOZA_ZOZuz, DOZA_ZOZuzLib_type_library>,
                     interface_wrapper<ISupportErrorInfo>>
{
public:
    using coclass_type = DOZA_ZOZuz;

private:
    friend class CBookMethods<coclass_implementation, IVORN_ZOZuz>;
    friend class CBookMethods<coclass_implementation, IVORN_ZOZuz2>;

    // Opened and loaded with the object; a store that does not open leaves it
    // empty rather than failing the creation.
    CAddressBook m_AddressBook;
};
