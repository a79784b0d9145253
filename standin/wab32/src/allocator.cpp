#include "allocator.h"

#include "diagnostics.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace wabstub {

CAllocator& Allocator()
{
    static CAllocator* g_lpAllocator = new CAllocator;  // blocks may be freed late in process exit
    return *g_lpAllocator;
}

void* CAllocator::Raw(size_t cb)
{
    void* lp = calloc(1, cb ? cb : 1);
    if (lp == nullptr) throw std::bad_alloc();
    return lp;
}

void* CAllocator::Allocate(size_t cb)
{
    void* lp = Raw(cb);
    m_mBlocks.emplace(lp, CBlock{lp});
    ++m_nRoots;
    return lp;
}

void* CAllocator::AllocateMore(size_t cb, void* lpParent)
{
    auto it = m_mBlocks.find(lpParent);
    if (it == m_mBlocks.end()) {
        ReportMisuse(WasFreed(lpParent) ? "AllocateMore: parent block already freed"
                                        : "AllocateMore: unknown parent block");
        return nullptr;
    }
    void* lpRoot = it->second.lpRoot;  // chaining to a chained block chains to its root
    CBlock& root = lpRoot == lpParent ? it->second : m_mBlocks.at(lpRoot);
    void* lp = Raw(cb);
    m_mBlocks.emplace(lp, CBlock{lpRoot, root.lpNext});  // map nodes stay put: root is still valid
    root.lpNext = lp;
    return lp;
}

bool CAllocator::WasFreed(void* lp) const
{
    const size_t n = std::min(m_nFreed, FREED_REMEMBERED);
    return std::find(m_rgFreed.begin(), m_rgFreed.begin() + n, lp) != m_rgFreed.begin() + n;
}

void CAllocator::RememberFreed(void* lp)
{
    m_rgFreed[m_nFreed++ % FREED_REMEMBERED] = lp;
}

HRESULT CAllocator::Free(void* lpBlock)
{
    if (lpBlock == nullptr) return S_OK;
    auto it = m_mBlocks.find(lpBlock);
    if (it == m_mBlocks.end()) {
        ReportMisuse(WasFreed(lpBlock) ? "FreeBuffer: block freed twice"
                                       : "FreeBuffer: unknown block");
        return MAPI_E_INVALID_PARAMETER;
    }
    if (it->second.lpRoot != lpBlock) {
        ReportMisuse("FreeBuffer: block chained by AllocateMore (free its root instead)");
        return MAPI_E_INVALID_PARAMETER;
    }
    void* lp = lpBlock;
    while (lp != nullptr) {
        void* lpNext = it->second.lpNext;
        m_mBlocks.erase(it);
        RememberFreed(lp);
        free(lp);
        lp = lpNext;
        if (lp != nullptr) it = m_mBlocks.find(lp);
    }
    --m_nRoots;
    return S_OK;
}

}  // namespace wabstub
