/*
 * Turns the bytes of a CSV contact export into contact records. ReadCsv decodes the text, picks
 * the separator and lets the tokenizer deliver rows; the first row becomes a vector of CColumn,
 * and that vector steers ReadRow for the rows that follow. Plain values go straight into the
 * contact, while grouped phones, e-mails, websites and addresses are collected in a
 * CContactBuilder and written once the whole row has been read. Structural faults throw FileError
 * and end the import; what is merely left out is counted or warned about in the CReadReport.
 */
#include "Csv.h"

#include "ContactBuilder.h"
#include "CsvColumns.h"
#include "CsvTokenizer.h"
#include "Text.h"
#include "Utf8.h"
#include "support/CalendarTime.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>
#include <stdexcept>

namespace {

// What one header cell means for the cells beneath it. ReadRow uses eField only for the roles
// Field and StreetMore; strGroup and nPart serve the numbered groups and the columns that matched
// nothing.
struct CColumn
{
    CCsvRole eRole = CCsvRole::Field;
    CField eField = CField::FirstName;
    // Lower case when GroupColumn fills it, which makes it the key that joins a value column with
    // its type column. For an unmatched column it holds the header's name as written.
    std::string strGroup;  // "Phone 1", "Address 2", ...
    // Index into s_Parts for an address, -1 for an unmatched column, 0 otherwise.
    int nPart = 0;
};

// Google's numbered groups: "Phone 2 - Value", "Address 1 - City", "E-mail 1 - Label".
std::optional<CColumn> GroupColumn(const std::string& strLower)
{
    // Splits at the first " - ": "phone 2 - value" gives the group "phone 2" and the part "value".
    const size_t nDash = strLower.find(" - ");
    if (nDash == std::string::npos) return std::nullopt;
    const std::string strGroup = strLower.substr(0, nDash), strPart = strLower.substr(nDash + 3);
    // The group must end in a space and at least one digit. The size test catches a group that
    // ends in the space itself, where the digit search has nothing to object to.
    const size_t nSpace = strGroup.rfind(' ');
    if (nSpace == std::string::npos ||
        strGroup.find_first_not_of("0123456789", nSpace + 1) != std::string::npos ||
        nSpace + 1 == strGroup.size())
        return std::nullopt;
    const std::string strKind = strGroup.substr(0, nSpace);
    CColumn column;
    column.strGroup = strGroup;
    // Tested before the kind, so the type column of any numbered group is accepted, even when the
    // values of that kind are not read.
    if (strPart == "type" || strPart == "label")
        column.eRole = CCsvRole::GroupType;
    else if (strKind == "phone" && strPart == "value")
        column.eRole = CCsvRole::GroupPhone;
    else if (strKind == "e-mail" && strPart == "value")
        column.eRole = CCsvRole::GroupEmail;
    else if (strKind == "website" && strPart == "value")
        column.eRole = CCsvRole::GroupWebsite;
    else if (strKind == "address") {
        // ReadRow reads the parts by these indexes: 1 to 4 are city to country, and 5, 6 and 0 are
        // joined into the street. Index 7 lies beyond the seven slots ReadRow keeps, so it must
        // not become a GroupAddress. Reordering this list means changing ReadRow too.
        static const char* const s_Parts[] = {"street",           "city",     "region",
                                              "postal code",      "country",  "po box",
                                              "extended address", "formatted"};
        const auto it = std::find(std::begin(s_Parts), std::end(s_Parts), strPart);
        if (it == std::end(s_Parts)) return std::nullopt;
        column.nPart = static_cast<int>(it - std::begin(s_Parts));
        // The formatted address repeats the parts.
        column.eRole = column.nPart == 7 ? CCsvRole::Ignored : CCsvRole::GroupAddress;
    } else
        return std::nullopt;
    return column;
}

// "First Name", "first_name", "FIRSTNAME" and "First-Name" are one name.
std::string NormalName(const std::string& strName)
{
    std::string out;
    // Digits and other punctuation stay, so "E-mail 2 Address" becomes "email2address".
    for (char ch : Lower(strName))
        if (ch != ' ' && ch != '_' && ch != '-' && ch != '\t') out += ch;
    return out;
}

// The known names by their normal form; one that two different columns share
// ("Birthday", a date, and "Birth Day", a day) is found only as it is written.
const std::map<std::string, std::optional<CColumn>>& KnownNormalNames()
{
    // Built on the first call and shared by all later ones.
    static const std::map<std::string, std::optional<CColumn>> s_names = [] {
        std::map<std::string, std::optional<CColumn>> names;
        const auto add = [&](const std::string& strName, CCsvRole eRole, CField eField) {
            const CColumn column{eRole, eField, std::string(), 0};
            // emplace keeps the first entry. A second name with the same role and field changes
            // nothing; one that differs empties the entry instead of erasing it, so that a third
            // name of this form cannot claim it.
            const auto [it, bNew] = names.emplace(NormalName(strName), column);
            if (!bNew && it->second && (it->second->eRole != eRole || it->second->eField != eField))
                it->second.reset();
        };
        for (int i = 0; i < CONTACT_FIELDS; ++i)
            add(FieldInfo(FieldAt(i)).pszName, CCsvRole::Field, FieldAt(i));
        for (const auto& alias : g_CsvAliases) add(alias.pszName, alias.eRole, alias.eField);
        return names;
    }();
    return s_names;
}

// Goes from strict to lenient: a field's own name, an alias, a numbered group and last the normal
// form. The stricter steps must come first, because the normal form cannot tell apart names that
// differ only in blanks, hyphens or underscores. An empty result means unknown or ambiguous.
std::optional<CColumn> FindColumn(const std::string& strName)
{
    CColumn column;
    if (const std::optional<CField> eField = FindField(strName)) {
        column.eField = *eField;
        return column;
    }
    const std::string strLower = Lower(Trim(strName));
    // Only the header's name is lower-cased here, so an alias has to be in lower case in the table
    // to match at this step.
    for (const auto& alias : g_CsvAliases)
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

// Returns exactly one CColumn for each header cell, unknown ones included, because ReadRow pairs
// columns and cells by their index.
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
            // A column without a name gets no warning; a header line that ends in a separator
            // produces one.
            if (!strName.empty()) vSkipped.push_back(QuoteInput(strName));
            // nPart -1: a column with no field, counted by its name.
            column = CColumn{CCsvRole::Ignored, CField::FirstName, strName, -1};
        } else
            bAnyMapped = bAnyMapped || column->eRole != CCsvRole::Ignored;
        // The test is on the field and not on the spelling, so two spellings of one field clash as
        // well. Other roles may repeat: StreetMore columns, for example, are joined.
        if (column->eRole == CCsvRole::Field) {
            if (seen.test(static_cast<size_t>(column->eField)))
                throw FileError(strFile, header.nLine,
                                "field '" + QuoteInput(strName) + "' appears twice in the header");
            seen.set(static_cast<size_t>(column->eField));
        }
        vColumns.push_back(*column);
    }
    // Known columns that are ignored do not count here, so a header made up of those and unknown
    // names is refused.
    if (!bAnyMapped)
        throw FileError(
            strFile, header.nLine,
            std::string("no column of the header names a contact field; understood are ") +
                g_szCsvUnderstood);
    if (!vSkipped.empty())
        report.vWarnings.push_back(strFile + ": columns with no field in the record are skipped: " +
                                   ListFirstTen(vSkipped));
    return vColumns;
}

