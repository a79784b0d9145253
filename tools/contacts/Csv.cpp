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
    if (strValue.find_first_of(",\"\r\n") == std::string::npos)
        return strValue;
    std::string out = "\"";
    for (char ch : strValue)
        out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return out + "\"";
}

struct SRow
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
    {
    }

    bool Next(SRow& row)
    {
        if (m_nPos >= m_strText.size())
            return false;
        row.vFields.assign(1, std::string());
        row.nLine = m_nLine;
        for (;;)
        {
            if (m_nPos < m_strText.size() && m_strText[m_nPos] == '"')
                ReadQuoted(row.vFields.back());
            else
                ReadPlain(row.vFields.back());
            if (m_nPos >= m_strText.size())
                return true;
            const char ch = m_strText[m_nPos++];
            if (ch == m_chSeparator)
            {
                row.vFields.emplace_back();
                continue;
            }
            // ch is '\r' or '\n': the end of the row.
            if (ch == '\r' && m_nPos < m_strText.size() && m_strText[m_nPos] == '\n')
                ++m_nPos;
            ++m_nLine;
            return true;
        }
    }

private:
    void ReadPlain(std::string& strField)
    {
        while (m_nPos < m_strText.size())
        {
            const char ch = m_strText[m_nPos];
            if (ch == m_chSeparator || ch == '\r' || ch == '\n')
                return;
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
        for (;;)
        {
            if (m_nPos >= m_strText.size())
                throw FileError(m_strFile, nStart, "quoted field is not closed");
            const char ch = m_strText[m_nPos++];
            if (ch == '\n')
                ++m_nLine;
            if (ch != '"')
            {
                strField += ch;
                continue;
            }
            if (m_nPos < m_strText.size() && m_strText[m_nPos] == '"')
            {
                strField += '"';
                ++m_nPos;
                continue;
            }
            if (m_nPos < m_strText.size() && m_strText[m_nPos] != m_chSeparator && m_strText[m_nPos] != '\r' &&
                m_strText[m_nPos] != '\n')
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

bool IsBlank(const SRow& row)
{
    return row.vFields.size() == 1 && row.vFields[0].empty();
}

// What a column of the header feeds.
enum class ERole
{
    Field,         // one field of the record
    StreetMore,    // a second or third street line, added to eField
    Birthday,      // a date: 1980-07-04, 7/4/1980, --07-04
    ExtraPhone,    // a second number of a kind the record holds once
    NoFieldPhone,  // a number the record has no field for
    ExtraUrl,
    Ignored,       // says only how another column is to be read (e-mail type, display name of an address)
    GroupPhone,    // Google's "Phone 1 - Value" with its "Phone 1 - Type"
    GroupEmail,
    GroupAddress,  // nPart: 0..4 street, city, state, postal code, country; 5 PO box, 6 extended address
    GroupWebsite,
    GroupType,     // the "- Type" or "- Label" of a group
};

struct SColumn
{
    ERole eRole = ERole::Field;
    EField eField = EField::FirstName;
    std::string strGroup; // "Phone 1", "Address 2", ...
    int nPart = 0;
};

// Column names of other programs, lower case: Outlook (English), Google Contacts, Thunderbird.
const struct { const char* pszName; ERole eRole; EField eField; } g_Aliases[] = {
    {"first name", ERole::Field, EField::FirstName},
    {"given name", ERole::Field, EField::FirstName},
    {"middle name", ERole::Field, EField::MiddleName},
    {"additional name", ERole::Field, EField::MiddleName},
    {"last name", ERole::Field, EField::LastName},
    {"family name", ERole::Field, EField::LastName},
    {"title", ERole::Field, EField::Title},
    {"name prefix", ERole::Field, EField::Title},
    {"display name", ERole::Field, EField::DisplayName},
    {"name", ERole::Field, EField::DisplayName},
    {"company", ERole::Field, EField::CompanyName},
    {"organization", ERole::Field, EField::CompanyName},
    {"organization name", ERole::Field, EField::CompanyName},
    {"organization 1 - name", ERole::Field, EField::CompanyName},
    {"job title", ERole::Field, EField::JobTitle},
    {"organization title", ERole::Field, EField::JobTitle},
    {"organization 1 - title", ERole::Field, EField::JobTitle},
    {"e-mail address", ERole::Field, EField::Email1Address},
    {"primary email", ERole::Field, EField::Email1Address},
    {"e-mail 2 address", ERole::Field, EField::Email2Address},
    {"secondary email", ERole::Field, EField::Email2Address},
    {"e-mail 3 address", ERole::Field, EField::Email3Address},
    {"web page", ERole::Field, EField::PersonalHomePage},
    {"web page 1", ERole::Field, EField::PersonalHomePage},
    {"web page 2", ERole::ExtraUrl, EField::PersonalHomePage},
    {"home phone", ERole::Field, EField::HomeTelephoneNumber},
    {"business phone", ERole::Field, EField::BusinessTelephoneNumber},
    {"work phone", ERole::Field, EField::BusinessTelephoneNumber},
    {"mobile phone", ERole::Field, EField::MobileTelephoneNumber},
    {"mobile number", ERole::Field, EField::MobileTelephoneNumber},
    {"home fax", ERole::Field, EField::HomeFaxNumber},
    {"business fax", ERole::Field, EField::BusinessFaxNumber},
    {"fax number", ERole::Field, EField::BusinessFaxNumber},
    {"home phone 2", ERole::ExtraPhone, EField::HomeTelephoneNumber},
    {"business phone 2", ERole::ExtraPhone, EField::BusinessTelephoneNumber},
    {"other phone", ERole::NoFieldPhone, EField::HomeTelephoneNumber},
    {"other fax", ERole::NoFieldPhone, EField::HomeTelephoneNumber},
    {"primary phone", ERole::NoFieldPhone, EField::HomeTelephoneNumber},
    {"company main phone", ERole::NoFieldPhone, EField::HomeTelephoneNumber},
    {"assistant's phone", ERole::NoFieldPhone, EField::HomeTelephoneNumber},
    {"callback", ERole::NoFieldPhone, EField::HomeTelephoneNumber},
    {"car phone", ERole::NoFieldPhone, EField::HomeTelephoneNumber},
    {"isdn", ERole::NoFieldPhone, EField::HomeTelephoneNumber},
    {"pager", ERole::NoFieldPhone, EField::HomeTelephoneNumber},
    {"pager number", ERole::NoFieldPhone, EField::HomeTelephoneNumber},
    {"radio phone", ERole::NoFieldPhone, EField::HomeTelephoneNumber},
    {"telex", ERole::NoFieldPhone, EField::HomeTelephoneNumber},
    {"tty/tdd phone", ERole::NoFieldPhone, EField::HomeTelephoneNumber},
    {"home street", ERole::Field, EField::HomeAddressStreet},
    {"home address", ERole::Field, EField::HomeAddressStreet},
    {"home street 2", ERole::StreetMore, EField::HomeAddressStreet},
    {"home street 3", ERole::StreetMore, EField::HomeAddressStreet},
    {"home address 2", ERole::StreetMore, EField::HomeAddressStreet},
    {"home city", ERole::Field, EField::HomeAddressCity},
    {"home state", ERole::Field, EField::HomeAddressState},
    {"home postal code", ERole::Field, EField::HomeAddressPostalCode},
    {"home zipcode", ERole::Field, EField::HomeAddressPostalCode},
    {"home country/region", ERole::Field, EField::HomeAddressCountry},
    {"home country", ERole::Field, EField::HomeAddressCountry},
    {"business street", ERole::Field, EField::BusinessAddressStreet},
    {"work address", ERole::Field, EField::BusinessAddressStreet},
    {"business street 2", ERole::StreetMore, EField::BusinessAddressStreet},
    {"business street 3", ERole::StreetMore, EField::BusinessAddressStreet},
    {"work address 2", ERole::StreetMore, EField::BusinessAddressStreet},
    {"business city", ERole::Field, EField::BusinessAddressCity},
    {"work city", ERole::Field, EField::BusinessAddressCity},
    {"business state", ERole::Field, EField::BusinessAddressState},
    {"work state", ERole::Field, EField::BusinessAddressState},
    {"business postal code", ERole::Field, EField::BusinessAddressPostalCode},
    {"work zipcode", ERole::Field, EField::BusinessAddressPostalCode},
    {"business country/region", ERole::Field, EField::BusinessAddressCountry},
    {"business country", ERole::Field, EField::BusinessAddressCountry},
    {"work country", ERole::Field, EField::BusinessAddressCountry},
    {"birthday", ERole::Birthday, EField::BirthdayDay},
    {"birth day", ERole::Field, EField::BirthdayDay},
    {"birth month", ERole::Field, EField::BirthdayMonth},
    {"e-mail type", ERole::Ignored, EField::Email1Address},
    {"e-mail display name", ERole::Ignored, EField::Email1Address},
    {"e-mail 2 type", ERole::Ignored, EField::Email2Address},
    {"e-mail 2 display name", ERole::Ignored, EField::Email2Address},
    {"e-mail 3 type", ERole::Ignored, EField::Email3Address},
    {"e-mail 3 display name", ERole::Ignored, EField::Email3Address},
};

// The columns Outlook writes and reads, for export.
const struct { const char* pszName; EField eField; } g_OutlookColumns[] = {
    {"Title", EField::Title},
    {"First Name", EField::FirstName},
    {"Middle Name", EField::MiddleName},
    {"Last Name", EField::LastName},
    {"Company", EField::CompanyName},
    {"Job Title", EField::JobTitle},
    {"Business Street", EField::BusinessAddressStreet},
    {"Business City", EField::BusinessAddressCity},
    {"Business State", EField::BusinessAddressState},
    {"Business Postal Code", EField::BusinessAddressPostalCode},
    {"Business Country/Region", EField::BusinessAddressCountry},
    {"Home Street", EField::HomeAddressStreet},
    {"Home City", EField::HomeAddressCity},
    {"Home State", EField::HomeAddressState},
    {"Home Postal Code", EField::HomeAddressPostalCode},
    {"Home Country/Region", EField::HomeAddressCountry},
    {"Business Fax", EField::BusinessFaxNumber},
    {"Business Phone", EField::BusinessTelephoneNumber},
    {"Home Fax", EField::HomeFaxNumber},
    {"Home Phone", EField::HomeTelephoneNumber},
    {"Mobile Phone", EField::MobileTelephoneNumber},
    {"E-mail Address", EField::Email1Address},
    {"E-mail 2 Address", EField::Email2Address},
    {"E-mail 3 Address", EField::Email3Address},
    {"Web Page", EField::PersonalHomePage},
};

std::string Lower(std::string strText)
{
    for (char& ch : strText)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return strText;
}

std::string TrimSpaces(const std::string& strText)
{
    const size_t nBegin = strText.find_first_not_of(" \t");
    return nBegin == std::string::npos ? std::string()
                                       : strText.substr(nBegin, strText.find_last_not_of(" \t") - nBegin + 1);
}

// Google's numbered groups: "Phone 2 - Value", "Address 1 - City", "E-mail 1 - Label".
std::optional<SColumn> GroupColumn(const std::string& strLower)
{
    const size_t nDash = strLower.find(" - ");
    if (nDash == std::string::npos)
        return std::nullopt;
    const std::string strGroup = strLower.substr(0, nDash), strPart = strLower.substr(nDash + 3);
    const size_t nSpace = strGroup.rfind(' ');
    if (nSpace == std::string::npos || strGroup.find_first_not_of("0123456789", nSpace + 1) != std::string::npos ||
        nSpace + 1 == strGroup.size())
        return std::nullopt;
    const std::string strKind = strGroup.substr(0, nSpace);
    SColumn column;
    column.strGroup = strGroup;
    if (strPart == "type" || strPart == "label")
        column.eRole = ERole::GroupType;
    else if (strKind == "phone" && strPart == "value")
        column.eRole = ERole::GroupPhone;
    else if (strKind == "e-mail" && strPart == "value")
        column.eRole = ERole::GroupEmail;
    else if (strKind == "website" && strPart == "value")
        column.eRole = ERole::GroupWebsite;
    else if (strKind == "address")
    {
        static const char* const s_Parts[] = {"street", "city", "region", "postal code", "country", "po box",
                                              "extended address", "formatted"};
        const auto it = std::find(std::begin(s_Parts), std::end(s_Parts), strPart);
        if (it == std::end(s_Parts))
            return std::nullopt;
        column.nPart = static_cast<int>(it - std::begin(s_Parts));
        // The formatted address repeats the parts.
        column.eRole = column.nPart == 7 ? ERole::Ignored : ERole::GroupAddress;
    }
    else
        return std::nullopt;
    return column;
}

std::optional<SColumn> FindColumn(const std::string& strName)
{
    SColumn column;
    if (const std::optional<EField> eField = FindField(strName))
    {
        column.eField = *eField;
        return column;
    }
    const std::string strLower = Lower(TrimSpaces(strName));
    for (const auto& alias : g_Aliases)
        if (strLower == alias.pszName)
        {
            column.eRole = alias.eRole;
            column.eField = alias.eField;
            return column;
        }
    return GroupColumn(strLower);
}

const char g_szUnderstood[] =
    "the record's field names, such as FirstName and Email1Address, and the columns of Outlook, Google Contacts "
    "and Thunderbird, such as First Name, Last Name, Given Name, Family Name, E-mail Address, E-mail 1 - Value, "
    "Primary Email, Business Phone, Mobile Phone, Phone 1 - Value, Home Street, Address 1 - City, Company, Job Title";

std::vector<SColumn> ReadHeader(const SRow& header, const std::string& strFile, SReadReport& report)
{
    std::vector<SColumn> vColumns;
    std::bitset<k_nFields> seen;
    std::string strSkipped;
    bool bAnyMapped = false;
    for (const std::string& strName : header.vFields)
    {
        std::optional<SColumn> column = FindColumn(strName);
        if (!column)
        {
            if (!strName.empty())
                strSkipped += (strSkipped.empty() ? "" : ", ") + strName;
            column = SColumn{ERole::Ignored, EField::FirstName, strName, -1}; // nPart -1: counted by name
        }
        else
            bAnyMapped = bAnyMapped || column->eRole != ERole::Ignored;
        if (column->eRole == ERole::Field)
        {
            if (seen.test(static_cast<size_t>(column->eField)))
                throw FileError(strFile, header.nLine, "field '" + strName + "' appears twice in the header");
            seen.set(static_cast<size_t>(column->eField));
        }
        vColumns.push_back(*column);
    }
    if (!bAnyMapped)
        throw FileError(strFile, header.nLine, std::string("no column of the header names a contact field; understood are ") +
                                                   g_szUnderstood);
    if (!strSkipped.empty())
        report.vWarnings.push_back(strFile + ": columns with no field in the record are skipped: " + strSkipped);
    return vColumns;
}

// The fields a header can give: the others keep the stored values on an update.
std::bitset<k_nFields> PresentFields(const std::vector<SColumn>& vColumns)
{
    std::bitset<k_nFields> present;
    const auto set = [&](std::initializer_list<EField> fields) {
        for (EField e : fields)
            present.set(static_cast<size_t>(e));
    };
    for (const SColumn& column : vColumns)
        switch (column.eRole)
        {
        case ERole::Field:
            set({column.eField});
            // A display name gives the names when the row has none.
            if (column.eField == EField::DisplayName)
                set({EField::FirstName, EField::MiddleName, EField::LastName});
            break;
        case ERole::StreetMore: set({column.eField}); break;
        case ERole::Birthday: set({EField::BirthdayDay, EField::BirthdayMonth}); break;
        case ERole::GroupPhone:
            set({EField::HomeTelephoneNumber, EField::BusinessTelephoneNumber, EField::MobileTelephoneNumber,
                 EField::HomeFaxNumber, EField::BusinessFaxNumber});
            break;
        case ERole::GroupEmail: set({EField::Email1Address, EField::Email2Address, EField::Email3Address}); break;
        case ERole::GroupWebsite: set({EField::PersonalHomePage}); break;
        case ERole::GroupAddress:
            set({EField::HomeAddressStreet, EField::HomeAddressCity, EField::HomeAddressState,
                 EField::HomeAddressPostalCode, EField::HomeAddressCountry, EField::BusinessAddressStreet,
                 EField::BusinessAddressCity, EField::BusinessAddressState, EField::BusinessAddressPostalCode,
                 EField::BusinessAddressCountry});
            break;
        default: break;
        }
    return present;
}

// Day and month of 1980-07-04, --07-04, 7/4/1980 (Outlook, month first); Outlook's "0/0/00" is none.
void SetBirthday(CContactValues& c, const std::string& strValue)
{
    int a = 0, b = 0, y = 0;
    char chEnd = 0;
    if (std::sscanf(strValue.c_str(), "%d-%d-%d%c", &y, &a, &b, &chEnd) == 3 && y > 0)
        ; // year, month, day
    else if (std::sscanf(strValue.c_str(), "--%d-%d%c", &a, &b, &chEnd) == 2)
        ;
    else if (std::sscanf(strValue.c_str(), "%d/%d/%d%c", &a, &b, &y, &chEnd) != 3)
        return;
    if (a >= 1 && a <= 12 && b >= 1 && b <= 31)
    {
        c.m_nBirthdayMonth = a;
        c.m_nBirthdayDay = b;
    }
}

// Google puts several values of one kind into one cell: "a ::: b".
std::vector<std::string> CellValues(const std::string& strCell)
{
    std::vector<std::string> v;
    for (size_t nPos = 0;;)
    {
        const size_t nSep = strCell.find(" ::: ", nPos);
        const std::string strValue = TrimSpaces(strCell.substr(nPos, nSep - nPos));
        if (!strValue.empty())
            v.push_back(strValue);
        if (nSep == std::string::npos)
            return v;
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
        else if (!strWord.empty())
        {
            v.push_back(strWord == "BUSINESS" ? "WORK" : strWord);
            strWord.clear();
        }
    return v;
}

void ReadRow(const std::vector<SColumn>& vColumns, const SRow& row, SImportedContact& contact, SReadReport& report,
             const std::string& strFile)
{
    CContactValues& c = contact.values;
    std::map<std::string, std::string> labels; // group -> its type or label
    for (size_t i = 0; i < vColumns.size(); ++i)
        if (vColumns[i].eRole == ERole::GroupType)
            labels[vColumns[i].strGroup] = row.vFields[i];

    CContactBuilder builder;
    std::map<std::string, std::array<std::string, 7>> addresses;
    for (size_t i = 0; i < vColumns.size(); ++i)
    {
        const SColumn& column = vColumns[i];
        const std::string& strValue = row.vFields[i];
        if (TrimSpaces(strValue).empty())
            continue;
        const std::string& strLabel = labels[column.strGroup];
        const bool bPreferred = strLabel.compare(0, 1, "*") == 0; // Google marks the primary value so
        switch (column.eRole)
        {
        case ERole::Field:
            try
            {
                c.Set(column.eField, strValue);
            }
            catch (const std::invalid_argument& e)
            {
                throw FileError(strFile, row.nLine, e.what());
            }
            break;
        case ERole::StreetMore:
            c.Text(column.eField) += (c.Text(column.eField).empty() ? "" : ", ") + strValue;
            break;
        case ERole::Birthday: SetBirthday(c, TrimSpaces(strValue)); break;
        case ERole::ExtraPhone: ++report.nExtraPhones; break;
        case ERole::NoFieldPhone: ++report.nPhonesNoField; break;
        case ERole::ExtraUrl: ++report.nExtraUrls; break;
        case ERole::GroupPhone:
            for (const std::string& strPhone : CellValues(strValue))
            {
                bool bTyped = false;
                std::vector<EField> vFields = CContactBuilder::PhoneFields(LabelTypes(strLabel), bTyped);
                builder.AddPhone(strPhone, std::move(vFields), bTyped);
            }
            break;
        case ERole::GroupEmail:
            for (const std::string& strEmail : CellValues(strValue))
                builder.AddEmail(strEmail, bPreferred);
            break;
        case ERole::GroupWebsite:
            for (const std::string& strUrl : CellValues(strValue))
                builder.AddUrl(strUrl, bPreferred);
            break;
        case ERole::GroupAddress:
            addresses[column.strGroup][static_cast<size_t>(column.nPart)] = strValue;
            break;
        case ERole::Ignored:
            if (column.nPart < 0) // a column with no field
                ++report.otherProperties[column.strGroup];
            break;
        case ERole::GroupType: break;
        }
    }
    for (const auto& [strGroup, parts] : addresses)
    {
        std::string strStreet;
        for (size_t i : {5, 6, 0})
            if (!parts[i].empty())
                strStreet += (strStreet.empty() ? "" : ", ") + parts[i];
        const std::vector<std::string> vTypes = LabelTypes(labels[strGroup]);
        const auto has = [&](const char* psz) { return std::find(vTypes.begin(), vTypes.end(), psz) != vTypes.end(); };
        const EAddressKind eKind = has("HOME")    ? EAddressKind::Home
                                   : has("WORK")  ? EAddressKind::Work
                                   : has("OTHER") ? EAddressKind::Other
                                                  : EAddressKind::Untyped;
        builder.AddAddress(eKind, {strStreet, parts[1], parts[2], parts[3], parts[4]});
    }
    builder.Finish(c, report);
    if (c.Text(EField::FirstName).empty() && c.Text(EField::MiddleName).empty() && c.Text(EField::LastName).empty())
        SplitDisplayName(c);
}

char DetectSeparator(const std::string& strText)
{
    size_t nComma = 0, nSemicolon = 0, nTab = 0;
    bool bQuoted = false;
    for (size_t i = 0; i < strText.size(); ++i)
    {
        const char ch = strText[i];
        if (ch == '"')
            bQuoted = !bQuoted;
        else if (!bQuoted && (ch == '\r' || ch == '\n'))
            break;
        else if (!bQuoted)
        {
            nComma += ch == ',';
            nSemicolon += ch == ';';
            nTab += ch == '\t';
        }
    }
    if (nTab > nComma && nTab >= nSemicolon)
        return '\t';
    return nSemicolon > nComma ? ';' : ',';
}

} // namespace

std::string WriteCsv(const std::vector<CContactValues>& vContacts, ECsvColumns eColumns)
{
    std::string out;
    if (eColumns == ECsvColumns::Outlook)
    {
        for (const auto& column : g_OutlookColumns)
            out += std::string(out.empty() ? "" : ",") + column.pszName;
        out += "\r\n";
        for (const CContactValues& c : vContacts)
        {
            bool bFirst = true;
            for (const auto& column : g_OutlookColumns)
            {
                out += (bFirst ? "" : ",") + Quote(c.Text(column.eField));
                bFirst = false;
            }
            out += "\r\n";
        }
        return out;
    }
    for (int i = 0; i < k_nFields; ++i)
        out += std::string(i ? "," : "") + FieldInfo(FieldAt(i)).pszName;
    out += "\r\n";
    for (const CContactValues& c : vContacts)
    {
        for (int i = 0; i < k_nFields; ++i)
            out += (i ? "," : "") + Quote(c.Get(FieldAt(i)));
        out += "\r\n";
    }
    return out;
}

std::vector<SImportedContact> ReadCsv(const std::string& strBytes, const std::string& strFile, SReadReport* pReport)
{
    SReadReport localReport;
    SReadReport& report = pReport ? *pReport : localReport;
    const std::string strText = FileTextToUtf8(strBytes);
    CTokenizer tokenizer(strText, strFile, DetectSeparator(strText));
    SRow row;
    if (!tokenizer.Next(row) || IsBlank(row))
        throw FileError(strFile, 1, "no header row (the first line names the fields)");
    const std::vector<SColumn> vColumns = ReadHeader(row, strFile, report);
    const std::bitset<k_nFields> present = PresentFields(vColumns);

    std::vector<SImportedContact> vContacts;
    while (tokenizer.Next(row))
    {
        if (IsBlank(row))
            continue;
        if (row.vFields.size() != vColumns.size())
            throw FileError(strFile, row.nLine,
                            std::to_string(row.vFields.size()) + (row.vFields.size() == 1 ? " field" : " fields") +
                                ", but the header names " +
                                std::to_string(vColumns.size()));
        SImportedContact contact;
        contact.nLine = row.nLine;
        contact.present = present;
        ReadRow(vColumns, row, contact, report, strFile);
        vContacts.push_back(std::move(contact));
    }
    return vContacts;
}
