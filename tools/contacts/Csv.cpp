#include "Csv.h"

#include "ContactBuilder.h"
#include "Utf8.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>

#include <stdexcept>

namespace {

std::string Quote(const std::string& strValue)
{
    if (strValue.find_first_of(",\"\r\n") == std::string::npos) return strValue;
    std::string out = "\"";
    for (char ch : strValue) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return out + "\"";
}

struct CCsvRow
{
    std::vector<std::string> vFields;
    int nLine;
};

// Splits the text into rows; quoted fields may hold commas, quotes and line breaks.
class CTokenizer
{
public:
    CTokenizer(const std::string& strText, const std::string& strFile, char chSeparator)
        : m_strText(strText), m_strFile(strFile), m_chSeparator(chSeparator)
    {}

    bool Next(CCsvRow& row)
    {
        if (m_nPos >= m_strText.size()) return false;
        row.vFields.assign(1, std::string());
        row.nLine = m_nLine;
        for (;;) {
            if (m_nPos < m_strText.size() && m_strText[m_nPos] == '"')
                ReadQuoted(row.vFields.back());
            else
                ReadPlain(row.vFields.back());
            if (m_nPos >= m_strText.size()) return true;
            const char ch = m_strText[m_nPos++];
            if (ch == m_chSeparator) {
                row.vFields.emplace_back();
                continue;
            }
            // ch is '\r' or '\n': the end of the row.
            m_nPos += LineEndLength(m_strText, m_nPos - 1) - 1;
            ++m_nLine;
            return true;
        }
    }

private:
    void ReadPlain(std::string& strField)
    {
        while (m_nPos < m_strText.size()) {
            const char ch = m_strText[m_nPos];
            if (ch == m_chSeparator || ch == '\r' || ch == '\n') return;
            if (ch == '"')
                throw FileError(m_strFile, m_nLine, "quote inside a field that is not quoted");
            strField += ch;
            ++m_nPos;
        }
    }

    void ReadQuoted(std::string& strField)
    {
        const int nStart = m_nLine;
        ++m_nPos;
        for (;;) {
            if (m_nPos >= m_strText.size())
                throw FileError(m_strFile, nStart, "quoted field is not closed");
            if (const size_t nEnd = LineEndLength(m_strText, m_nPos)) {
                strField.append(m_strText, m_nPos, nEnd);
                m_nPos += nEnd;
                ++m_nLine;
                continue;
            }
            const char ch = m_strText[m_nPos++];
            if (ch != '"') {
                strField += ch;
                continue;
            }
            if (m_nPos < m_strText.size() && m_strText[m_nPos] == '"') {
                strField += '"';
                ++m_nPos;
                continue;
            }
            if (m_nPos < m_strText.size() && m_strText[m_nPos] != m_chSeparator &&
                m_strText[m_nPos] != '\r' && m_strText[m_nPos] != '\n')
                throw FileError(m_strFile, m_nLine, "text after the closing quote of a field");
            return;
        }
    }

