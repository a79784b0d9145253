#pragma once
// The client's copy of a contact: the 31 fields of the automation record, with
// text held as UTF-8, and the table that names them for options, CSV and show.
#include "interface/RecordFields.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The 27 text fields in record order; the record's other four follow them.
// clang-format off
enum class CField : int
{
#define DOZA_ENUM_ITEM(name) name,
    DOZA_RECORD_TEXT_FIELDS(DOZA_ENUM_ITEM)
#undef DOZA_ENUM_ITEM
    CreationTime,
    LastModificationTime,
    BirthdayDay,
    BirthdayMonth,
};
// clang-format on

// The text fields (CONTACT_TEXT_FIELDS, from the record's list) and the other four.
constexpr int CONTACT_FIELDS = static_cast<int>(CField::BirthdayMonth) + 1;

enum class CFieldKind
{
    Text,
    Time,
    Number
};

struct CFieldInfo
{
    const char* pszName;
    CFieldKind eKind;
    bool bWrittenBack;  // Flush stores it; the others keep the address book's value
};

// An address's five fields in the order of vCard's ADR: street, city, state,
// postal code, country.
using CAddressFields = std::array<CField, 5>;
inline constexpr CAddressFields g_HomeAddressFields = {
    CField::HomeAddressStreet, CField::HomeAddressCity, CField::HomeAddressState,
    CField::HomeAddressPostalCode, CField::HomeAddressCountry};
inline constexpr CAddressFields g_BusinessAddressFields = {
    CField::BusinessAddressStreet, CField::BusinessAddressCity, CField::BusinessAddressState,
    CField::BusinessAddressPostalCode, CField::BusinessAddressCountry};

const CFieldInfo& FieldInfo(CField eField);
inline CField FieldAt(int nIndex)
{
    return static_cast<CField>(nIndex);
}
// Case-insensitive, as on the command line and in CSV headers.
std::optional<CField> FindField(std::string_view name);

class CContactValues
{
public:
    std::string& Text(CField eField) { return m_vText.at(static_cast<size_t>(eField)); }
    const std::string& Text(CField eField) const { return m_vText.at(static_cast<size_t>(eField)); }

    // Any field as text: times as ISO 8601 UTC, numbers in decimal, "" for 0.
    std::string Get(CField eField) const;
    // The reverse of Get; throws std::invalid_argument naming the field.
    void Set(CField eField, const std::string& strValue);

    bool operator==(const CContactValues& other) const;

    // What a person calls the contact: the display name, else the names.
    std::string Name() const;

    std::array<std::string, CONTACT_TEXT_FIELDS> m_vText;
    double m_dCreationTime = 0.0;
    double m_dLastModificationTime = 0.0;
    int m_nBirthdayDay = 0;
    int m_nBirthdayMonth = 0;
};

// Seconds since 1970-01-01 00:00:00 UTC as "YYYY-MM-DDTHH:MM:SSZ"; 0 gives "".
std::string FormatIsoTime(double dSeconds);
// Accepts "YYYY-MM-DDTHH:MM:SSZ"; "" gives 0. Nothing on malformed text.
std::optional<double> ParseIsoTime(const std::string& strText);
// "4 July"; "" when there is none; other values as they are.
std::string FormatBirthday(int nDay, int nMonth);
