// The DLL's process entry point, its class object and its unload query.
#include "server/ClassFactory.h"
#include "server/DOZA_ZOZuzClass.h"

CServerModule g_Module;

namespace {

// Static storage, never deleted: its references only move the lock count.
class_factory<coclass_implementation<DOZA_ZOZuz>>& ClassFactory() noexcept
{
    static class_factory<coclass_implementation<DOZA_ZOZuz>> s_Factory;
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
    auto& factory = ClassFactory();
    if (IsEqualCLSID(rclsid, CLSID_DOZA_ZOZuz)) return factory.QueryInterface(riid, ppv);
    if (ppv) *ppv = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow()
{
    return g_Module.m_nLockCount == 0 ? S_OK : S_FALSE;
}
