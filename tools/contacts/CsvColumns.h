#pragma once
// The columns other programs write into their CSV files, as data: which field
// (or other part of a contact) each name feeds, and the columns written for
// Outlook.
#include "ContactFields.h"

// What a column of the header feeds.
enum class CCsvRole
{
    Field,         // one field of the record
    StreetMore,    // a second or third street line, added to eField
    Birthday,      // a date: 1980-07-04, 7/4/1980, --07-04
    ExtraPhone,    // a second number of a kind the record holds once
    NoFieldPhone,  // a number the record has no field for
    ExtraUrl,
    // Says only how another column is to be read: the e-mail type, the display
    // name of an address.
    Ignored,
    GroupPhone,  // Google's "Phone 1 - Value" with its "Phone 1 - Type"
    GroupEmail,
    // nPart: 0..4 street, city, state, postal code, country; 5 PO box, 6 extended address.
    GroupAddress,
    GroupWebsite,
    GroupType,  // the "- Type" or "- Label" of a group
};

struct CCsvAlias
{
    const char* pszName;
    CCsvRole eRole;
    CField eField;
};

// Column names of other programs, lower case: Outlook (English), Google Contacts, Thunderbird.
inline constexpr CCsvAlias g_CsvAliases[] = {
    {"first name", CCsvRole::Field, CField::FirstName},
    {"given name", CCsvRole::Field, CField::FirstName},
    {"middle name", CCsvRole::Field, CField::MiddleName},
    {"additional name", CCsvRole::Field, CField::MiddleName},
    {"last name", CCsvRole::Field, CField::LastName},
    {"family name", CCsvRole::Field, CField::LastName},
    {"title", CCsvRole::Field, CField::Title},
    {"name prefix", CCsvRole::Field, CField::Title},
    {"display name", CCsvRole::Field, CField::DisplayName},
    {"name", CCsvRole::Field, CField::DisplayName},
    {"company", CCsvRole::Field, CField::CompanyName},
    {"organization", CCsvRole::Field, CField::CompanyName},
    {"organization name", CCsvRole::Field, CField::CompanyName},
    {"organization 1 - name", CCsvRole::Field, CField::CompanyName},
    {"job title", CCsvRole::Field, CField::JobTitle},
    {"organization title", CCsvRole::Field, CField::JobTitle},
    {"organization 1 - title", CCsvRole::Field, CField::JobTitle},
    {"e-mail address", CCsvRole::Field, CField::Email1Address},
    {"primary email", CCsvRole::Field, CField::Email1Address},
    {"e-mail 2 address", CCsvRole::Field, CField::Email2Address},
    {"secondary email", CCsvRole::Field, CField::Email2Address},
    {"e-mail 3 address", CCsvRole::Field, CField::Email3Address},
    {"web page", CCsvRole::Field, CField::PersonalHomePage},
    {"web page 1", CCsvRole::Field, CField::PersonalHomePage},
    {"web page 2", CCsvRole::ExtraUrl, CField::PersonalHomePage},
    {"home phone", CCsvRole::Field, CField::HomeTelephoneNumber},
    {"business phone", CCsvRole::Field, CField::BusinessTelephoneNumber},
    {"work phone", CCsvRole::Field, CField::BusinessTelephoneNumber},
    {"mobile phone", CCsvRole::Field, CField::MobileTelephoneNumber},
    {"mobile number", CCsvRole::Field, CField::MobileTelephoneNumber},
    {"home fax", CCsvRole::Field, CField::HomeFaxNumber},
    {"business fax", CCsvRole::Field, CField::BusinessFaxNumber},
    {"fax number", CCsvRole::Field, CField::BusinessFaxNumber},
    {"home phone 2", CCsvRole::ExtraPhone, CField::HomeTelephoneNumber},
    {"business phone 2", CCsvRole::ExtraPhone, CField::BusinessTelephoneNumber},
    {"other phone", CCsvRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"other fax", CCsvRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"primary phone", CCsvRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"company main phone", CCsvRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"assistant's phone", CCsvRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"callback", CCsvRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"car phone", CCsvRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"isdn", CCsvRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"pager", CCsvRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"pager number", CCsvRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"radio phone", CCsvRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"telex", CCsvRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"tty/tdd phone", CCsvRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"home street", CCsvRole::Field, CField::HomeAddressStreet},
    {"home address", CCsvRole::Field, CField::HomeAddressStreet},
    {"home street 2", CCsvRole::StreetMore, CField::HomeAddressStreet},
    {"home street 3", CCsvRole::StreetMore, CField::HomeAddressStreet},
    {"home address 2", CCsvRole::StreetMore, CField::HomeAddressStreet},
    {"home city", CCsvRole::Field, CField::HomeAddressCity},
    {"home state", CCsvRole::Field, CField::HomeAddressState},
    {"home postal code", CCsvRole::Field, CField::HomeAddressPostalCode},
    {"home zipcode", CCsvRole::Field, CField::HomeAddressPostalCode},
    {"home country/region", CCsvRole::Field, CField::HomeAddressCountry},
    {"home country", CCsvRole::Field, CField::HomeAddressCountry},
    {"business street", CCsvRole::Field, CField::BusinessAddressStreet},
    {"work address", CCsvRole::Field, CField::BusinessAddressStreet},
    {"business street 2", CCsvRole::StreetMore, CField::BusinessAddressStreet},
    {"business street 3", CCsvRole::StreetMore, CField::BusinessAddressStreet},
    {"work address 2", CCsvRole::StreetMore, CField::BusinessAddressStreet},
    {"business city", CCsvRole::Field, CField::BusinessAddressCity},
    {"work city", CCsvRole::Field, CField::BusinessAddressCity},
    {"business state", CCsvRole::Field, CField::BusinessAddressState},
    {"work state", CCsvRole::Field, CField::BusinessAddressState},
    {"business postal code", CCsvRole::Field, CField::BusinessAddressPostalCode},
    {"work zipcode", CCsvRole::Field, CField::BusinessAddressPostalCode},
    {"business country/region", CCsvRole::Field, CField::BusinessAddressCountry},
    {"business country", CCsvRole::Field, CField::BusinessAddressCountry},
    {"work country", CCsvRole::Field, CField::BusinessAddressCountry},
    {"birthday", CCsvRole::Birthday, CField::BirthdayDay},
    {"birth day", CCsvRole::Field, CField::BirthdayDay},
    {"birth month", CCsvRole::Field, CField::BirthdayMonth},
    {"e-mail type", CCsvRole::Ignored, CField::Email1Address},
    {"e-mail display name", CCsvRole::Ignored, CField::Email1Address},
    {"e-mail 2 type", CCsvRole::Ignored, CField::Email2Address},
    {"e-mail 2 display name", CCsvRole::Ignored, CField::Email2Address},
    {"e-mail 3 type", CCsvRole::Ignored, CField::Email3Address},
    {"e-mail 3 display name", CCsvRole::Ignored, CField::Email3Address},
};

