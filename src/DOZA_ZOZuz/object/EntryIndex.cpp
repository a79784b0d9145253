#include "object/EntryIndex.h"
#include "support/HexDigits.h"

namespace {

// FNV-1a; the two kinds of key start apart so that a text never meets bytes by chance.
constexpr UINT32 FNV_PRIME = 16777619u;
constexpr UINT32 FNV_BYTES_BASIS = 2166136261u;
constexpr UINT32 FNV_TEXT_BASIS = 0x9E3779B9u;

UINT32 Mix(UINT32 nHash, unsigned char b) noexcept
{
    return (nHash ^ b) * FNV_PRIME;
}

// The final mix spreads the low bits, which choose the slot.
UINT32 Finish(UINT32 nHash) noexcept
{
    nHash ^= nHash >> 15;
    nHash *= 0x2C1B3C6Du;
    return nHash ^ (nHash >> 12);
}

bool IsHexText(std::string_view text) noexcept
{
    if (text.size() % 2 != 0) return false;
    for (char ch : text)
        if (HexDigitValue(ch) < 0) return false;
    return true;
}

}  // namespace

UINT32 EntryIDTextHash(std::string_view text) noexcept
{
    UINT32 nHash = FNV_BYTES_BASIS;
    if (IsHexText(text)) {
        for (size_t i = 0; i < text.size(); i += 2)
            nHash = Mix(nHash, static_cast<unsigned char>(HexDigitValue(text[i]) * 16 +
                                                          HexDigitValue(text[i + 1])));
        return Finish(nHash);
    }
    nHash = FNV_TEXT_BASIS;
    for (char ch : text) nHash = Mix(nHash, static_cast<unsigned char>(UpperAscii(ch)));
    return Finish(nHash);
}

UINT32 EntryIDBytesHash(const SBinary& sb) noexcept
{
    UINT32 nHash = FNV_BYTES_BASIS;
    for (ULONG i = 0; i < sb.cb; ++i) nHash = Mix(nHash, sb.lpb[i]);
    return Finish(nHash);
}

void CEntryIndex::Reset(size_t nEntries)
{
    size_t nSlots = 16;
    while (nSlots < 2 * nEntries) nSlots *= 2;
    m_vSlots.assign(nSlots, CSlot{0, -1});
    m_nUsed = 0;
}

void CEntryIndex::Place(UINT32 nHash, LONG nPosition) noexcept
{
    size_t i = Home(nHash);
    while (m_vSlots[i].nPosition >= 0) i = Next(i);
    m_vSlots[i] = {nHash, nPosition};
    ++m_nUsed;
}

void CEntryIndex::Insert(UINT32 nHash, LONG nPosition)
{
    if (2 * (m_nUsed + 1) > m_vSlots.size()) {
        std::vector<CSlot> vOld;
        vOld.swap(m_vSlots);
        try {
            Reset(2 * (m_nUsed + 1));  // doubling: appends cost O(1) each
        } catch (...) {
            m_vSlots.swap(vOld);
            throw;
        }
        for (const CSlot& slot : vOld)
            if (slot.nPosition >= 0) Place(slot.nHash, slot.nPosition);
    }
    Place(nHash, nPosition);
}

// Backward-shift deletion keeps every probe run unbroken without tombstones.
void CEntryIndex::Erase(UINT32 nHash, LONG nPosition) noexcept
{
    if (m_vSlots.empty()) return;
    size_t i = Home(nHash);
    for (; m_vSlots[i].nPosition != nPosition; i = Next(i))
        if (m_vSlots[i].nPosition < 0) return;  // not filed
    for (size_t j = Next(i);; j = Next(j)) {
        if (m_vSlots[j].nPosition < 0) break;
        size_t nHome = Home(m_vSlots[j].nHash);
        // Slot j may move to i only when its home is not in (i, j].
        bool bStays = i <= j ? (i < nHome && nHome <= j) : (i < nHome || nHome <= j);
        if (bStays) continue;
        m_vSlots[i] = m_vSlots[j];
        i = j;
    }
    m_vSlots[i] = {0, -1};
    --m_nUsed;
}
