#pragma once
// The cache's copy of one address-book entry, and the field map that ties each
// record field to a member and to a stored property.
#include "interface/RecordFields.h"
#include <windows.h>
#include <wabdefs.h>
#include <wabtags.h>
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
    // The texts, one for each record field: m_strFirstName, m_strLastName, ...
#define DOZA_CONTACT_MEMBER(name) std::string m_str##name;
    DOZA_RECORD_TEXT_FIELDS(DOZA_CONTACT_MEMBER)
#undef DOZA_CONTACT_MEMBER
    double m_dCreationTime;
    double m_dLastModificationTime;
    LONG m_nBirthdayDay;
    LONG m_nBirthdayMonth;
};

// Property tags of the stored entry that the contact uses.
constexpr ULONG TAG_DISPLAY_NAME = PR_DISPLAY_NAME_A;
constexpr ULONG TAG_ENTRYID = PR_ENTRYID;
constexpr ULONG TAG_OBJECT_TYPE = PR_OBJECT_TYPE;
constexpr ULONG TAG_EMAIL_ADDRESS = PR_EMAIL_ADDRESS_A;
constexpr ULONG TAG_CONTACT_EMAIL_ADDRESSES = PR_CONTACT_EMAIL_ADDRESSES_A;
constexpr ULONG TAG_BIRTHDAY = PR_BIRTHDAY;
constexpr ULONG TAG_CREATION_TIME = PR_CREATION_TIME;
constexpr ULONG TAG_LAST_MODIFICATION_TIME = PR_LAST_MODIFICATION_TIME;
constexpr ULONG OBJECT_TYPE_MAILUSER = MAPI_MAILUSER;

// How a text field is stored: its property, the value of the multi-valued
// address list it is (-1: a property of its own), and the property's place in
// the list a Flush deletes and sets, after PR_EMAIL_ADDRESS (0: not in it).
struct CStoredAs
{
    ULONG ulPropTag;
    int nValueIndex;
    int nWriteOrder;
};

// By record field, so that the map below is made from the record's own list.
namespace stored_as {
constexpr CStoredAs FirstName{PR_GIVEN_NAME_A, -1, 1};
constexpr CStoredAs LastName{PR_SURNAME_A, -1, 2};
constexpr CStoredAs DisplayName{PR_DISPLAY_NAME_A, -1, 0};
constexpr CStoredAs Title{PR_DISPLAY_NAME_PREFIX_A, -1, 3};
constexpr CStoredAs HomeAddressCity{PR_HOME_ADDRESS_CITY_A, -1, 4};
constexpr CStoredAs CompanyName{PR_COMPANY_NAME_A, -1, 5};
constexpr CStoredAs Email1Address{PR_CONTACT_EMAIL_ADDRESSES_A, 0, 6};
constexpr CStoredAs Email2Address{PR_CONTACT_EMAIL_ADDRESSES_A, 1, 6};
constexpr CStoredAs Email3Address{PR_CONTACT_EMAIL_ADDRESSES_A, 2, 6};
constexpr CStoredAs HomeAddressCountry{PR_HOME_ADDRESS_COUNTRY_A, -1, 7};
constexpr CStoredAs EntryID{PR_ENTRYID, -1, 0};
constexpr CStoredAs HomeFaxNumber{PR_HOME_FAX_NUMBER_A, -1, 8};
constexpr CStoredAs HomeAddressStreet{PR_HOME_ADDRESS_STREET_A, -1, 9};
constexpr CStoredAs JobTitle{PR_TITLE_A, -1, 10};
constexpr CStoredAs MiddleName{PR_MIDDLE_NAME_A, -1, 11};
constexpr CStoredAs MobileTelephoneNumber{PR_MOBILE_TELEPHONE_NUMBER_A, -1, 12};
constexpr CStoredAs HomeTelephoneNumber{PR_HOME_TELEPHONE_NUMBER_A, -1, 13};
constexpr CStoredAs HomeAddressPostalCode{PR_HOME_ADDRESS_POSTAL_CODE_A, -1, 14};
constexpr CStoredAs HomeAddressState{PR_HOME_ADDRESS_STATE_OR_PROVINCE_A, -1, 15};
constexpr CStoredAs BusinessAddressStreet{PR_STREET_ADDRESS_A, -1, 16};
constexpr CStoredAs BusinessAddressCity{PR_LOCALITY_A, -1, 17};
constexpr CStoredAs BusinessAddressCountry{PR_COUNTRY_A, -1, 18};
constexpr CStoredAs PersonalHomePage{PR_BUSINESS_HOME_PAGE_A, -1, 19};
constexpr CStoredAs BusinessFaxNumber{PR_BUSINESS_FAX_NUMBER_A, -1, 20};
constexpr CStoredAs BusinessTelephoneNumber{PR_BUSINESS_TELEPHONE_NUMBER_A, -1, 21};
constexpr CStoredAs BusinessAddressPostalCode{PR_POSTAL_CODE_A, -1, 22};
constexpr CStoredAs BusinessAddressState{PR_STATE_OR_PROVINCE_A, -1, 23};
}  // namespace stored_as

// One text field of the contact.
struct CContactField
{
    const char* pszName;  // the record field's name
    BSTR DOZA_ZOZuzContact::*pRecordField;
    std::string CContact::*pMember;
    ULONG ulPropTag;
    int nValueIndex;
    bool bWrittenBack;  // saved when the entry is written
    int nWriteOrder;    // its property's place among those written, from 1
};

// All 27 text fields in record order: a field's place here is its place in
// the record.
inline constexpr CContactField g_ContactFields[] = {
#define DOZA_CONTACT_FIELD(name)                                                                   \
    CContactField{#name,                                                                           \
                  &DOZA_ZOZuzContact::name,                                                        \
                  &CContact::m_str##name,                                                          \
                  stored_as::name.ulPropTag,                                                       \
                  stored_as::name.nValueIndex,                                                     \
                  stored_as::name.nWriteOrder != 0,                                                \
                  stored_as::name.nWriteOrder},
    DOZA_RECORD_TEXT_FIELDS(DOZA_CONTACT_FIELD)
#undef DOZA_CONTACT_FIELD
};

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
