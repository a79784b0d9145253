#pragma once
// The cache's copy of one address-book entry, and the field map that ties each
// record field to a member and to a stored property.
#include "DOZA_ZOZuz_h.h"
#include <windows.h>
#include <wabdefs.h>
#include <cstddef>
#include <string>

class CContact
{
public:
    CContact() noexcept { Clear(); }
    void Clear() noexcept;

    void SetModified() noexcept { m_bModified = true; }
    void SetDeleted() noexcept { m_bDeleted = true; }
    bool IsModified() const noexcept { return m_bModified; }
    bool IsDeleted() const noexcept { return m_bDeleted; }
    // Not owned: the block belongs to the address book's allocator and is
    // shared by every copy of the contact.
    void SetEntryID(SBinary* lpEntryID) noexcept { m_lpEntryID = lpEntryID; }
    SBinary* GetEntryID() const noexcept { return m_lpEntryID; }

    bool m_bModified;
    bool m_bDeleted;
    SBinary* m_lpEntryID;
    std::string m_strFirstName;
    std::string m_strLastName;
    std::string m_strDisplayName;
    std::string m_strTitle;
    std::string m_strHomeAddressCity;
    std::string m_strCompanyName;
    std::string m_strHomeAddressCountry;
    std::string m_strEmail1Address;
    std::string m_strEmail2Address;
    std::string m_strEmail3Address;
    std::string m_strEntryID;
    std::string m_strHomeFaxNumber;
    std::string m_strHomeAddressStreet;
    std::string m_strJobTitle;
    std::string m_strMiddleName;
    std::string m_strMobileTelephoneNumber;
    std::string m_strHomeTelephoneNumber;
    std::string m_strHomeAddressPostalCode;
    std::string m_strHomeAddressState;
    std::string m_strBusinessAddressStreet;
    std::string m_strBusinessAddressCity;
    std::string m_strBusinessAddressCountry;
    std::string m_strPersonalHomePage;
    std::string m_strBusinessFaxNumber;
    std::string m_strBusinessTelephoneNumber;
    std::string m_strBusinessAddressPostalCode;
    std::string m_strBusinessAddressState;
    double m_dCreationTime;
    double m_dLastModificationTime;
    LONG m_nBirthdayDay;
    LONG m_nBirthdayMonth;
};

// Property tags of the stored entry that the contact uses.
constexpr ULONG TAG_DISPLAY_NAME = 0x3001001E;
constexpr ULONG TAG_ENTRYID = 0x0FFF0102;
constexpr ULONG TAG_OBJECT_TYPE = 0x0FFE0003;
constexpr ULONG TAG_EMAIL_ADDRESS = 0x3003001E;
constexpr ULONG TAG_CONTACT_EMAIL_ADDRESSES = 0x3A56101E;
constexpr ULONG TAG_BIRTHDAY = 0x3A420040;
constexpr ULONG TAG_CREATION_TIME = 0x30070040;
constexpr ULONG TAG_LAST_MODIFICATION_TIME = 0x30080040;
constexpr ULONG OBJECT_TYPE_MAILUSER = 6;

// One text field of the contact.
struct CContactField
{
    const char* pszName;  // the record field's name
    BSTR DOZA_ZOZuzContact::*pRecordField;
    std::string CContact::*pMember;
    ULONG ulPropTag;      // 8-bit string property
    int nValueIndex;      // value of the multi-valued list, or -1
    bool bWrittenBack;    // saved when the entry is written
    int nRecordPosition;  // 0 for the record's first field
};

constexpr int CONTACT_TEXT_FIELDS = 27;
// All 27 text fields, in the order in which the store writes them.
// The record position comes from the record's layout itself.
// clang-format off
#define DOZA_CONTACT_FIELD(name, tag, index, written)                                            \
    CContactField{#name, &DOZA_ZOZuzContact::name, &CContact::m_str##name, tag, index, written,   \
                  static_cast<int>(offsetof(DOZA_ZOZuzContact, name) / sizeof(BSTR))}
// clang-format on

