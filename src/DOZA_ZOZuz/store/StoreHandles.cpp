#include "store/StoreHandles.h"
#include <cstring>

void CRowSetFree::operator()(LPSRowSet lpRows) const noexcept
{
    for (ULONG i = 0; i < lpRows->cRows; ++i) lpWABObject->FreeBuffer(lpRows->aRow[i].lpProps);
    lpWABObject->FreeBuffer(lpRows);
}

bool CLocalBinary::assign(const SBinary& sb) noexcept
{
    reset();
    auto lpb = static_cast<LPBYTE>(LocalAlloc(LPTR, sb.cb));
    if (!lpb) return false;
    m_lpBytes.reset(lpb);
    if (sb.cb) std::memcpy(lpb, sb.lpb, sb.cb);
    m_sb.cb = sb.cb;
    m_sb.lpb = lpb;
    return true;
}

void CLocalBinary::reset() noexcept
{
    m_lpBytes.reset();
    m_sb.cb = 0;
    m_sb.lpb = nullptr;
}