// The fields a header can give: the others keep the stored values on an update.
std::bitset<CONTACT_FIELDS> PresentFields(const std::vector<CColumn>& vColumns)
{
    // Works from the header alone, so the result holds for the whole file: a field counts as given
    // even in a row whose cell is empty.
    std::bitset<CONTACT_FIELDS> present;
    const auto set = [&](std::initializer_list<CField> fields) {
        for (CField e : fields) present.set(static_cast<size_t>(e));
    };
    for (const CColumn& column : vColumns) switch (column.eRole) {
        case CCsvRole::Field:
            set({column.eField});
            // A display name gives the names when the row has none.
            if (column.eField == CField::DisplayName)
                set({CField::FirstName, CField::MiddleName, CField::LastName});
            break;
        case CCsvRole::StreetMore:
            set({column.eField});
            break;
        case CCsvRole::Birthday:
            set({CField::BirthdayDay, CField::BirthdayMonth});
            break;
        // Which field a number lands in depends on the label in each row, so the header can only
        // promise all five. The same holds for the addresses below.
        case CCsvRole::GroupPhone:
            set({CField::HomeTelephoneNumber, CField::BusinessTelephoneNumber,
                 CField::MobileTelephoneNumber, CField::HomeFaxNumber, CField::BusinessFaxNumber});
            break;
        case CCsvRole::GroupEmail:
            set({CField::Email1Address, CField::Email2Address, CField::Email3Address});
            break;
        case CCsvRole::GroupWebsite:
            set({CField::PersonalHomePage});
            break;
        case CCsvRole::GroupAddress:
            set({CField::HomeAddressStreet, CField::HomeAddressCity, CField::HomeAddressState,
                 CField::HomeAddressPostalCode, CField::HomeAddressCountry,
                 CField::BusinessAddressStreet, CField::BusinessAddressCity,
                 CField::BusinessAddressState, CField::BusinessAddressPostalCode,
                 CField::BusinessAddressCountry});
            break;
        // Ignored and GroupType columns, and the roles that are only counted, write to no field.
        default:
            break;
        }
    return present;
}

