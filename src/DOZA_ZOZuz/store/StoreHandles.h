#pragma once
// Owners for the store connection's resources that are not COM references.
#include "support/unique_any.h"
#include <windows.h>
#include <wabdefs.h>
#include <wabapi.h>

// One loaded library.
using CLibraryHandle = unique_any<HMODULE, close_with<FreeLibrary>>;

// Gives a block back to the address book's allocator it came from.
struct CWabFree
{
    IWABObject* lpWABObject = nullptr;
    void operator()(LPVOID lpBlock) const noexcept { lpWABObject->FreeBuffer(lpBlock); }
};
// One block of the address book's allocator (with whatever is chained to it).
using CWabBuffer = unique_any<LPVOID, CWabFree>;

// Gives back a row set and the property block of each of its rows.
struct CRowSetFree
{
    IWABObject* lpWABObject = nullptr;
    void operator()(LPSRowSet lpRows) const noexcept;
};
using CRowSet = unique_any<LPSRowSet, CRowSetFree>;

// A private copy of an entry identifier in a LocalAlloc block.
class CLocalBinary
{
public:
    // Replaces the copy; false (and left empty) when no block can be had.
    bool assign(const SBinary& sb) noexcept;
    void reset() noexcept;
    bool empty() const noexcept { return m_sb.cb == 0 || !m_sb.lpb; }
    const SBinary& get() const noexcept { return m_sb; }

private:
    unique_any<LPBYTE, close_with<LocalFree>> m_lpBytes;
    SBinary m_sb = {0, nullptr};
};
