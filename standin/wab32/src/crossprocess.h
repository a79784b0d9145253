// What the processes that share one store file agree on: a named mutex held
// for every change to the files and every reading of them, and a change
// counter in named shared memory that every change advances.
#pragma once

#include "mapi.h"
#include "support/KernelHandle.h"

#include <cstdint>
#include <string>

namespace wabstub {

class CProcessLock
{
public:
    // strKey names the store file the same way in every process (its full
    // path in upper case). Throws CStoreError when the objects cannot be made.
    explicit CProcessLock(const std::string& strKey);
    ~CProcessLock();
    CProcessLock(const CProcessLock&) = delete;
    CProcessLock& operator=(const CProcessLock&) = delete;

    // Waits for the mutex, at most LOCK_WAIT_MS. One left by a holder that
    // ended without letting go counts as taken: whatever that holder had
    // half-written is judged by the reading that follows.
    HRESULT Acquire();
    void Release();

    // Changes made by any process since the counter's shared memory was made.
    uint64_t Generation() const;
    // Called by the holder after each change it made; returns the new value.
    uint64_t Advance();

    static constexpr DWORD LOCK_WAIT_MS = 60 * 1000;

private:
    CKernelHandle m_hMutex;
    CKernelHandle m_hSection;
    volatile LONG64* m_lpGeneration = nullptr;
};

// Holds a CProcessLock for a scope; check Result() before changing anything.
class CProcessLockHeld
{
public:
    explicit CProcessLockHeld(CProcessLock& lock) : m_lock(lock), m_hr(lock.Acquire()) {}
    ~CProcessLockHeld()
    {
        if (SUCCEEDED(m_hr)) m_lock.Release();
    }
    CProcessLockHeld(const CProcessLockHeld&) = delete;
    CProcessLockHeld& operator=(const CProcessLockHeld&) = delete;
    HRESULT Result() const { return m_hr; }

private:
    CProcessLock& m_lock;
    HRESULT m_hr;
};

}  // namespace wabstub
