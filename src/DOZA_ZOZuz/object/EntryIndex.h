#pragma once
// The cache's contacts by their entry-identifier text, letter case ignored:
// a hash table of positions, so that a lookup does not walk the cache.
#include <windows.h>
#include <wabdefs.h>
#include <string_view>
#include <vector>

// Letter case as entry identifiers compare: ASCII letters only.
constexpr char UpperAscii(char ch) noexcept
{
    return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

// The hash under which a contact is filed. A text of hexadecimal digits
// hashes as the bytes it spells, so that it meets the identifier it names in
// either letter case; any other text hashes as its upper-case letters.
UINT32 EntryIDTextHash(std::string_view text) noexcept;
UINT32 EntryIDBytesHash(const SBinary& sb) noexcept;

class CEntryIndex
{
public:
    // Files positions 0 to nCount - 1 under hashOf(position).
    template <class HashOf>
    void Rebuild(LONG nCount, HashOf&& hashOf)
    {
        Reset(static_cast<size_t>(nCount));
        for (LONG i = 0; i < nCount; ++i) Place(hashOf(i), i);
    }
    // Raises std::bad_alloc when the table must grow and cannot.
    void Insert(UINT32 nHash, LONG nPosition);
    void Erase(UINT32 nHash, LONG nPosition) noexcept;
    // The lowest position filed under nHash for which match(position) holds, or -1.
    template <class Match>
    LONG Find(UINT32 nHash, Match&& match) const
    {
        LONG nFound = -1;
        if (m_vSlots.empty()) return nFound;
        for (size_t i = Home(nHash); m_vSlots[i].nPosition >= 0; i = Next(i)) {
            const CSlot& slot = m_vSlots[i];
            if (slot.nHash == nHash && (nFound < 0 || slot.nPosition < nFound) &&
                match(slot.nPosition))
                nFound = slot.nPosition;
        }
        return nFound;
    }

private:
    struct CSlot
    {
        UINT32 nHash;
        LONG nPosition;  // -1: free
    };
    void Reset(size_t nEntries);
    void Place(UINT32 nHash, LONG nPosition) noexcept;
    size_t Home(UINT32 nHash) const noexcept { return nHash & (m_vSlots.size() - 1); }
    size_t Next(size_t i) const noexcept { return (i + 1) & (m_vSlots.size() - 1); }

    // Linear probing, at most half full, so that a search ends at a free slot soon.
    std::vector<CSlot> m_vSlots;
    size_t m_nUsed = 0;
};
