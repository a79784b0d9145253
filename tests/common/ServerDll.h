#pragma once
// The built server DLL, loaded into the test process the way COM loads it, and
// objects made through its class factory.
#include "DOZA_ZOZuz_h.h"
#include "support/com_ptr.h"
#include <windows.h>
#include <string>

// A Unix path of the build tree as Wine shows it.
inline std::string WinPath(std::string path)
{
    for (char& c : path)
        if (c == '/') c = '\\';
    return "Z:" + path;
}

class ServerDll
{
public:
    ServerDll() : m_hModule(LoadLibraryA(WinPath(DOZA_SERVER_DLL).c_str())) {}
    ~ServerDll()
    {
        if (m_hModule) FreeLibrary(m_hModule);
    }
    ServerDll(const ServerDll&) = delete;
    ServerDll& operator=(const ServerDll&) = delete;

    HMODULE module() const { return m_hModule; }

    template <class F>
    F* Export(const char* pszName) const
    {
        return reinterpret_cast<F*>(reinterpret_cast<void*>(GetProcAddress(m_hModule, pszName)));
    }

    com_ptr<IClassFactory> Factory() const
    {
        com_ptr<IClassFactory> factory;
        auto get = Export<HRESULT WINAPI(REFCLSID, REFIID, void**)>("DllGetClassObject");
        if (get) get(CLSID_DOZA_ZOZuz, IID_IClassFactory, factory.put_as<void>());
        return factory;
    }

    com_ptr<IVORN_ZOZuz> Create() const
    {
        com_ptr<IVORN_ZOZuz> object;
        if (auto factory = Factory())
            factory->CreateInstance(nullptr, IID_IVORN_ZOZuz, object.put_as<void>());
        return object;
    }

private:
    HMODULE m_hModule;
};
