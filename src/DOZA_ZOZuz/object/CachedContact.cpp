#include "object/CachedContact.h"
#include "object/EntryIndex.h"
#include "support/Bstr.h"
#include "support/HexDigits.h"
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>

CTextHeap& CTextHeap::Module()
{
    static CTextHeap s_heap;  // objects of several apartments share it: it locks
    return s_heap;
}

CTextHeap::CTextHeap() : m_hHeap(HeapCreate(0, 0, 0))
{
    if (!m_hHeap) throw std::bad_alloc();
}

CTextHeap::~CTextHeap()
{
    HeapDestroy(m_hHeap);
}

char* CTextHeap::Renew(char* lpOld, size_t cbOld, size_t cb)
{
    if (lpOld && cb <= cbOld) return lpOld;
    void* lp = lpOld ? HeapReAlloc(m_hHeap, 0, lpOld, cb) : HeapAlloc(m_hHeap, 0, cb);
    if (!lp) throw std::bad_alloc();
    return static_cast<char*>(lp);
}

void CTextHeap::Free(char* lp) noexcept
{
    if (lp) HeapFree(m_hHeap, 0, lp);
}

namespace {

constexpr unsigned char LONG_LENGTH = 0xFF;  // four bytes of length follow

size_t PackedSize(size_t cch)
{
    return (cch < LONG_LENGTH ? 1 : 5) + cch;
}

char* PutText(char* p, std::string_view text)
{
    size_t cch = text.size();
    if (cch < LONG_LENGTH) {
        *p++ = static_cast<char>(cch);
    } else {
        *p++ = static_cast<char>(LONG_LENGTH);
        UINT32 n = static_cast<UINT32>(cch);
        std::memcpy(p, &n, sizeof(n));
        p += sizeof(n);
    }
    if (cch) std::memcpy(p, text.data(), cch);
    return p + cch;
}

bool IsEntryIDField(const CContactField& f)
{
    return f.pMember == &CContact::m_strEntryID;
}

bool IsHexOf(std::string_view str, const SBinary* lpID)
{
    if (!lpID || str.size() != size_t(lpID->cb) * 2) return false;
    for (ULONG i = 0; i < lpID->cb; ++i)
        if (str[2 * i] != HexDigitOf(lpID->lpb[i] >> 4) ||
            str[2 * i + 1] != HexDigitOf(lpID->lpb[i]))
            return false;
    return true;
}

}  // namespace

// Walks the packed texts in the field map's order.
class CCachedContact::CReader
{
public:
    explicit CReader(const char* lpText) noexcept : m_lpNext(lpText) {}
    std::string_view Next() noexcept
    {
        size_t cch = static_cast<unsigned char>(*m_lpNext++);
        if (cch == LONG_LENGTH) {
            UINT32 n;
            std::memcpy(&n, m_lpNext, sizeof(n));
            m_lpNext += sizeof(n);
            cch = n;
        }
        std::string_view text(m_lpNext, cch);
        m_lpNext += cch;
        return text;
    }

private:
    const char* m_lpNext;
};

void CCachedContact::PackTexts(const std::string_view* rgText, CTextHeap& heap)
{
    size_t cb = 0;
    for (int i = 0; i < CONTACT_TEXT_FIELDS; ++i) {
        if (rgText[i].size() > 0xFFFFFFFFu) throw std::length_error("string too long");
        cb += PackedSize(rgText[i].size());
    }
    if (cb > 0xFFFFFFFFu) throw std::length_error("contact too long");
    m_lpText = heap.Renew(m_lpText, m_cbBlock, cb);
    if (cb > m_cbBlock) m_cbBlock = static_cast<UINT>(cb);
    char* p = m_lpText;
    for (int i = 0; i < CONTACT_TEXT_FIELDS; ++i) p = PutText(p, rgText[i]);
}

void CCachedContact::Assign(const CContact& contact, CTextHeap& heap)
{
    bool bEntryIDIsHex = IsHexOf(contact.m_strEntryID, contact.GetEntryID());
    std::string_view rgText[CONTACT_TEXT_FIELDS];
    for (int i = 0; i < CONTACT_TEXT_FIELDS; ++i)
        if (!(bEntryIDIsHex && IsEntryIDField(g_ContactFields[i])))
            rgText[i] = contact.*g_ContactFields[i].pMember;
    PackTexts(rgText, heap);
    m_bModified = contact.IsModified();
    m_bDeleted = contact.IsDeleted();
    m_bEntryIDIsHex = bEntryIDIsHex;
    m_bNamesFromDisplayName = false;
    m_lpEntryID = contact.GetEntryID();
    m_dCreationTime = contact.m_dCreationTime;
    m_dLastModificationTime = contact.m_dLastModificationTime;
    m_nBirthdayDay = contact.m_nBirthdayDay;
    m_nBirthdayMonth = contact.m_nBirthdayMonth;
}