    const std::string& m_strText;
    const std::string& m_strFile;
    const char m_chSeparator;
    size_t m_nPos = 0;
    int m_nLine = 1;
};

bool IsBlank(const CCsvRow& row)
{
    return row.vFields.size() == 1 && row.vFields[0].empty();
}

// What a column of the header feeds.
enum class CRole
{
    Field,         // one field of the record
    StreetMore,    // a second or third street line, added to eField
    Birthday,      // a date: 1980-07-04, 7/4/1980, --07-04
    ExtraPhone,    // a second number of a kind the record holds once
    NoFieldPhone,  // a number the record has no field for
    ExtraUrl,
    Ignored,     // says only how another column is to be read (e-mail type, display name of an
                 // address)
    GroupPhone,  // Google's "Phone 1 - Value" with its "Phone 1 - Type"
    GroupEmail,
    GroupAddress,  // nPart: 0..4 street, city, state, postal code, country; 5 PO box, 6 extended
                   // address
    GroupWebsite,
    GroupType,  // the "- Type" or "- Label" of a group
};

struct CColumn
{
    CRole eRole = CRole::Field;
    CField eField = CField::FirstName;
    std::string strGroup;  // "Phone 1", "Address 2", ...
    int nPart = 0;
};

// Column names of other programs, lower case: Outlook (English), Google Contacts, Thunderbird.
const struct
{
    const char* pszName;
    CRole eRole;
    CField eField;
} g_Aliases[] = {
    {"first name", CRole::Field, CField::FirstName},
    {"given name", CRole::Field, CField::FirstName},
    {"middle name", CRole::Field, CField::MiddleName},
    {"additional name", CRole::Field, CField::MiddleName},
    {"last name", CRole::Field, CField::LastName},
    {"family name", CRole::Field, CField::LastName},
    {"title", CRole::Field, CField::Title},
    {"name prefix", CRole::Field, CField::Title},
    {"display name", CRole::Field, CField::DisplayName},
    {"name", CRole::Field, CField::DisplayName},
    {"company", CRole::Field, CField::CompanyName},
    {"organization", CRole::Field, CField::CompanyName},
    {"organization name", CRole::Field, CField::CompanyName},
    {"organization 1 - name", CRole::Field, CField::CompanyName},
    {"job title", CRole::Field, CField::JobTitle},
    {"organization title", CRole::Field, CField::JobTitle},
    {"organization 1 - title", CRole::Field, CField::JobTitle},
    {"e-mail address", CRole::Field, CField::Email1Address},
    {"primary email", CRole::Field, CField::Email1Address},
    {"e-mail 2 address", CRole::Field, CField::Email2Address},
    {"secondary email", CRole::Field, CField::Email2Address},
    {"e-mail 3 address", CRole::Field, CField::Email3Address},
    {"web page", CRole::Field, CField::PersonalHomePage},
    {"web page 1", CRole::Field, CField::PersonalHomePage},
    {"web page 2", CRole::ExtraUrl, CField::PersonalHomePage},
    {"home phone", CRole::Field, CField::HomeTelephoneNumber},
    {"business phone", CRole::Field, CField::BusinessTelephoneNumber},
    {"work phone", CRole::Field, CField::BusinessTelephoneNumber},
    {"mobile phone", CRole::Field, CField::MobileTelephoneNumber},
    {"mobile number", CRole::Field, CField::MobileTelephoneNumber},
    {"home fax", CRole::Field, CField::HomeFaxNumber},
    {"business fax", CRole::Field, CField::BusinessFaxNumber},
    {"fax number", CRole::Field, CField::BusinessFaxNumber},
    {"home phone 2", CRole::ExtraPhone, CField::HomeTelephoneNumber},
    {"business phone 2", CRole::ExtraPhone, CField::BusinessTelephoneNumber},
    {"other phone", CRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"other fax", CRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"primary phone", CRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"company main phone", CRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"assistant's phone", CRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"callback", CRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"car phone", CRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"isdn", CRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"pager", CRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"pager number", CRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"radio phone", CRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"telex", CRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"tty/tdd phone", CRole::NoFieldPhone, CField::HomeTelephoneNumber},
    {"home street", CRole::Field, CField::HomeAddressStreet},
    {"home address", CRole::Field, CField::HomeAddressStreet},
    {"home street 2", CRole::StreetMore, CField::HomeAddressStreet},
    {"home street 3", CRole::StreetMore, CField::HomeAddressStreet},
    {"home address 2", CRole::StreetMore, CField::HomeAddressStreet},
    {"home city", CRole::Field, CField::HomeAddressCity},
    {"home state", CRole::Field, CField::HomeAddressState},
    {"home postal code", CRole::Field, CField::HomeAddressPostalCode},
    {"home zipcode", CRole::Field, CField::HomeAddressPostalCode},
    {"home country/region", CRole::Field, CField::HomeAddressCountry},
    {"home country", CRole::Field, CField::HomeAddressCountry},
    {"business street", CRole::Field, CField::BusinessAddressStreet},
    {"work address", CRole::Field, CField::BusinessAddressStreet},
    {"business street 2", CRole::StreetMore, CField::BusinessAddressStreet},
    {"business street 3", CRole::StreetMore, CField::BusinessAddressStreet},
    {"work address 2", CRole::StreetMore, CField::BusinessAddressStreet},
    {"business city", CRole::Field, CField::BusinessAddressCity},
    {"work city", CRole::Field, CField::BusinessAddressCity},
    {"business state", CRole::Field, CField::BusinessAddressState},
    {"work state", CRole::Field, CField::BusinessAddressState},
    {"business postal code", CRole::Field, CField::BusinessAddressPostalCode},
    {"work zipcode", CRole::Field, CField::BusinessAddressPostalCode},
    {"business country/region", CRole::Field, CField::BusinessAddressCountry},
    {"business country", CRole::Field, CField::BusinessAddressCountry},
    {"work country", CRole::Field, CField::BusinessAddressCountry},
    {"birthday", CRole::Birthday, CField::BirthdayDay},
    {"birth day", CRole::Field, CField::BirthdayDay},
    {"birth month", CRole::Field, CField::BirthdayMonth},
    {"e-mail type", CRole::Ignored, CField::Email1Address},
    {"e-mail display name", CRole::Ignored, CField::Email1Address},
    {"e-mail 2 type", CRole::Ignored, CField::Email2Address},
    {"e-mail 2 display name", CRole::Ignored, CField::Email2Address},
    {"e-mail 3 type", CRole::Ignored, CField::Email3Address},
    {"e-mail 3 display name", CRole::Ignored, CField::Email3Address},
};

// The columns Outlook writes and reads, for export.
const struct
{
    const char* pszName;
    CField eField;
} g_OutlookColumns[] = {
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

std::string Lower(std::string strText)
{
    for (char& ch : strText) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return strText;
}

std::string TrimSpaces(const std::string& strText)
{
    const size_t nBegin = strText.find_first_not_of(" \t");
    return nBegin == std::string::npos
               ? std::string()
               : strText.substr(nBegin, strText.find_last_not_of(" \t") - nBegin + 1);
}

// Google's numbered groups: "Phone 2 - Value", "Address 1 - City", "E-mail 1 - Label".
std::optional<CColumn> GroupColumn(const std::string& strLower)
{
    const size_t nDash = strLower.find(" - ");
    if (nDash == std::string::npos) return std::nullopt;
    const std::string strGroup = strLower.substr(0, nDash), strPart = strLower.substr(nDash + 3);
    const size_t nSpace = strGroup.rfind(' ');
    if (nSpace == std::string::npos ||
        strGroup.find_first_not_of("0123456789", nSpace + 1) != std::string::npos ||
        nSpace + 1 == strGroup.size())
        return std::nullopt;
    const std::string strKind = strGroup.substr(0, nSpace);
    CColumn column;
    column.strGroup = strGroup;
    if (strPart == "type" || strPart == "label")
        column.eRole = CRole::GroupType;
    else if (strKind == "phone" && strPart == "value")
        column.eRole = CRole::GroupPhone;
    else if (strKind == "e-mail" && strPart == "value")
        column.eRole = CRole::GroupEmail;
    else if (strKind == "website" && strPart == "value")
        column.eRole = CRole::GroupWebsite;
    else if (strKind == "address") {
        static const char* const s_Parts[] = {"street",           "city",     "region",
                                              "postal code",      "country",  "po box",
                                              "extended address", "formatted"};
        const auto it = std::find(std::begin(s_Parts), std::end(s_Parts), strPart);
        if (it == std::end(s_Parts)) return std::nullopt;
        column.nPart = static_cast<int>(it - std::begin(s_Parts));
        // The formatted address repeats the parts.
        column.eRole = column.nPart == 7 ? CRole::Ignored : CRole::GroupAddress;
    } else
        return std::nullopt;
    return column;
}

// "First Name", "first_name", "FIRSTNAME" and "First-Name" are one name.
std::string NormalName(const std::string& strName)
{
    std::string out;
    for (char ch : Lower(strName))
        if (ch != ' ' && ch != '_' && ch != '-' && ch != '\t') out += ch;
    return out;
}

// The known names by their normal form; one that two different columns share
// ("Birthday", a date, and "Birth Day", a day) is found only as it is written.
const std::map<std::string, std::optional<CColumn>>& KnownNormalNames()
{
    static const std::map<std::string, std::optional<CColumn>> s_names = [] {
        std::map<std::string, std::optional<CColumn>> names;
        const auto add = [&](const std::string& strName, CRole eRole, CField eField) {
            const CColumn column{eRole, eField, std::string(), 0};
            const auto [it, bNew] = names.emplace(NormalName(strName), column);
            if (!bNew && it->second && (it->second->eRole != eRole || it->second->eField != eField))
                it->second.reset();
        };
        for (int i = 0; i < CONTACT_FIELDS; ++i)
            add(FieldInfo(FieldAt(i)).pszName, CRole::Field, FieldAt(i));
        for (const auto& alias : g_Aliases) add(alias.pszName, alias.eRole, alias.eField);
        return names;
    }();
    return s_names;
}

std::optional<CColumn> FindColumn(const std::string& strName)
{
    CColumn column;
    if (const std::optional<CField> eField = FindField(strName)) {
        column.eField = *eField;
        return column;
    }
    const std::string strLower = Lower(TrimSpaces(strName));
    for (const auto& alias : g_Aliases)
        if (strLower == alias.pszName) {
            column.eRole = alias.eRole;
            column.eField = alias.eField;
            return column;
        }
    if (std::optional<CColumn> group = GroupColumn(strLower)) return group;
    const auto& names = KnownNormalNames();
    const auto it = names.find(NormalName(strName));
    return it == names.end() ? std::nullopt : it->second;
}

const char g_szUnderstood[] = "the record's field names, such as FirstName and Email1Address, and "
                              "the columns of Outlook, Google Contacts "
                              "and Thunderbird, such as First Name, Last Name, Given Name, Family "
                              "Name, E-mail Address, E-mail 1 - Value, "
                              "Primary Email, Business Phone, Mobile Phone, Phone 1 - Value, Home "
                              "Street, Address 1 - City, Company, Job Title";

std::vector<CColumn> ReadHeader(const CCsvRow& header, const std::string& strFile,
                                CReadReport& report)
{
    std::vector<CColumn> vColumns;
    std::bitset<CONTACT_FIELDS> seen;
    std::vector<std::string> vSkipped;
    bool bAnyMapped = false;
    for (const std::string& strName : header.vFields) {
        std::optional<CColumn> column = FindColumn(strName);
        if (!column) {
            if (!strName.empty()) vSkipped.push_back(QuoteInput(strName));
            column = CColumn{CRole::Ignored, CField::FirstName, strName,
                             -1};  // nPart -1: counted by name
        } else
            bAnyMapped = bAnyMapped || column->eRole != CRole::Ignored;
        if (column->eRole == CRole::Field) {
            if (seen.test(static_cast<size_t>(column->eField)))
                throw FileError(strFile, header.nLine,
                                "field '" + QuoteInput(strName) + "' appears twice in the header");
            seen.set(static_cast<size_t>(column->eField));
        }
        vColumns.push_back(*column);
    }
    if (!bAnyMapped)
        throw FileError(
            strFile, header.nLine,
            std::string("no column of the header names a contact field; understood are ") +
                g_szUnderstood);
    if (!vSkipped.empty())
        report.vWarnings.push_back(strFile + ": columns with no field in the record are skipped: " +
                                   ListFirstTen(vSkipped));
    return vColumns;
}

// The fields a header can give: the others keep the stored values on an update.
std::bitset<CONTACT_FIELDS> PresentFields(const std::vector<CColumn>& vColumns)
{
    std::bitset<CONTACT_FIELDS> present;
    const auto set = [&](std::initializer_list<CField> fields) {
        for (CField e : fields) present.set(static_cast<size_t>(e));
    };
    for (const CColumn& column : vColumns) switch (column.eRole) {
        case CRole::Field:
            set({column.eField});
            // A display name gives the names when the row has none.
            if (column.eField == CField::DisplayName)
                set({CField::FirstName, CField::MiddleName, CField::LastName});
            break;
        case CRole::StreetMore:
            set({column.eField});
            break;
        case CRole::Birthday:
            set({CField::BirthdayDay, CField::BirthdayMonth});
            break;
        case CRole::GroupPhone:
            set({CField::HomeTelephoneNumber, CField::BusinessTelephoneNumber,
                 CField::MobileTelephoneNumber, CField::HomeFaxNumber, CField::BusinessFaxNumber});
            break;
        case CRole::GroupEmail:
            set({CField::Email1Address, CField::Email2Address, CField::Email3Address});
            break;
        case CRole::GroupWebsite:
            set({CField::PersonalHomePage});
            break;
        case CRole::GroupAddress:
            set({CField::HomeAddressStreet, CField::HomeAddressCity, CField::HomeAddressState,
                 CField::HomeAddressPostalCode, CField::HomeAddressCountry,
                 CField::BusinessAddressStreet, CField::BusinessAddressCity,
                 CField::BusinessAddressState, CField::BusinessAddressPostalCode,
                 CField::BusinessAddressCountry});
            break;
        default:
            break;
        }
    return present;
}

// Day and month of 1980-07-04, --07-04, 7/4/1980 (Outlook, month first); Outlook's "0/0/00" is
// none.
void SetBirthday(CContactValues& c, const std::string& strValue)
{
    int a = 0, b = 0, y = 0;
    char chEnd = 0;
    if (std::sscanf(strValue.c_str(), "%d-%d-%d%c", &y, &a, &b, &chEnd) == 3 && y > 0)
        ;  // year, month, day
    else if (std::sscanf(strValue.c_str(), "--%d-%d%c", &a, &b, &chEnd) == 2)
        ;
    else if (std::sscanf(strValue.c_str(), "%d/%d/%d%c", &a, &b, &y, &chEnd) != 3)
        return;
    if (a >= 1 && a <= 12 && b >= 1 && b <= 31) {
        c.m_nBirthdayMonth = a;
        c.m_nBirthdayDay = b;
    }
}

// Google puts several values of one kind into one cell: "a ::: b".
std::vector<std::string> CellValues(const std::string& strCell)
{
    std::vector<std::string> v;
    for (size_t nPos = 0;;) {
        const size_t nSep = strCell.find(" ::: ", nPos);
        const std::string strValue = TrimSpaces(strCell.substr(nPos, nSep - nPos));
        if (!strValue.empty()) v.push_back(strValue);
        if (nSep == std::string::npos) return v;
        nPos = nSep + 5;
    }
}

std::vector<std::string> LabelTypes(const std::string& strLabel)
{
    std::vector<std::string> v;
    std::string strWord;
    for (char ch : strLabel + " ")
        if (std::isalnum(static_cast<unsigned char>(ch)))
            strWord += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        else if (!strWord.empty()) {
            v.push_back(strWord == "BUSINESS" ? "WORK" : strWord);
            strWord.clear();
        }
    return v;
}

void ReadRow(const std::vector<CColumn>& vColumns, const CCsvRow& row, CImportedContact& contact,
             CReadReport& report, const std::string& strFile)
{
    CContactValues& c = contact.values;
    for (size_t i = 0; i < vColumns.size(); ++i)
        if (row.vFields[i].find('\0') != std::string::npos)
            throw FileError(strFile, row.nLine,
                            "the value of column " + std::to_string(i + 1) +
                                " holds a NUL byte (\\x00), which no field can hold");
    std::map<std::string, std::string> labels;  // group -> its type or label
    for (size_t i = 0; i < vColumns.size(); ++i)
        if (vColumns[i].eRole == CRole::GroupType) labels[vColumns[i].strGroup] = row.vFields[i];

    CContactBuilder builder;
    std::map<std::string, std::array<std::string, 7>> addresses;
    for (size_t i = 0; i < vColumns.size(); ++i) {
        const CColumn& column = vColumns[i];
        const std::string& strValue = row.vFields[i];
        if (TrimSpaces(strValue).empty()) continue;
        const std::string& strLabel = labels[column.strGroup];
        const bool bPreferred =
            strLabel.compare(0, 1, "*") == 0;  // Google marks the primary value so
        switch (column.eRole) {
        case CRole::Field:
            try {
                c.Set(column.eField, strValue);
            } catch (const std::invalid_argument& e) {
                throw FileError(strFile, row.nLine, e.what());
            }
            break;
        case CRole::StreetMore:
            c.Text(column.eField) += (c.Text(column.eField).empty() ? "" : ", ") + strValue;
            break;
        case CRole::Birthday:
            SetBirthday(c, TrimSpaces(strValue));
            break;
        case CRole::ExtraPhone:
            ++report.nExtraPhones;
            break;
        case CRole::NoFieldPhone:
            ++report.nPhonesNoField;
            break;
        case CRole::ExtraUrl:
            ++report.nExtraUrls;
            break;
        case CRole::GroupPhone:
            for (const std::string& strPhone : CellValues(strValue)) {
                bool bTyped = false;
                std::vector<CField> vFields =
                    CContactBuilder::PhoneFields(LabelTypes(strLabel), bTyped);
                builder.AddPhone(strPhone, std::move(vFields), bTyped);
            }
            break;
        case CRole::GroupEmail:
            for (const std::string& strEmail : CellValues(strValue))
                builder.AddEmail(strEmail, bPreferred);
            break;
        case CRole::GroupWebsite:
            for (const std::string& strUrl : CellValues(strValue))
                builder.AddUrl(strUrl, bPreferred);
            break;
        case CRole::GroupAddress:
            addresses[column.strGroup][static_cast<size_t>(column.nPart)] = strValue;
            break;
        case CRole::Ignored:
            if (column.nPart < 0)  // a column with no field
                ++report.otherProperties[column.strGroup];
            break;
        case CRole::GroupType:
            break;
        }
    }
    for (const auto& [strGroup, parts] : addresses) {
        std::string strStreet;
        for (size_t i : {5, 6, 0})
            if (!parts[i].empty()) strStreet += (strStreet.empty() ? "" : ", ") + parts[i];
        const std::vector<std::string> vTypes = LabelTypes(labels[strGroup]);
        const auto has = [&](const char* psz) {
            return std::find(vTypes.begin(), vTypes.end(), psz) != vTypes.end();
        };
        const CAddressKind eKind = has("HOME")    ? CAddressKind::Home
                                   : has("WORK")  ? CAddressKind::Work
                                   : has("OTHER") ? CAddressKind::Other
                                                  : CAddressKind::Untyped;
        builder.AddAddress(eKind, {strStreet, parts[1], parts[2], parts[3], parts[4]});
    }
    builder.Finish(c, report);
    if (c.Text(CField::FirstName).empty() && c.Text(CField::MiddleName).empty() &&
        c.Text(CField::LastName).empty())
        SplitDisplayName(c);
}

char DetectSeparator(const std::string& strText)
{
    size_t nComma = 0, nSemicolon = 0, nTab = 0;
    bool bQuoted = false;
    for (size_t i = 0; i < strText.size(); ++i) {
        const char ch = strText[i];
        if (ch == '"')
            bQuoted = !bQuoted;
        else if (!bQuoted && (ch == '\r' || ch == '\n'))
            break;
        else if (!bQuoted) {
            nComma += ch == ',';
            nSemicolon += ch == ';';
            nTab += ch == '\t';
        }
    }
    if (nTab > nComma && nTab >= nSemicolon) return '\t';
    return nSemicolon > nComma ? ';' : ',';
}

}  // namespace

std::string WriteCsv(const std::vector<CContactValues>& vContacts, CCsvColumns eColumns)
{
    std::string out;
    if (eColumns == CCsvColumns::Outlook) {
        // Without a byte-order mark Outlook and Excel read the file in the ANSI code page.
        out = "\xEF\xBB\xBF";
        bool bFirstColumn = true;
        for (const auto& column : g_OutlookColumns) {
            out += std::string(bFirstColumn ? "" : ",") + column.pszName;
            bFirstColumn = false;
        }
        out += "\r\n";
        for (const CContactValues& c : vContacts) {
            bool bFirst = true;
            for (const auto& column : g_OutlookColumns) {
                out += (bFirst ? "" : ",") + Quote(c.Text(column.eField));
                bFirst = false;
            }
            out += "\r\n";
        }
        return out;
    }
    for (int i = 0; i < CONTACT_FIELDS; ++i)
        out += std::string(i ? "," : "") + FieldInfo(FieldAt(i)).pszName;
    out += "\r\n";
    for (const CContactValues& c : vContacts) {
        for (int i = 0; i < CONTACT_FIELDS; ++i) out += (i ? "," : "") + Quote(c.Get(FieldAt(i)));
        out += "\r\n";
    }
    return out;
}

std::vector<CImportedContact> ReadCsv(const std::string& strBytes, const std::string& strFile,
                                      CReadReport* pReport)
{
    CReadReport localReport;
    CReadReport& report = pReport ? *pReport : localReport;
    const CFileText file = DecodeFileText(strBytes, true);
    AddDecodingWarnings(file, strFile, report);
    const std::string& strText = file.strText;
    CTokenizer tokenizer(strText, strFile, DetectSeparator(strText));
    CCsvRow row;
    if (!tokenizer.Next(row) || IsBlank(row))
        throw FileError(strFile, 1, "no header row (the first line names the fields)");
    const std::vector<CColumn> vColumns = ReadHeader(row, strFile, report);
    const std::bitset<CONTACT_FIELDS> present = PresentFields(vColumns);

    std::vector<CImportedContact> vContacts;
    std::vector<int> vLongRows;  // rows with values beyond the header's columns
    while (tokenizer.Next(row)) {
        if (IsBlank(row)) continue;
        // Programs end rows with a separator or leave out empty fields at the end.
        if (std::any_of(row.vFields.begin() + static_cast<std::ptrdiff_t>(
                                                  std::min(row.vFields.size(), vColumns.size())),
                        row.vFields.end(),
                        [](const std::string& strField) { return !TrimSpaces(strField).empty(); }))
            vLongRows.push_back(row.nLine);
        row.vFields.resize(vColumns.size());
        CImportedContact contact;
        contact.nLine = row.nLine;
        contact.present = present;
        ReadRow(vColumns, row, contact, report, strFile);
        vContacts.push_back(std::move(contact));
    }
    if (!vLongRows.empty())
        report.vWarnings.push_back(strFile + ": " + LinesList(vLongRows) +
                                   (vLongRows.size() == 1 ? " has" : " have") +
                                   " more fields than the header names; the values beyond its " +
                                   std::to_string(vColumns.size()) + " columns are skipped");
    return vContacts;
}