// Outlook's month/day/year: "7/4/1980", "0/0/00".
bool ReadSlashDate(const std::string& strValue, int& nMonth, int& nDay)
{
    // Splits at the first two slashes and leaves the range checks to SetBirthday. Only the year
    // decides the result, although it is not kept: in "7/4/1980/5" it would be "1980/5", which is
    // no number, so the value is refused.
    const size_t nFirst = strValue.find('/');
    const size_t nSecond = nFirst == std::string::npos ? nFirst : strValue.find('/', nFirst + 1);
    if (nSecond == std::string::npos) return false;
    // Gives -1 for anything but one to nine digits. The limit keeps std::stoi from overflowing an
    // int, which would throw.
    const auto number = [](const std::string& str) {
        return !str.empty() && str.size() <= 9 &&
                       str.find_first_not_of("0123456789") == std::string::npos
                   ? std::stoi(str)
                   : -1;
    };
    nMonth = number(strValue.substr(0, nFirst));
    nDay = number(strValue.substr(nFirst + 1, nSecond - nFirst - 1));
    return number(strValue.substr(nSecond + 1)) >= 0;
}

// Day and month of 1980-07-04, --07-04, 7/4/1980 (Outlook, month first);
// Outlook's "0/0/00" is none. False for a cell that is no date, so that the
// import can say it was left out.
bool SetBirthday(CContactValues& c, const std::string& strValue)
{
    int nMonth = 0, nDay = 0;
    const std::optional<CIsoTime> t = ReadIsoTime(strValue, ISO_DATE | ISO_NO_YEAR);
    // A value that also carries a time of day is not taken as a date here and goes on to the slash
    // form.
    if (t && !t->bTime) {
        nMonth = t->civil.nMonth;
        nDay = t->civil.nDay;
    } else if (!ReadSlashDate(strValue, nMonth, nDay)) {
        return false;
    } else if (nMonth == 0 && nDay == 0) {
        // Nothing is stored, yet the cell counts as understood, so the report does not list it as
        // "not a date".
        return true;
    }
    // Also catches the -1 of ReadSlashDate and dates such as 25/12/1980, where 25 would be the
    // month.
    if (nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > 31) return false;
    c.m_nBirthdayMonth = nMonth;
    c.m_nBirthdayDay = nDay;
    return true;
}

// Google puts several values of one kind into one cell: "a ::: b".
std::vector<std::string> CellValues(const std::string& strCell)
{
    std::vector<std::string> v;
    for (size_t nPos = 0;;) {
        const size_t nSep = strCell.find(" ::: ", nPos);
        // For the last value nSep is npos, and the length npos - nPos still reaches past the end,
        // so substr takes the rest. In "a ::: b" the separator is found at 1, the next value
        // starts at 1 + 5 = 6, and the result is "a" and "b". Empty values are dropped.
        const std::string strValue = Trim(strCell.substr(nPos, nSep - nPos));
        if (!strValue.empty()) v.push_back(strValue);
        if (nSep == std::string::npos) return v;
        nPos = nSep + 5;
    }
}

