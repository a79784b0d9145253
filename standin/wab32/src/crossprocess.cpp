#include "crossprocess.h"

#include "store.h"

#include <cstdio>

namespace wabstub {

namespace {

// Kernel object names allow no backslash after the namespace and are limited
// in length, so the path is named by a 64-bit FNV-1a hash of it.
std::string ObjectName(const char* szKind, const std::string& strKey)
{
    uint64_t nHash = 14695981039346656037ull;
    for (unsigned char c : strKey) nHash = (nHash ^ c) * 1099511628211ull;
    char sz[96];
    snprintf(sz, sizeof sz, "Local\\WAB32 stand-in %s %016llX", szKind,
             static_cast<unsigned long long>(nHash));
    return sz;
}

HRESULT LastError()
{
    const DWORD n = GetLastError();
    return n == 0 ? E_FAIL : HRESULT_FROM_WIN32(n);
}

}  // namespace

CProcessLock::CProcessLock(const std::string& strKey)
{
    m_hMutex.reset(CreateMutexA(nullptr, FALSE, ObjectName("lock", strKey).c_str()));
    if (!m_hMutex) throw CStoreError("cannot make the store's lock", LastError());
    // Zero-filled when first made, so every process starts from the same count.
    m_hSection.reset(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        sizeof(LONG64), ObjectName("changes", strKey).c_str()));
    if (!m_hSection) throw CStoreError("cannot make the store's change counter", LastError());
    m_lpGeneration = static_cast<volatile LONG64*>(
        MapViewOfFile(m_hSection.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(LONG64)));
    if (m_lpGeneration == nullptr)
        throw CStoreError("cannot map the store's change counter", LastError());
}

CProcessLock::~CProcessLock()
{
    if (m_lpGeneration != nullptr) UnmapViewOfFile(const_cast<LONG64*>(m_lpGeneration));
}

HRESULT CProcessLock::Acquire()
{
    switch (WaitForSingleObject(m_hMutex.get(), LOCK_WAIT_MS)) {
    case WAIT_OBJECT_0:
        return S_OK;
    case WAIT_ABANDONED:
        OutputDebugStringA("WAB32 stand-in: a process ended while it held the store's lock\n");
        return S_OK;
    case WAIT_TIMEOUT:
        return MAPI_E_TIMEOUT;
    default:
        return LastError();
    }
}

void CProcessLock::Release()
{
    ReleaseMutex(m_hMutex.get());
}

uint64_t CProcessLock::Generation() const
{
    return static_cast<uint64_t>(InterlockedCompareExchange64(m_lpGeneration, 0, 0));
}

uint64_t CProcessLock::Advance()
{
    return static_cast<uint64_t>(InterlockedIncrement64(m_lpGeneration));
}

}  // namespace wabstub
