#pragma once
// Registering or unregistering a type library that a DLL carries, once it is
// loaded from the DLL's path.
#include <windows.h>
#include <oleauto.h>

// Unregistering keeps the other architecture's interface keys while that
// architecture's registration of the same library stays: Wine's
// UnRegisterTypeLib deletes them from both registry views, Windows' only from
// the caller's, so they are put back only where they went.
HRESULT RegisterLoadedTypeLib(ITypeLib* pLib, const wchar_t* pszPath, bool bUnregister) noexcept;
