#include "object/Contact.h"
#include "support/CalendarTime.h"
#include "support/HexDigits.h"

void CContact::Clear() noexcept
{
    m_bModified = false;
    m_bDeleted = false;
    m_lpEntryID = nullptr;
    for (const CContactField& f : g_ContactFields) (this->*f.pMember).clear();
    m_dCreationTime = 0.0;
    m_dLastModificationTime = 0.0;
    m_nBirthdayDay = 0;
    m_nBirthdayMonth = 0;
}

int ContactFieldIndex(std::string CContact::*pMember) noexcept
{
    for (int i = 0; i < CONTACT_TEXT_FIELDS; ++i)
        if (g_ContactFields[i].pMember == pMember) return i;
    return -1;
}

std::string ByteToHex(BYTE b)
{
    return {HexDigitOf(b >> 4), HexDigitOf(b)};
}

std::string EntryIDToHex(const SBinary& sb)
{
    std::string str;
    EntryIDToHex(sb, str);
    return str;
}

void EntryIDToHex(const SBinary& sb, std::string& str)
{
    str.resize(size_t(sb.cb) * 2);
    for (ULONG i = 0; i < sb.cb; ++i) {
        str[2 * i] = HexDigitOf(sb.lpb[i] >> 4);
        str[2 * i + 1] = HexDigitOf(sb.lpb[i]);
    }
}

double FileTimeToUnixSeconds(const FILETIME& ft)
{
    ULARGE_INTEGER u;
    u.LowPart = ft.dwLowDateTime;
    u.HighPart = ft.dwHighDateTime;
    // Values the system cannot express as a calendar time give none.
    if (u.QuadPart >= 0x8000000000000000ULL) return 0.0;
    return static_cast<double>(UnixSecondsOfTicks(u.QuadPart));
}

bool FileTimeToBirthday(const FILETIME& ft, LONG& nDay, LONG& nMonth)
{
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(&ft, &st)) return false;
    nDay = st.wDay;
    nMonth = st.wMonth;
    return true;
}
