#pragma once
// The cache's copy of one address-book entry, and the field map that ties each
// record field to a member and to a stored property.
#include "DOZA_ZOZuz_h.h"
#include <windows.h>
#include <wabdefs.h>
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
    const char* pszName;                        // the record field's name
    BSTR DOZA_ZOZuzContact::*pRecordField;
    std::string CContact::*pMember;
    ULONG ulPropTag;                            // 8-bit string property
    int nValueIndex;                            // value of the multi-valued list, or -1
    bool bWrittenBack;                          // saved when the entry is written
};

constexpr int CONTACT_TEXT_FIELDS = 27;
// All 27 text fields, in the order in which the store writes them.
extern const CContactField g_ContactFields[CONTACT_TEXT_FIELDS];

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
