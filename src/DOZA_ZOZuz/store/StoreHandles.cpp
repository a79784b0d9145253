#include "store/StoreHandles.h"
#include <cstring>

void CRowSetFree::operator()(LPSRowSet lpRows) const noexcept
{
    for (ULONG i = 0; i < lpRows->cRows; ++i) lpWABObject->FreeBuffer(lpRows->aRow[i].lpProps);
    lpWABObject->FreeBuffer(lpRows);
}

SBinary* CEntryIDCopies::Copy(const SBinary& sb, const char*& pszCall, HRESULT& hr)
{
    CWabBuffer block(nullptr, {m_lpWABObject.get()});
    hr = m_lpWABObject->AllocateBuffer(sizeof(SBinary), block.put());
    if (FAILED(hr) || !block) {
        pszCall = "IWABObject::AllocateBuffer";
        if (SUCCEEDED(hr)) hr = MAPI_E_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    LPVOID lpBytes = nullptr;
    hr = m_lpWABObject->AllocateMore(sb.cb, block.get(), &lpBytes);
    if (FAILED(hr) || !lpBytes) {
        pszCall = "IWABObject::AllocateMore";
        if (SUCCEEDED(hr)) hr = MAPI_E_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    auto lpCopy = static_cast<SBinary*>(block.get());
    if (sb.cb) std::memcpy(lpBytes, sb.lpb, sb.cb);
    lpCopy->cb = sb.cb;
    lpCopy->lpb = static_cast<LPBYTE>(lpBytes);
    m_vCopies.push_back(lpCopy);
    block.release();
    return lpCopy;
}

void CEntryIDCopies::Clear() noexcept
{
    for (SBinary* lpCopy : m_vCopies) m_lpWABObject->FreeBuffer(lpCopy);
    m_vCopies.clear();
}

CLocalBinary::CLocalBinary(const SBinary& sb) noexcept
{
    auto lpb = static_cast<LPBYTE>(LocalAlloc(LPTR, sb.cb));
    if (!lpb) return;
    m_lpBytes.reset(lpb);
    if (sb.cb) std::memcpy(lpb, sb.lpb, sb.cb);
    m_sb.cb = sb.cb;
    m_sb.lpb = lpb;
}