void CCachedContact::Assign(const CLoadedContact& contact, CTextHeap& heap)
{
    PackTexts(contact.rgText, heap);
    m_bModified = false;
    m_bDeleted = false;
    m_bEntryIDIsHex = true;
    m_bNamesFromDisplayName = contact.bNamesFromDisplayName;
    m_lpEntryID = contact.lpEntryID;
    m_dCreationTime = contact.dCreationTime;
    m_dLastModificationTime = contact.dLastModificationTime;
    m_nBirthdayDay = contact.nBirthdayDay;
    m_nBirthdayMonth = contact.nBirthdayMonth;
}

void CCachedContact::Release(CTextHeap& heap) noexcept
{
    heap.Free(m_lpText);
    *this = CCachedContact();
}

CContact CCachedContact::Unpack() const
{
    CContact contact;
    if (m_bModified) contact.SetModified();
    if (m_bDeleted) contact.SetDeleted();
    contact.SetEntryID(m_lpEntryID);
    if (m_lpText) {
        CReader reader(m_lpText);
        for (const CContactField& f : g_ContactFields)
            contact.*f.pMember = std::string(reader.Next());
    }
    if (m_bEntryIDIsHex) contact.m_strEntryID = EntryIDToHex(*m_lpEntryID);
    contact.m_dCreationTime = m_dCreationTime;
    contact.m_dLastModificationTime = m_dLastModificationTime;
    contact.m_nBirthdayDay = m_nBirthdayDay;
    contact.m_nBirthdayMonth = m_nBirthdayMonth;
    return contact;
}

CContactRecord CCachedContact::ToRecord() const
{
    CContactRecord record;
    DOZA_ZOZuzContact& r = record.get();
    // Empty text gives an empty string, never a null handle.
    CReader reader(m_lpText ? m_lpText : "");
    for (const CContactField& f : g_ContactFields) {
        std::string_view text = m_lpText ? reader.Next() : std::string_view();
        if (m_bEntryIDIsHex && IsEntryIDField(f))
            r.*f.pRecordField = NarrowToBstr(EntryIDToHex(*m_lpEntryID)).Detach();
        else
            r.*f.pRecordField = NarrowToBstr(text).Detach();
    }
    r.CreationTime = m_dCreationTime;
    r.LastModificationTime = m_dLastModificationTime;
    r.BirthdayDay = m_nBirthdayDay;
    r.BirthdayMonth = m_nBirthdayMonth;
    return record;
}

// The text of an entry identifier that is not the hexadecimal form of m_lpEntryID.
std::string_view CCachedContact::StoredEntryIDText() const
{
    if (!m_lpText) return {};
    CReader reader(m_lpText);
    for (const CContactField& f : g_ContactFields) {
        std::string_view text = reader.Next();
        if (IsEntryIDField(f)) return text;
    }
    return {};
}

bool CCachedContact::HasEntryIDText(std::string_view str) const
{
    if (m_bEntryIDIsHex) return IsHexOf(str, m_lpEntryID);
    return StoredEntryIDText() == str;
}

bool CCachedContact::HasEntryIDTextIgnoringCase(std::string_view str) const
{
    if (m_bEntryIDIsHex) {
        if (str.size() != size_t(m_lpEntryID->cb) * 2) return false;
        for (ULONG i = 0; i < m_lpEntryID->cb; ++i)
            if (UpperAscii(str[2 * i]) != HexDigitOf(m_lpEntryID->lpb[i] >> 4) ||
                UpperAscii(str[2 * i + 1]) != HexDigitOf(m_lpEntryID->lpb[i]))
                return false;
        return true;
    }
    std::string_view text = StoredEntryIDText();
    if (text.size() != str.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (UpperAscii(text[i]) != UpperAscii(str[i])) return false;
    return true;
}

UINT32 CCachedContact::EntryIDHash() const
{
    return m_bEntryIDIsHex ? EntryIDBytesHash(*m_lpEntryID) : EntryIDTextHash(StoredEntryIDText());
}