inline constexpr CContactField g_ContactFields[CONTACT_TEXT_FIELDS] = {
    DOZA_CONTACT_FIELD(FirstName, 0x3A06001E, -1, true),  // PR_GIVEN_NAME
    DOZA_CONTACT_FIELD(LastName, 0x3A11001E, -1, true),   // PR_SURNAME
    DOZA_CONTACT_FIELD(DisplayName, TAG_DISPLAY_NAME, -1, false),
    DOZA_CONTACT_FIELD(Title, 0x3A45001E, -1, true),  // PR_DISPLAY_NAME_PREFIX
    DOZA_CONTACT_FIELD(HomeAddressCity, 0x3A59001E, -1, true),
    DOZA_CONTACT_FIELD(CompanyName, 0x3A16001E, -1, true),
    DOZA_CONTACT_FIELD(Email1Address, TAG_CONTACT_EMAIL_ADDRESSES, 0, true),
    DOZA_CONTACT_FIELD(Email2Address, TAG_CONTACT_EMAIL_ADDRESSES, 1, true),
    DOZA_CONTACT_FIELD(Email3Address, TAG_CONTACT_EMAIL_ADDRESSES, 2, true),
    DOZA_CONTACT_FIELD(HomeAddressCountry, 0x3A5A001E, -1, true),
    DOZA_CONTACT_FIELD(EntryID, TAG_ENTRYID, -1, false),
    DOZA_CONTACT_FIELD(HomeFaxNumber, 0x3A25001E, -1, true),
    DOZA_CONTACT_FIELD(HomeAddressStreet, 0x3A5D001E, -1, true),
    DOZA_CONTACT_FIELD(JobTitle, 0x3A17001E, -1, true),  // PR_TITLE
    DOZA_CONTACT_FIELD(MiddleName, 0x3A44001E, -1, true),
    DOZA_CONTACT_FIELD(MobileTelephoneNumber, 0x3A1C001E, -1, true),
    DOZA_CONTACT_FIELD(HomeTelephoneNumber, 0x3A09001E, -1, true),
    DOZA_CONTACT_FIELD(HomeAddressPostalCode, 0x3A5B001E, -1, true),
    DOZA_CONTACT_FIELD(HomeAddressState, 0x3A5C001E, -1, true),
    DOZA_CONTACT_FIELD(BusinessAddressStreet, 0x3A29001E, -1, true),   // PR_STREET_ADDRESS
    DOZA_CONTACT_FIELD(BusinessAddressCity, 0x3A27001E, -1, true),     // PR_LOCALITY
    DOZA_CONTACT_FIELD(BusinessAddressCountry, 0x3A26001E, -1, true),  // PR_COUNTRY
    DOZA_CONTACT_FIELD(PersonalHomePage, 0x3A51001E, -1, true),        // PR_BUSINESS_HOME_PAGE
    DOZA_CONTACT_FIELD(BusinessFaxNumber, 0x3A24001E, -1, true),
    DOZA_CONTACT_FIELD(BusinessTelephoneNumber, 0x3A08001E, -1, true),
    DOZA_CONTACT_FIELD(BusinessAddressPostalCode, 0x3A2A001E, -1, true),  // PR_POSTAL_CODE
    DOZA_CONTACT_FIELD(BusinessAddressState, 0x3A28001E, -1, true),       // PR_STATE_OR_PROVINCE
};

#undef DOZA_CONTACT_FIELD

// The position of a text member in g_ContactFields.
int ContactFieldIndex(std::string CContact::*pMember) noexcept;

// One byte as two uppercase hexadecimal digits.
std::string ByteToHex(BYTE b);
// An entry identifier as text: two digits a byte, no separator.
std::string EntryIDToHex(const SBinary& sb);
// The same into str, which keeps its capacity.
void EntryIDToHex(const SBinary& sb, std::string& str);

// Seconds since 1970-01-01 00:00:00 UTC of a stored UTC file time.
double FileTimeToUnixSeconds(const FILETIME& ft);
// Day and month of a stored birthday; false when the time does not convert.
bool FileTimeToBirthday(const FILETIME& ft, LONG& nDay, LONG& nMonth);
