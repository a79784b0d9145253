#include "ContactFields.h"

#include "Text.h"
#include "Utf8.h"
#include "support/CalendarTime.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace {

// clang-format off
const CFieldInfo g_Fields[CONTACT_FIELDS] = {
// The address book keeps its own identifier and times.
#define DOZA_FIELD_ITEM(name) \
    {#name, CFieldKind::Text, CField::name != CField::EntryID},
    DOZA_RECORD_TEXT_FIELDS(DOZA_FIELD_ITEM)
#undef DOZA_FIELD_ITEM
    {"CreationTime", CFieldKind::Time, false},
    {"LastModificationTime", CFieldKind::Time, false},
    {"BirthdayDay", CFieldKind::Number, true},
    {"BirthdayMonth", CFieldKind::Number, true},
};
// clang-format on

std::optional<int> ParseInt(const std::string& strText)
{
    if (strText.empty()) return 0;
    size_t i = strText[0] == '-' || strText[0] == '+' ? 1 : 0;
    if (i == strText.size()) return std::nullopt;
    for (size_t j = i; j < strText.size(); ++j)
        if (!std::isdigit(static_cast<unsigned char>(strText[j]))) return std::nullopt;
    errno = 0;
    const long long n = std::strtoll(strText.c_str(), nullptr, 10);
    if (errno != 0 || n < INT32_MIN || n > INT32_MAX) return std::nullopt;
    return static_cast<int>(n);
}

}  // namespace

const CFieldInfo& FieldInfo(CField eField)
{
    return g_Fields[static_cast<int>(eField)];
}

std::optional<CField> FindField(std::string_view name)
{
    for (int i = 0; i < CONTACT_FIELDS; ++i)
        if (EqualNoCase(name, g_Fields[i].pszName)) return FieldAt(i);
    return std::nullopt;
}

std::string CContactValues::Get(CField eField) const
{
    switch (eField) {
    case CField::CreationTime:
        return FormatIsoTime(m_dCreationTime);
    case CField::LastModificationTime:
        return FormatIsoTime(m_dLastModificationTime);
    case CField::BirthdayDay:
        return m_nBirthdayDay ? std::to_string(m_nBirthdayDay) : std::string();
    case CField::BirthdayMonth:
        return m_nBirthdayMonth ? std::to_string(m_nBirthdayMonth) : std::string();
    default:
        return Text(eField);
    }
}

void CContactValues::Set(CField eField, const std::string& strValue)
{
    const char* pszName = FieldInfo(eField).pszName;
    switch (FieldInfo(eField).eKind) {
    case CFieldKind::Text:
        Text(eField) = strValue;
        return;
    case CFieldKind::Time: {
        const std::optional<double> dTime = ParseIsoTime(strValue);
        if (!dTime)
            throw std::invalid_argument(std::string(pszName) + ": '" + QuoteInput(strValue) +
                                        "' is not a time like 2024-03-05T14:07:00Z");
        (eField == CField::CreationTime ? m_dCreationTime : m_dLastModificationTime) = *dTime;
        return;
    }
    case CFieldKind::Number: {
        const std::optional<int> nValue = ParseInt(strValue);
        if (!nValue)
            throw std::invalid_argument(std::string(pszName) + ": '" + QuoteInput(strValue) +
                                        "' is not a whole number");
        (eField == CField::BirthdayDay ? m_nBirthdayDay : m_nBirthdayMonth) = *nValue;
        return;
    }
    }
}

bool CContactValues::operator==(const CContactValues& other) const
{
    return m_vText == other.m_vText && m_dCreationTime == other.m_dCreationTime &&
           m_dLastModificationTime == other.m_dLastModificationTime &&
           m_nBirthdayDay == other.m_nBirthdayDay && m_nBirthdayMonth == other.m_nBirthdayMonth;
}

std::string CContactValues::Name() const
{
    if (!Text(CField::DisplayName).empty()) return Text(CField::DisplayName);
    std::string strName = Text(CField::FirstName);
    if (!strName.empty() && !Text(CField::LastName).empty()) strName += ' ';
    return strName + Text(CField::LastName);
}

std::string FormatIsoTime(double dSeconds)
{
    if (dSeconds == 0.0 || !std::isfinite(dSeconds)) return std::string();
    return FormatIsoSeconds(static_cast<int64_t>(std::floor(dSeconds)));
}

std::optional<double> ParseIsoTime(const std::string& strText)
{
    if (strText.empty()) return 0.0;
    const std::optional<CIsoTime> t = ReadIsoTime(strText, 0);
    if (!t || !IsCalendarDate(t->civil.nYear, t->civil.nMonth, t->civil.nDay)) return std::nullopt;
    return static_cast<double>(UnixSecondsOf(t->civil));
}

std::string FormatBirthday(int nDay, int nMonth)
{
    static const char* const months[] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
    if (nDay == 0 && nMonth == 0) return std::string();
    if (nMonth >= 1 && nMonth <= 12 && nDay >= 1 && nDay <= 31)
        return std::to_string(nDay) + " " + months[nMonth - 1];
    return "day " + std::to_string(nDay) + ", month " + std::to_string(nMonth);
}
