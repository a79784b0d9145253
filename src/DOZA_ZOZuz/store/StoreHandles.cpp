#include "store/StoreHandles.h"
#include <cstring>

bool CLocalBinary::assign(const SBinary& sb) noexcept
{
    reset();
    auto lpb = static_cast<LPBYTE>(LocalAlloc(LPTR, sb.cb));
    if (!lpb) return false;
    if (sb.cb) std::memcpy(lpb, sb.lpb, sb.cb);
    m_sb.cb = sb.cb;
    m_sb.lpb = lpb;
    return true;
}

void CLocalBinary::reset() noexcept
{
    if (m_sb.lpb) LocalFree(m_sb.lpb);
    m_sb.cb = 0;
    m_sb.lpb = nullptr;
}
