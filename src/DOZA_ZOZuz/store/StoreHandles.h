#pragma once
// Small owners for the store connection's resources that are not COM references.
#include <windows.h>
#include <wabdefs.h>
#include <wabapi.h>
#include <utility>

// Owns one loaded library; FreeLibrary on reset.
class CLibraryHandle
{
public:
    CLibraryHandle() noexcept = default;
    CLibraryHandle(const CLibraryHandle&) = delete;
    CLibraryHandle& operator=(const CLibraryHandle&) = delete;
    ~CLibraryHandle() { reset(); }

    void attach(HMODULE h) noexcept { reset(); m_h = h; }
    void reset() noexcept { if (HMODULE h = std::exchange(m_h, nullptr)) FreeLibrary(h); }
    HMODULE get() const noexcept { return m_h; }
    explicit operator bool() const noexcept { return m_h != nullptr; }

private:
    HMODULE m_h = nullptr;
};

// Owns one block of the address book's allocator (with whatever is chained to it).
class CWabBuffer
{
public:
    CWabBuffer(IWABObject* lpWABObject, LPVOID lpBlock) noexcept
        : m_lpWABObject(lpWABObject), m_lpBlock(lpBlock) {}
    CWabBuffer(const CWabBuffer&) = delete;
    CWabBuffer& operator=(const CWabBuffer&) = delete;
    ~CWabBuffer() { if (m_lpBlock) m_lpWABObject->FreeBuffer(m_lpBlock); }

    LPVOID release() noexcept { return std::exchange(m_lpBlock, nullptr); }

private:
    IWABObject* m_lpWABObject;
    LPVOID m_lpBlock;
};

// A private copy of an entry identifier in a LocalAlloc block.
class CLocalBinary
{
public:
    CLocalBinary() noexcept = default;
    CLocalBinary(const CLocalBinary&) = delete;
    CLocalBinary& operator=(const CLocalBinary&) = delete;
    ~CLocalBinary() { reset(); }

    // Replaces the copy; false (and left empty) when no block can be had.
    bool assign(const SBinary& sb) noexcept;
    void reset() noexcept;
    bool empty() const noexcept { return m_sb.cb == 0 || !m_sb.lpb; }
    const SBinary& get() const noexcept { return m_sb; }

private:
    SBinary m_sb = {0, nullptr};
};
