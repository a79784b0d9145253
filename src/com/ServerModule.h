#pragma once
// The module-wide state of the DLL: its lock count and its own module handle.
#include <windows.h>

// One unit of m_nLockCount is held per live object, per outstanding class
// factory reference and per unbalanced LockServer(TRUE); DllCanUnloadNow
// answers S_OK only at exactly zero.
class CServerModule
{
public:
    void Lock() noexcept { InterlockedIncrement(&m_nLockCount); }
    // Reaching zero does nothing: the COM runtime asks DllCanUnloadNow.
    void Unlock() noexcept { InterlockedDecrement(&m_nLockCount); }

    LONG m_nLockCount = 0;
    HINSTANCE m_hInstance = nullptr;
};

// Constant-initialised, so it exists before the loader calls DllMain.
extern CServerModule g_Module;

// One unit of the lock count for as long as an object lives. As the first base
// of a class it is taken before any other part is built and given back after
// every other part is gone, so a construction that raises gives it back too.
class module_lock
{
public:
    module_lock() noexcept { g_Module.Lock(); }
    module_lock(const module_lock&) noexcept : module_lock() {}
    module_lock& operator=(const module_lock&) noexcept = default;
    ~module_lock() { g_Module.Unlock(); }
};
