#include "object/Contact.h"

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

#define FIELD(name, tag, index, written) \
    {#name, &DOZA_ZOZuzContact::name, &CContact::m_str##name, tag, index, written}

const CContactField g_ContactFields[CONTACT_TEXT_FIELDS] = {
    FIELD(FirstName, 0x3A06001E, -1, true),                  // PR_GIVEN_NAME
    FIELD(LastName, 0x3A11001E, -1, true),                   // PR_SURNAME
    FIELD(DisplayName, TAG_DISPLAY_NAME, -1, false),
    FIELD(Title, 0x3A45001E, -1, true),                      // PR_DISPLAY_NAME_PREFIX
    FIELD(HomeAddressCity, 0x3A59001E, -1, true),
    FIELD(CompanyName, 0x3A16001E, -1, true),
    FIELD(Email1Address, TAG_CONTACT_EMAIL_ADDRESSES, 0, true),
    FIELD(Email2Address, TAG_CONTACT_EMAIL_ADDRESSES, 1, true),
    FIELD(Email3Address, TAG_CONTACT_EMAIL_ADDRESSES, 2, true),
    FIELD(HomeAddressCountry, 0x3A5A001E, -1, true),
    FIELD(EntryID, TAG_ENTRYID, -1, false),
    FIELD(HomeFaxNumber, 0x3A25001E, -1, true),
    FIELD(HomeAddressStreet, 0x3A5D001E, -1, true),
    FIELD(JobTitle, 0x3A17001E, -1, true),                   // PR_TITLE
    FIELD(MiddleName, 0x3A44001E, -1, true),
    FIELD(MobileTelephoneNumber, 0x3A1C001E, -1, true),
    FIELD(HomeTelephoneNumber, 0x3A09001E, -1, true),
    FIELD(HomeAddressPostalCode, 0x3A5B001E, -1, true),
    FIELD(HomeAddressState, 0x3A5C001E, -1, true),
    FIELD(BusinessAddressStreet, 0x3A29001E, -1, true),      // PR_STREET_ADDRESS
    FIELD(BusinessAddressCity, 0x3A27001E, -1, true),        // PR_LOCALITY
    FIELD(BusinessAddressCountry, 0x3A26001E, -1, true),     // PR_COUNTRY
    FIELD(PersonalHomePage, 0x3A51001E, -1, true),           // PR_BUSINESS_HOME_PAGE
    FIELD(BusinessFaxNumber, 0x3A24001E, -1, true),
    FIELD(BusinessTelephoneNumber, 0x3A08001E, -1, true),
    FIELD(BusinessAddressPostalCode, 0x3A2A001E, -1, true),  // PR_POSTAL_CODE
    FIELD(BusinessAddressState, 0x3A28001E, -1, true),       // PR_STATE_OR_PROVINCE
};

#undef FIELD

int ContactFieldIndex(std::string CContact::*pMember) noexcept
{
    for (int i = 0; i < CONTACT_TEXT_FIELDS; ++i)
        if (g_ContactFields[i].pMember == pMember) return i;
    return -1;
}

std::string ByteToHex(BYTE b)
{
    static const char szDigits[] = "0123456789ABCDEF";
    return {szDigits[b >> 4], szDigits[b & 0xF]};
}

std::string EntryIDToHex(const SBinary& sb)
{
    std::string str;
    EntryIDToHex(sb, str);
    return str;
}

void EntryIDToHex(const SBinary& sb, std::string& str)
{
    static const char szDigits[] = "0123456789ABCDEF";
    str.resize(size_t(sb.cb) * 2);
    for (ULONG i = 0; i < sb.cb; ++i) {
        str[2 * i] = szDigits[sb.lpb[i] >> 4];
        str[2 * i + 1] = szDigits[sb.lpb[i] & 0xF];
    }
}

namespace {

constexpr LONGLONG FILETIME_OF_1970 = 116444736000000000LL;  // 100-ns units since 1601
constexpr LONGLONG FILETIME_PER_SECOND = 10000000LL;

}  // namespace

double FileTimeToUnixSeconds(const FILETIME& ft)
{
    ULARGE_INTEGER u;
    u.LowPart = ft.dwLowDateTime;
    u.HighPart = ft.dwHighDateTime;
    // Values the system cannot express as a calendar time give none.
    if (u.QuadPart >= 0x8000000000000000ULL) return 0.0;
    LONGLONG n = static_cast<LONGLONG>(u.QuadPart) - FILETIME_OF_1970;
    // Whole seconds, rounded down also before 1970.
    LONGLONG s = n / FILETIME_PER_SECOND;
    if (n % FILETIME_PER_SECOND < 0) --s;
    return static_cast<double>(s);
}

bool FileTimeToBirthday(const FILETIME& ft, LONG& nDay, LONG& nMonth)
{
    SYSTEMTIME st;
    if (!FileTimeToSystemTime(&ft, &st)) return false;
    nDay = st.wDay;
    nMonth = st.wMonth;
    return true;
}
