#pragma once
// What the exports of a DLL with one creatable class do: the process entry
// point readies the one class factory, the class object is handed out for
// that class only, and the DLL may go when no unit of the lock count is held.
#include "com/ClassFactory.h"

template <class TObject>
struct module_exports
{
    // Static storage, never deleted: its references only move the lock count.
    static class_factory<TObject>& Factory() noexcept
    {
        static class_factory<TObject> s_Factory;
        return s_Factory;
    }

    static BOOL OnProcessEvent(HINSTANCE hinstDLL, DWORD fdwReason) noexcept
    {
        if (fdwReason == DLL_PROCESS_ATTACH) {
            g_Module.m_hInstance = hinstDLL;
            DisableThreadLibraryCalls(hinstDLL);
            Factory();
        }
        return TRUE;
    }

    static HRESULT GetClassObject(REFCLSID rclsidServed, REFCLSID rclsid, REFIID riid,
                                  LPVOID* ppv) noexcept
    {
        auto& factory = Factory();
        if (IsEqualCLSID(rclsid, rclsidServed)) return factory.QueryInterface(riid, ppv);
        if (ppv) *ppv = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }

    static HRESULT CanUnloadNow() noexcept { return g_Module.m_nLockCount == 0 ? S_OK : S_FALSE; }
};
