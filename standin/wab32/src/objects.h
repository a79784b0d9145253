// The address book's objects: IWABObject, IAddrBook, containers, entries, tables.
#pragma once

#include "mapi.h"
#include "store.h"

namespace wabstub {

// The two objects WABOpen hands out, each with one reference.
void CreateBookObjects(const std::shared_ptr<CLiveStore>& store, LPADRBOOK* lppAdrBook,
                       LPWABOBJECT* lppWABObject);

}  // namespace wabstub