struct CCsvOutlookColumn
{
    const char* pszName;
    CField eField;
};

// The columns Outlook writes and reads, in its order, for export.
inline constexpr CCsvOutlookColumn g_CsvOutlookColumns[] = {
    {"Title", CField::Title},
    {"First Name", CField::FirstName},
    {"Middle Name", CField::MiddleName},
    {"Last Name", CField::LastName},
    {"Company", CField::CompanyName},
    {"Job Title", CField::JobTitle},
    {"Business Street", CField::BusinessAddressStreet},
    {"Business City", CField::BusinessAddressCity},
    {"Business State", CField::BusinessAddressState},
    {"Business Postal Code", CField::BusinessAddressPostalCode},
    {"Business Country/Region", CField::BusinessAddressCountry},
    {"Home Street", CField::HomeAddressStreet},
    {"Home City", CField::HomeAddressCity},
    {"Home State", CField::HomeAddressState},
    {"Home Postal Code", CField::HomeAddressPostalCode},
    {"Home Country/Region", CField::HomeAddressCountry},
    {"Business Fax", CField::BusinessFaxNumber},
    {"Business Phone", CField::BusinessTelephoneNumber},
    {"Home Fax", CField::HomeFaxNumber},
    {"Home Phone", CField::HomeTelephoneNumber},
    {"Mobile Phone", CField::MobileTelephoneNumber},
    {"E-mail Address", CField::Email1Address},
    {"E-mail 2 Address", CField::Email2Address},
    {"E-mail 3 Address", CField::Email3Address},
    {"Web Page", CField::PersonalHomePage},
};

// Told when a header names none of the columns above.
inline constexpr char g_szCsvUnderstood[] =
    "the record's field names, such as FirstName and Email1Address, and the columns of Outlook, "
    "Google Contacts and Thunderbird, such as First Name, Last Name, Given Name, Family Name, "
    "E-mail Address, E-mail 1 - Value, Primary Email, Business Phone, Mobile Phone, "
    "Phone 1 - Value, Home Street, Address 1 - City, Company, Job Title";