// Splits a label into upper-case words at everything that is no letter or digit: "* Home Fax"
// gives HOME and FAX. BUSINESS becomes WORK, so callers need to test for one name only.
std::vector<std::string> LabelTypes(const std::string& strLabel)
{
    std::vector<std::string> v;
    std::string strWord;
    // The added space ends the last word, which would otherwise not be pushed. The casts below are
    // needed because isalnum and toupper are undefined for negative char values, which UTF-8 bytes
    // can be.
    for (char ch : strLabel + " ")
        if (std::isalnum(static_cast<unsigned char>(ch)))
            strWord += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        else if (!strWord.empty()) {
            v.push_back(strWord == "BUSINESS" ? "WORK" : strWord);
            strWord.clear();
        }
    return v;
}

// Fills one contact from one row. The row must have at least as many cells as there are columns,
// since the indexes are not checked; ReadCsv sees to that by resizing.
void ReadRow(const std::vector<CColumn>& vColumns, const CCsvRow& row, CImportedContact& contact,
             CReadReport& report, const std::string& strFile)
{
    CContactValues& c = contact.values;
    // A pass of its own ahead of the others, so that a row with a NUL byte is refused before any
    // of its cells is counted or stored.
    for (size_t i = 0; i < vColumns.size(); ++i)
        if (row.vFields[i].find('\0') != std::string::npos)
            throw FileError(strFile, row.nLine,
                            "the value of column " + std::to_string(i + 1) +
                                " holds a NUL byte (\\x00), which no field can hold");
    std::map<std::string, std::string> labels;  // group -> its type or label
    // Labels are gathered first because a type column may stand after the value column it
    // describes.
    for (size_t i = 0; i < vColumns.size(); ++i)
        if (vColumns[i].eRole == CCsvRole::GroupType) labels[vColumns[i].strGroup] = row.vFields[i];

    CContactBuilder builder;
    // One array of seven address parts per group, filled in whatever order the columns have and
    // put together after the loop.
    std::map<std::string, std::array<std::string, 7>> addresses;
    for (size_t i = 0; i < vColumns.size(); ++i) {
        const CColumn& column = vColumns[i];
        const std::string& strValue = row.vFields[i];
        if (Trim(strValue).empty()) continue;
        // A group without a type column gets an empty label from operator[], which means no types
        // and no star.
        const std::string& strLabel = labels[column.strGroup];
        // Google marks the primary value with a star: "* Home".
        const bool bPreferred = strLabel.compare(0, 1, "*") == 0;
        switch (column.eRole) {
        case CCsvRole::Field:
            // Set gets only the field and the value, so the file and the row are added to its
            // message here.
            try {
                c.Set(column.eField, strValue);
            } catch (const std::invalid_argument& e) {
                throw FileError(strFile, row.nLine, e.what());
            }
            break;
        case CCsvRole::StreetMore:
            // Joined in column order: "Main St 1" followed by "Floor 2" gives "Main St 1, Floor
            // 2".
            c.Text(column.eField) += (c.Text(column.eField).empty() ? "" : ", ") + strValue;
            break;
        case CCsvRole::Birthday:
            if (!SetBirthday(c, Trim(strValue))) ++report.otherProperties["Birthday (not a date)"];
            break;
        case CCsvRole::ExtraPhone:
            ++report.nExtraPhones;
            break;
        case CCsvRole::NoFieldPhone:
            ++report.nPhonesNoField;
            break;
        case CCsvRole::ExtraUrl:
            ++report.nExtraUrls;
            break;
        case CCsvRole::GroupPhone:
            for (const std::string& strPhone : CellValues(strValue)) {
                bool bTyped = false;
                // Asked anew for each number, because the list is moved into AddPhone.
                std::vector<CField> vFields =
                    CContactBuilder::PhoneFields(LabelTypes(strLabel), bTyped);
                builder.AddPhone(strPhone, std::move(vFields), bTyped);
            }
            break;
        case CCsvRole::GroupEmail:
            for (const std::string& strEmail : CellValues(strValue))
                builder.AddEmail(strEmail, bPreferred);
            break;
        case CCsvRole::GroupWebsite:
            for (const std::string& strUrl : CellValues(strValue))
                builder.AddUrl(strUrl, bPreferred);
            break;
        case CCsvRole::GroupAddress:
            // nPart is 0 to 6 here, since GroupColumn marks index 7 as Ignored.
            addresses[column.strGroup][static_cast<size_t>(column.nPart)] = strValue;
            break;
        case CCsvRole::Ignored:
            // Known columns that are ignored have nPart 0 or above and leave no trace; an
            // unmatched one is counted once for each non-blank cell.
            if (column.nPart < 0)  // a column with no field
                ++report.otherProperties[column.strGroup];
            break;
        case CCsvRole::GroupType:
            break;
        }
    }
    for (const auto& [strGroup, parts] : addresses) {
        std::string strStreet;
        // The PO box and the extended address go in front of the street: "PO Box 5" and "Main St
        // 1" give "PO Box 5, Main St 1".
        for (size_t i : {5, 6, 0})
            if (!parts[i].empty()) strStreet += (strStreet.empty() ? "" : ", ") + parts[i];
        const std::vector<std::string> vTypes = LabelTypes(labels[strGroup]);
        const auto has = [&](const char* psz) {
            return std::find(vTypes.begin(), vTypes.end(), psz) != vTypes.end();
        };
        // The first match wins, so a label with both HOME and WORK gives Home.
        const CAddressKind eKind = has("HOME")    ? CAddressKind::Home
                                   : has("WORK")  ? CAddressKind::Work
                                   : has("OTHER") ? CAddressKind::Other
                                                  : CAddressKind::Untyped;
        builder.AddAddress(eKind, {strStreet, parts[1], parts[2], parts[3], parts[4]});
    }
    // Must follow the last Add call, as it hands the collected values over to the contact.
    builder.Finish(c, report);
    // The display name is split only when the row gave no part of a name. The test waits until
    // here because the name columns may stand after the display name.
    if (c.Text(CField::FirstName).empty() && c.Text(CField::MiddleName).empty() &&
        c.Text(CField::LastName).empty())
        SplitDisplayName(c);
}

}  // namespace

