#include "store/WrittenValues.h"
#include "store/ContactColumns.h"
#include "support/CalendarTime.h"

namespace {

bool IsNameField(const CContactField& f) noexcept
{
    return f.pMember == &CContact::m_strFirstName || f.pMember == &CContact::m_strMiddleName ||
           f.pMember == &CContact::m_strLastName;
}

constexpr auto g_WrittenFields = MakeWrittenFields();

bool SameAddresses(const CContact& a, const CContact& b) noexcept
{
    return a.m_strEmail1Address == b.m_strEmail1Address &&
           a.m_strEmail2Address == b.m_strEmail2Address &&
           a.m_strEmail3Address == b.m_strEmail3Address;
}

}  // namespace

bool IsCalendarDay(LONG nDay, LONG nMonth) noexcept
{
    return IsCalendarDate(BIRTHDAY_PLACEHOLDER_YEAR, nMonth, nDay);
}

FILETIME BirthdayFileTime(LONG nDay, LONG nMonth, std::optional<int> nYear) noexcept
{
    const int nUseYear =
        nYear && IsCalendarDate(*nYear, nMonth, nDay) ? *nYear : BIRTHDAY_PLACEHOLDER_YEAR;
    ULARGE_INTEGER u;
    u.QuadPart = TicksOfUnixSeconds(UnixSecondsOf({nUseYear, nMonth, nDay})).value_or(0);
    return {u.LowPart, u.HighPart};
}

int BirthdayYear(const FILETIME& ft) noexcept
{
    ULARGE_INTEGER u;
    u.LowPart = ft.dwLowDateTime;
    u.HighPart = ft.dwHighDateTime;
    return CivilTimeOf(UnixSecondsOfTicks(u.QuadPart)).nYear;
}

std::string ComposedDisplayName(const CContact& contact)
{
    std::string strName;
    for (const std::string* lp :
         {&contact.m_strFirstName, &contact.m_strMiddleName, &contact.m_strLastName})
        if (!lp->empty()) strName += (strName.empty() ? "" : " ") + *lp;
    return strName;
}

CWrittenValues::CWrittenValues(const CContact& contact, const CContact* lpLoaded,
                               bool bNamesFromDisplayName)
{
    m_vValues.reserve(WRITTEN_PROPERTIES + 2);
    auto changed = [&](const CContactField& f) {
        return !lpLoaded || contact.*f.pMember != lpLoaded->*f.pMember;
    };
    bool bNamesChanged = false;
    for (const CContactField& f : g_ContactFields)
        if (IsNameField(f) && changed(f)) bNamesChanged = true;
    // Names that came from the display name are not in the entry: they go
    // in together, so that the book holds the names the client saw.
    bool bAllNames = bNamesChanged && bNamesFromDisplayName;

    bool bAddresses = !lpLoaded || !SameAddresses(contact, *lpLoaded);
    if (bAddresses) {
        // The primary address is the list's first, whatever gaps the three fields have.
        const std::string* lpFirst = &contact.m_strEmail1Address;
        for (const std::string* lp : {&contact.m_strEmail1Address, &contact.m_strEmail2Address,
                                      &contact.m_strEmail3Address})
            if (lpFirst->empty()) lpFirst = lp;
        AddText(TAG_EMAIL_ADDRESS, *lpFirst);
    }
    for (const CContactField* lpField : g_WrittenFields) {
        const CContactField& f = *lpField;
        if (f.nValueIndex == 0 && bAddresses)
            AddAddresses(contact, lpLoaded != nullptr);
        else if (f.nValueIndex < 0 && (changed(f) || (bAllNames && IsNameField(f))))
            AddText(f.ulPropTag, contact.*f.pMember);  // an empty member is written empty
    }
    AddDisplayName(contact, lpLoaded, bNamesChanged);
    AddBirthday(contact, lpLoaded);
}

void CWrittenValues::AddText(ULONG ulTag, const std::string& str)
{
    SPropValue value = {};
    value.ulPropTag = ulTag;
    value.Value.lpszA = const_cast<LPSTR>(str.c_str());
    m_vValues.push_back(value);
}

// Every non-empty address, in order, so that none is lost. With none the
// list goes from a stored entry; a new one gets none.
void CWrittenValues::AddAddresses(const CContact& contact, bool bEmptyRemoves)
{
    for (const std::string* lp :
         {&contact.m_strEmail1Address, &contact.m_strEmail2Address, &contact.m_strEmail3Address})
        if (!lp->empty()) m_vAddresses.push_back(const_cast<LPSTR>(lp->c_str()));
    if (m_vAddresses.empty()) {
        if (bEmptyRemoves) Remove(TAG_CONTACT_EMAIL_ADDRESSES);
        return;
    }
    SPropValue value = {};
    value.ulPropTag = TAG_CONTACT_EMAIL_ADDRESSES;
    value.Value.MVszA.cValues = static_cast<ULONG>(m_vAddresses.size());
    value.Value.MVszA.lppszA = m_vAddresses.data();
    m_vValues.push_back(value);
}

// A display name the client gave is written as given; one it left as loaded
// follows changed names; an empty one is composed from the names, or left to
// the address book when there are none.
void CWrittenValues::AddDisplayName(const CContact& contact, const CContact* lpLoaded,
                                    bool bNamesChanged)
{
    bool bGiven = !lpLoaded || contact.m_strDisplayName != lpLoaded->m_strDisplayName;
    if (!bGiven && !bNamesChanged) return;
    m_strDisplayName = bGiven && !contact.m_strDisplayName.empty() ? contact.m_strDisplayName
                                                                   : ComposedDisplayName(contact);
    if (!m_strDisplayName.empty())
        AddText(TAG_DISPLAY_NAME, m_strDisplayName);
    else if (bGiven && lpLoaded)
        Remove(TAG_DISPLAY_NAME);
}

void CWrittenValues::AddBirthday(const CContact& contact, const CContact* lpLoaded)
{
    LONG nDay = contact.m_nBirthdayDay, nMonth = contact.m_nBirthdayMonth;
    bool bChanged = lpLoaded
                        ? nDay != lpLoaded->m_nBirthdayDay || nMonth != lpLoaded->m_nBirthdayMonth
                        : nDay != 0 || nMonth != 0;
    if (!bChanged) return;
    if (nDay == 0 && nMonth == 0) {
        Remove(TAG_BIRTHDAY);  // day 0 and month 0: no birthday
        return;
    }
    if (!IsCalendarDay(nDay, nMonth)) {
        m_strRefusedBirthday = std::to_string(nDay) + "/" + std::to_string(nMonth);
        return;
    }
    m_bBirthdayToWrite = true;
    m_nBirthdayDay = nDay;
    m_nBirthdayMonth = nMonth;
}

void CWrittenValues::SetBirthday(std::optional<int> nStoredYear)
{
    SPropValue value = {};
    value.ulPropTag = TAG_BIRTHDAY;
    value.Value.ft = BirthdayFileTime(m_nBirthdayDay, m_nBirthdayMonth, nStoredYear);
    m_vValues.push_back(value);
    m_bBirthdayToWrite = false;
}

LPSPropTagArray CWrittenValues::Removed() noexcept
{
    return m_vRemoved.size() > 1 ? reinterpret_cast<LPSPropTagArray>(m_vRemoved.data()) : nullptr;
}
