#pragma once
// Owners for the store connection's resources that are not COM references.
#include "support/com_ptr.h"
#include "support/unique_any.h"
#include <windows.h>
#include <wabdefs.h>
#include <wabapi.h>
#include <wabcode.h>
#include <vector>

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

// The copies of entry identifiers that the store made for the cache: each an
// SBinary in one block of the address book's allocator, its bytes chained to
// it. They are owned here from their allocation and go back together; the
// cache's contacts only point at them.
class CEntryIDCopies
{
public:
    // The allocator is the store's, which outlives the copies.
    explicit CEntryIDCopies(const com_ptr<IWABObject>& lpWABObject) noexcept
        : m_lpWABObject(lpWABObject)
    {}
    ~CEntryIDCopies() { Clear(); }
    CEntryIDCopies(const CEntryIDCopies&) = delete;
    CEntryIDCopies& operator=(const CEntryIDCopies&) = delete;

    // A copy of sb, or null with pszCall naming the allocator call that
    // failed and the HRESULT it gave. Raises std::bad_alloc, copying nothing.
    SBinary* Copy(const SBinary& sb, const char*& pszCall, HRESULT& hr);
    void Clear() noexcept;

private:
    const com_ptr<IWABObject>& m_lpWABObject;
    std::vector<SBinary*> m_vCopies;
};

// A private copy of an entry identifier in a LocalAlloc block; empty when no
// block could be had.
class CLocalBinary
{
public:
    explicit CLocalBinary(const SBinary& sb) noexcept;
    CLocalBinary(const CLocalBinary&) = delete;
    CLocalBinary& operator=(const CLocalBinary&) = delete;

    bool IsEmpty() const noexcept { return m_sb.cb == 0 || !m_sb.lpb; }
    const SBinary& Get() const noexcept { return m_sb; }

private:
    unique_any<LPBYTE, close_with<LocalFree>> m_lpBytes;
    SBinary m_sb = {0, nullptr};
};