// Returns the contacts in file order. A single faulty row throws, so the caller gets either all
// rows or none. pReport may be null; the counts and warnings are then dropped.
std::vector<CImportedContact> ReadCsv(const std::string& strBytes, const std::string& strFile,
                                      CReadReport* pReport)
{
    CReadReport localReport;
    CReadReport& report = pReport ? *pReport : localReport;
    const CFileText file = DecodeFileText(strBytes, true);
    AddDecodingWarnings(file, strFile, report);
    const std::string& strText = file.strText;
    // The tokenizer keeps references to the text and the file name, so both must outlive it;
    // passing a temporary would leave it reading freed memory.
    CCsvTokenizer tokenizer(strText, strFile, DetectSeparator(strText));
    CCsvRow row;
    // Blank rows are skipped further down but not here: the header has to be the first line.
    if (!tokenizer.Next(row) || IsBlankRow(row))
        throw FileError(strFile, 1, "no header row (the first line names the fields)");
    const std::vector<CColumn> vColumns = ReadHeader(row, strFile, report);
    const std::bitset<CONTACT_FIELDS> present = PresentFields(vColumns);

    std::vector<CImportedContact> vContacts;
    std::vector<int> vLongRows;  // rows with values beyond the header's columns
    while (tokenizer.Next(row)) {
        if (IsBlankRow(row)) continue;
        // Programs end rows with a separator or leave out empty fields at the end.
        const auto itBeyond =
            row.vFields.begin() +
            static_cast<std::ptrdiff_t>(std::min(row.vFields.size(), vColumns.size()));
        // Must run before the resize, which discards these values. Blank cells beyond the header
        // are passed over without a warning.
        if (std::any_of(itBeyond, row.vFields.end(),
                        [](const std::string& strField) { return !Trim(strField).empty(); }))
            vLongRows.push_back(row.nLine);
        // Evens out the row for ReadRow. With three columns, "a,b" gains an empty third cell and
        // "a,b,c,d" loses its "d".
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
