#pragma once
// A contact as the cache keeps it: marks, stored identifier and numbers as
// they are, the 27 texts packed into one block of a heap that holds nothing
// else.
//
// A CContact of 27 strings costs more than twice its text, and freeing a
// whole cache of them leaves tens of thousands of holes in the process heap
// that every later allocation of the address book walks past (Wine's heap is
// first-fit). One block per contact in a heap of its own, reused when the
// cache is loaded again, avoids both.
#include "object/Contact.h"
#include "object/ContactRecord.h"
#include <string>
#include <string_view>

// A contact as loading reads it from a row, before the cache packs it: the
// texts are views into the row, in the field map's order. Its marks are
// clear, and its entry-identifier text is the identifier's, so none is held.
struct CLoadedContact
{
    std::string_view& Text(int nField) noexcept { return rgText[nField]; }

    SBinary* lpEntryID = nullptr;
    std::string_view rgText[CONTACT_TEXT_FIELDS];
    double dCreationTime = 0.0;
    double dLastModificationTime = 0.0;
    LONG nBirthdayDay = 0;
    LONG nBirthdayMonth = 0;
    bool bNamesFromDisplayName = false;  // the entry has no names: loading split its display name
};

// The heap of the module that holds the packed texts of every cache and
// nothing else: a cache given back leaves large free runs rather than holes
// among other blocks, and its memory serves the next cache without being
// mapped and faulted in again.
class CTextHeap
{
public:
    static CTextHeap& Module();  // raises std::bad_alloc when it cannot be made
    CTextHeap(const CTextHeap&) = delete;
    CTextHeap& operator=(const CTextHeap&) = delete;

    // A block of at least cb bytes in place of lpOld (null for none), whose
    // content need not survive; raises std::bad_alloc. cbOld is lpOld's size.
    char* Renew(char* lpOld, size_t cbOld, size_t cb);
    void Free(char* lp) noexcept;

private:
    CTextHeap();
    ~CTextHeap();
    HANDLE m_hHeap;
};

class CCachedContact
{
public:
    bool IsModified() const noexcept { return m_bModified; }
    bool IsDeleted() const noexcept { return m_bDeleted; }
    SBinary* GetEntryID() const noexcept { return m_lpEntryID; }
    void SetModified() noexcept { m_bModified = true; }
    void SetDeleted() noexcept { m_bDeleted = true; }
    void SetEntryID(SBinary* lpEntryID) noexcept { m_lpEntryID = lpEntryID; }
    // The first, middle and last name came from the display name's split, not from the entry.
    bool NamesFromDisplayName() const noexcept { return m_bNamesFromDisplayName; }
    void SetNamesFromDisplayName(bool b) noexcept { m_bNamesFromDisplayName = b; }

    // Takes every member of contact, reusing this contact's block when it is
    // large enough. Raises std::bad_alloc or std::length_error, changing nothing.
    void Assign(const CContact& contact, CTextHeap& heap);
    void Assign(const CLoadedContact& contact, CTextHeap& heap);
    // Gives the block back; the contact is empty afterwards.
    void Release(CTextHeap& heap) noexcept;

    CContact Unpack() const;
    CContactRecord ToRecord() const;
    // The entry-identifier text compared as AddItem compares it.
    bool HasEntryIDText(std::string_view str) const;
    // The same with letter case ignored, as FindEntry compares it.
    bool HasEntryIDTextIgnoringCase(std::string_view str) const;
    // The hash under which the entry index files the contact.
    UINT32 EntryIDHash() const;

private:
    class CReader;
    void PackTexts(const std::string_view* rgText, CTextHeap& heap);
    std::string_view StoredEntryIDText() const;
    bool m_bModified = false;
    bool m_bDeleted = false;
    // The entry-identifier text is the hexadecimal form of m_lpEntryID, as
    // for every loaded contact: it is made when asked for, not kept.
    bool m_bEntryIDIsHex = false;
    bool m_bNamesFromDisplayName = false;
    UINT m_cbBlock = 0;
    SBinary* m_lpEntryID = nullptr;
    double m_dCreationTime = 0.0;
    double m_dLastModificationTime = 0.0;
    LONG m_nBirthdayDay = 0;
    LONG m_nBirthdayMonth = 0;
    // For each text field in the map's order: its length (one byte, or 0xFF
    // and four bytes), then its bytes. Embedded NULs survive.
    char* m_lpText = nullptr;
};
