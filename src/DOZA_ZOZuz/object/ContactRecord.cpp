#include "object/ContactRecord.h"
#include "support/Bstr.h"
#include <cstddef>

CContactRecord ContactToRecord(const CContact& contact)
{
    CContactRecord record;
    DOZA_ZOZuzContact& r = record.get();
    // Empty text gives an empty string, never a null handle.
    for (const CContactField& f : g_ContactFields)
        r.*f.pRecordField = NarrowToBstr(contact.*f.pMember).Detach();
    r.CreationTime = contact.m_dCreationTime;
    r.LastModificationTime = contact.m_dLastModificationTime;
    r.BirthdayDay = contact.m_nBirthdayDay;
    r.BirthdayMonth = contact.m_nBirthdayMonth;
    return record;
}

CContact RecordToContact(const DOZA_ZOZuzContact& r)
{
    CContact contact;
    for (const CContactField& f : g_ContactFields)
        contact.*f.pMember = BstrToNarrow(r.*f.pRecordField);
    contact.m_dCreationTime = r.CreationTime;
    contact.m_dLastModificationTime = r.LastModificationTime;
    contact.m_nBirthdayDay = r.BirthdayDay;
    contact.m_nBirthdayMonth = r.BirthdayMonth;
    return contact;
}

// Clients and the type library rely on this layout of the record: 240 bytes
// with 8-byte string handles, 136 with 4-byte ones (the doubles aligned to 8).
constexpr bool IS_64BIT = sizeof(void*) == 8;
static_assert(sizeof(DOZA_ZOZuzContact) == (IS_64BIT ? 240 : 136), "record size");
static_assert(offsetof(DOZA_ZOZuzContact, CreationTime) == (IS_64BIT ? 216 : 112), "times");
static_assert(offsetof(DOZA_ZOZuzContact, BirthdayDay) == (IS_64BIT ? 232 : 128), "birthday");
