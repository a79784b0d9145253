// The DLL's process entry point, its class object and its unload query.
#include "ScriptObjects.h"
#include "server/ClassFactory.h"

CServerModule g_Module;

namespace {

class_factory<coclass_implementation<AddressBook>>& ClassFactory() noexcept
{
    static class_factory<coclass_implementation<AddressBook>> s_Factory;
    return s_Factory;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID)
{
    if (fdwReason == DLL_PROCESS_ATTACH) {
        g_Module.m_hInstance = hinstDLL;
        DisableThreadLibraryCalls(hinstDLL);
        ClassFactory();
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    if (IsEqualCLSID(rclsid, CLSID_AddressBook)) return ClassFactory().QueryInterface(riid, ppv);
    if (ppv) *ppv = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow()
{
    return g_Module.m_nLockCount == 0 ? S_OK : S_FALSE;
}
