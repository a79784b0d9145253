#pragma once
// What a Flush writes for one contact: every field of a new one; of a stored
// one only what the client changed since the load, so that two clients that
// change different fields of one contact both keep their change.
#include "object/Contact.h"
#include <optional>
#include <string>
#include <vector>

// The year a birthday without one is stored with: a leap year, so that
// 29 February is kept, and the one that vCard 4.0 and Apple readers take
// for "no year".
constexpr int BIRTHDAY_PLACEHOLDER_YEAR = 1604;

// Whether day and month name a day of some year (29 February does).
bool IsCalendarDay(LONG nDay, LONG nMonth) noexcept;
// The stored form of a birthday: midnight UTC of that day in nYear, or in the
// placeholder year when it does not exist in nYear.
FILETIME BirthdayFileTime(LONG nDay, LONG nMonth, std::optional<int> nYear) noexcept;
// The year of a stored birthday.
int BirthdayYear(const FILETIME& ft) noexcept;
// The display name the address book composes from a contact's names.
std::string ComposedDisplayName(const CContact& contact);

class CWrittenValues
{
public:
    // lpLoaded: the contact as loaded, null for a new one; bNamesFromDisplayName:
    // the loaded names came from its display name, so they are written together.
    // The values point into contact, which must outlive them.
    CWrittenValues(const CContact& contact, const CContact* lpLoaded, bool bNamesFromDisplayName);
    CWrittenValues(const CWrittenValues&) = delete;
    CWrittenValues& operator=(const CWrittenValues&) = delete;

    // Nothing to set or remove: the stored entry already holds the contact.
    bool Empty() const noexcept
    {
        return m_vValues.empty() && m_vRemoved.size() == 1 && !m_bBirthdayToWrite;
    }
    // A changed birthday that is a date, waiting for the year it is stored with.
    bool BirthdayToWrite() const noexcept { return m_bBirthdayToWrite; }
    // nStoredYear: the year of the entry's birthday, if it has one.
    void SetBirthday(std::optional<int> nStoredYear);
    // A changed birthday that is no date: not written. Names it, e.g. "31/2".
    const std::string& RefusedBirthday() const noexcept { return m_strRefusedBirthday; }

    ULONG Count() const noexcept { return static_cast<ULONG>(m_vValues.size()); }
    LPSPropValue Values() noexcept { return m_vValues.data(); }
    // The properties the contact no longer has, for DeleteProps; null when none.
    LPSPropTagArray Removed() noexcept;

private:
    void AddText(ULONG ulTag, const std::string& str);
    void AddAddresses(const CContact& contact, bool bEmptyRemoves);
    void AddDisplayName(const CContact& contact, const CContact* lpLoaded, bool bNamesChanged);
    void AddBirthday(const CContact& contact, const CContact* lpLoaded);
    void Remove(ULONG ulTag) { m_vRemoved.push_back(ulTag), ++m_vRemoved[0]; }

    std::vector<SPropValue> m_vValues;
    std::vector<LPSTR> m_vAddresses;
    std::vector<ULONG> m_vRemoved{0};  // an SPropTagArray: the count, then the tags
    std::string m_strDisplayName;
    std::string m_strRefusedBirthday;
    bool m_bBirthdayToWrite = false;
    LONG m_nBirthdayDay = 0;
    LONG m_nBirthdayMonth = 0;
};
