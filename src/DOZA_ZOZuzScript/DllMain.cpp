// The DLL's process entry point, its class object and its unload query.
#include "ScriptObjects.h"
#include "com/ModuleExports.h"

CServerModule g_Module;

namespace {

using exports = module_exports<coclass_implementation<AddressBook>>;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpReserved)
{
    // The type information goes with a FreeLibrary, not at the process's exit,
    // when oleaut32 may be gone already.
    if (fdwReason == DLL_PROCESS_DETACH && !lpReserved) ReleaseScriptDispatchTables();
    return exports::OnProcessEvent(hinstDLL, fdwReason);
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    return exports::GetClassObject(CLSID_AddressBook, rclsid, riid, ppv);
}

STDAPI DllCanUnloadNow()
{
    return exports::CanUnloadNow();
}
