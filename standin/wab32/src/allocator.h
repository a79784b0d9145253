// The MAPI allocator: root blocks from AllocateBuffer, blocks chained to a
// root by AllocateMore, and FreeBuffer that frees a root with its chain.
// It remembers recently freed addresses so a second free is told apart from a stray pointer.
#pragma once

#include "mapi.h"

#include <array>
#include <unordered_map>

namespace wabstub {

class CAllocator
{
public:
    void* Allocate(size_t cb);
    // Null (and a misuse report) when lpParent is no live block.
    void* AllocateMore(size_t cb, void* lpParent);
    // S_OK, or MAPI_E_INVALID_PARAMETER (and a misuse report) for a pointer
    // that is no live root block. FreeBuffer(NULL) is S_OK.
    HRESULT Free(void* lpBlock);
    LONG LiveRoots() const { return static_cast<LONG>(m_nRoots); }

private:
    // A root's chain is a list threaded through the blocks' records: the root
    // holds the newest chained block, each chained block the one before it.
    struct CBlock
    {
        void* lpRoot;            // itself for a root
        void* lpNext = nullptr;  // next in the root's chain
    };
    static void* Raw(size_t cb);
    // Only a pointer that is no live block is looked for here.
    bool WasFreed(void* lp) const;
    void RememberFreed(void* lp);
    std::unordered_map<void*, CBlock> m_mBlocks;
    // The most recently freed addresses, a ring: one that is not live now was
    // freed (an address handed out again is live until it is freed again).
    // Remembering every address ever freed grew without bound and made each
    // free dearer; a misuse comes soon after the free it repeats.
    static constexpr size_t FREED_REMEMBERED = 16384;
    std::array<void*, FREED_REMEMBERED> m_rgFreed{};
    size_t m_nFreed = 0;  // frees so far; the next goes to m_nFreed % FREED_REMEMBERED
    size_t m_nRoots = 0;
};

CAllocator& Allocator();

// An allocator root owned until Release(): frees itself on an early return.
class CBlockHolder
{
public:
    explicit CBlockHolder(void* lp = nullptr) : m_lp(lp) {}
    ~CBlockHolder()
    {
        if (m_lp) Allocator().Free(m_lp);
    }
    CBlockHolder(const CBlockHolder&) = delete;
    CBlockHolder& operator=(const CBlockHolder&) = delete;
    void* Get() const { return m_lp; }
    void* Release()
    {
        void* lp = m_lp;
        m_lp = nullptr;
        return lp;
    }

private:
    void* m_lp;
};

}  // namespace wabstub
