#include "VCard.h"

#include "ContactBuilder.h"
#include "Text.h"
#include "Utf8.h"
#include "support/CalendarTime.h"
#include "support/HexDigits.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <optional>

namespace {

constexpr size_t FOLD_OCTETS = 75;

// ---- writing ---------------------------------------------------------------

void AddLine(std::string& out, const std::string& strLine)
{
    out += FoldVCardLine(strLine);
    out += "\r\n";
}

std::string Structured(const CContactValues& c, std::initializer_list<CField> fields)
{
    std::string out;
    bool bFirst = true;
    for (CField eField : fields) {
        out += (bFirst ? "" : ";") + EscapeVCardText(c.Text(eField));
        bFirst = false;
    }
    return out;
}

void AddIfSet(std::string& out, const char* pszProperty, const std::string& strValue)
{
    if (!strValue.empty()) AddLine(out, std::string(pszProperty) + ":" + EscapeVCardText(strValue));
}

// A URL is a URI, not text: ',' and ';' percent-encoded (readers differ on a
// backslash before them), a line break too, so that it cannot end the line.
std::string UriValue(const std::string& strValue)
{
    std::string out;
    for (char ch : strValue) {
        static const char* const s_rgszEncoded[][2] = {
            {",", "%2C"}, {";", "%3B"}, {"\r", "%0D"}, {"\n", "%0A"}};
        const auto it = std::find_if(std::begin(s_rgszEncoded), std::end(s_rgszEncoded),
                                     [&](const auto& pair) { return pair[0][0] == ch; });
        out += it == std::end(s_rgszEncoded) ? std::string(1, ch) : std::string((*it)[1]);
    }
    return out;
}

// A phone number is no text either: only a line break is escaped, so that it stays on its line.
std::string PhoneValue(const std::string& strValue)
{
    std::string out;
    for (size_t i = 0; i < strValue.size(); ++i)
        if (strValue[i] == '\r' && i + 1 < strValue.size() && strValue[i + 1] == '\n')
            continue;
        else
            out += strValue[i] == '\n' || strValue[i] == '\r' ? std::string("\\n")
                                                              : std::string(1, strValue[i]);
    return out;
}

void AddPhone(std::string& out, const char* pszTypes, const std::string& strValue)
{
    if (!strValue.empty())
        AddLine(out, std::string("TEL;TYPE=") + pszTypes + ":" + PhoneValue(strValue));
}

// FN is required and names the card: the display name, else the names, else the
// first field a person would know the contact by.
std::string FormattedName(const CContactValues& c)
{
    if (!c.Text(CField::DisplayName).empty()) return c.Text(CField::DisplayName);
    std::string strName;
    for (CField eField : {CField::FirstName, CField::MiddleName, CField::LastName})
        if (!c.Text(eField).empty()) strName += (strName.empty() ? "" : " ") + c.Text(eField);
    if (!strName.empty()) return strName;
    for (CField eField :
         {CField::CompanyName, CField::Email1Address, CField::Email2Address, CField::Email3Address,
          CField::BusinessTelephoneNumber, CField::HomeTelephoneNumber,
          CField::MobileTelephoneNumber, CField::BusinessFaxNumber, CField::HomeFaxNumber})
        if (!c.Text(eField).empty()) return c.Text(eField);
    // Nothing a person would use: the first text the contact has, the EntryID last.
    for (int i = 0; i < CONTACT_TEXT_FIELDS; ++i)
        if (FieldAt(i) != CField::EntryID && !c.m_vText[static_cast<size_t>(i)].empty())
            return c.m_vText[static_cast<size_t>(i)];
    return c.Text(CField::EntryID);
}

// vCard 3.0 knows no date without a year: the year 1604 with X-APPLE-OMIT-YEAR is
// the form other programs read as "no year" (the record keeps none).
void AddBirthday(std::string& out, const CContactValues& c)
{
    const int nMonth = c.m_nBirthdayMonth, nDay = c.m_nBirthdayDay;
    if (!IsCalendarDate(1604, nMonth, nDay)) return;  // 1604 is a leap year
    AddLine(out, "BDAY;X-APPLE-OMIT-YEAR=1604:" + FormatIsoDate(1604, nMonth, nDay));
}

void AddAddress(std::string& out, const char* pszType, const CContactValues& c, CField street,
                CField city, CField state, CField postal, CField country)
{
    for (CField eField : {street, city, state, postal, country})
        if (!c.Text(eField).empty()) {
            // Post office box and extended address stay empty: the record has no field for them.
            AddLine(out, std::string("ADR;TYPE=") + pszType + ":;;" +
                             Structured(c, {street, city, state, postal, country}));
            return;
        }
}

void WriteCard(std::string& out, const CContactValues& c)
{
    AddLine(out, "BEGIN:VCARD");
    AddLine(out, "VERSION:3.0");
    AddIfSet(out, "UID", c.Text(CField::EntryID));
    AddLine(out, "FN:" + EscapeVCardText(FormattedName(c)));
    CContactValues named = c;
    if (NamesFromTheBooksSplit(c))
        named.Text(CField::FirstName).clear(), named.Text(CField::LastName).clear();
    AddLine(out, "N:" +
                     Structured(named, {CField::LastName, CField::FirstName, CField::MiddleName,
                                        CField::Title}) +
                     ";");
    AddIfSet(out, "ORG", c.Text(CField::CompanyName));
    AddIfSet(out, "TITLE", c.Text(CField::JobTitle));

    // An empty address between two others keeps its place, so each one comes back in its own field.
    const CField emails[] = {CField::Email1Address, CField::Email2Address, CField::Email3Address};
    int nLast = -1;
    for (int i = 0; i < 3; ++i)
        if (!c.Text(emails[i]).empty()) nLast = i;
    for (int i = 0; i <= nLast; ++i)
        AddLine(out, std::string("EMAIL;TYPE=INTERNET") + (i == 0 ? ",PREF" : "") + ":" +
                         EscapeVCardText(c.Text(emails[i])));

    AddPhone(out, "HOME,VOICE", c.Text(CField::HomeTelephoneNumber));
    AddPhone(out, "WORK,VOICE", c.Text(CField::BusinessTelephoneNumber));
    AddPhone(out, "CELL,VOICE", c.Text(CField::MobileTelephoneNumber));
    AddPhone(out, "HOME,FAX", c.Text(CField::HomeFaxNumber));
    AddPhone(out, "WORK,FAX", c.Text(CField::BusinessFaxNumber));
    AddAddress(out, "HOME", c, CField::HomeAddressStreet, CField::HomeAddressCity,
               CField::HomeAddressState, CField::HomeAddressPostalCode, CField::HomeAddressCountry);
    AddAddress(out, "WORK", c, CField::BusinessAddressStreet, CField::BusinessAddressCity,
               CField::BusinessAddressState, CField::BusinessAddressPostalCode,
               CField::BusinessAddressCountry);
    if (!c.Text(CField::PersonalHomePage).empty())
        AddLine(out, "URL:" + UriValue(c.Text(CField::PersonalHomePage)));
    AddBirthday(out, c);
    if (c.m_dLastModificationTime != 0.0)
        AddLine(out, "REV:" + FormatIsoTime(c.m_dLastModificationTime));
    if (c.m_dCreationTime != 0.0) AddLine(out, "X-CREATED:" + FormatIsoTime(c.m_dCreationTime));
    AddLine(out, "END:VCARD");
}

// ---- reading ---------------------------------------------------------------

struct CProperty
{
    std::string strName;              // upper case, group removed
    std::vector<std::string> vTypes;  // upper case TYPE values and 2.1's bare parameters
    bool bPreferred = false;          // TYPE=PREF or PREF=n
    std::string strValue;             // decoded to UTF-8, still escaped
    int nLine = 0;                    // where it starts in the file
};

std::string Unescape(const std::string& strValue)
{
    std::string out;
    for (size_t i = 0; i < strValue.size(); ++i) {
        if (strValue[i] != '\\' || i + 1 == strValue.size()) {
            out += strValue[i];
            continue;
        }
        const char ch = strValue[++i];
        if (ch == 'n' || ch == 'N')
            out += "\r\n";  // the address book's line break
        else if (ch == '\\' || ch == ',' || ch == ';' || ch == ':')
            out += ch;
        else
            out += std::string("\\") + ch;  // not an escape: keep it as written
    }
    return out;
}

// Soft line breaks are gone by now; "=XX" is one byte, anything else stays as written.
std::string DecodeQuotedPrintable(const std::string& strValue)
{
    std::string out;
    for (size_t i = 0; i < strValue.size(); ++i) {
        const int hi =
            strValue[i] == '=' && i + 2 < strValue.size() ? HexDigitValue(strValue[i + 1]) : -1;
        const int lo = hi >= 0 ? HexDigitValue(strValue[i + 2]) : -1;
        if (lo < 0) {
            out += strValue[i];
            continue;
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// Dates and times as 2.1, 3.0 and 4.0 write them: 20240305, 2024-03-05,
// 20240305T140700Z, 2024-03-05T14:07:00.5+01:00, ...; UTC when no zone is
// given. Nothing for other forms.
std::optional<double> ParseVCardTime(std::string strValue)
{
    strValue = Trim(strValue);
    std::replace(strValue.begin(), strValue.end(), 'z', 'Z');  // as some writers spell UTC
    const std::optional<CIsoTime> t =
        ReadIsoTime(strValue, ISO_BASIC | ISO_DATE | ISO_FRACTION | ISO_LOCAL | ISO_OFFSET);
    if (!t || !IsCalendarDate(t->civil.nYear, t->civil.nMonth, t->civil.nDay)) return std::nullopt;
    const int64_t nUtc = UnixSecondsOf(t->civil) - t->nOffsetSeconds;
    // A zone can move the year out of the four digits a time is written with.
    const int nYear = CivilTimeOf(nUtc).nYear;
    if (nYear < 0 || nYear > 9999) return std::nullopt;
    return static_cast<double>(nUtc);
}

// Day and month of 1980-07-04, 19800704, --0704, --07-04, 1980-07-04T00:00:00Z.
bool ParseBirthday(const std::string& strValue, int& nDay, int& nMonth)
{
    const std::optional<CIsoTime> t =
        ReadIsoTime(strValue.substr(0, strValue.find('T')), ISO_BASIC | ISO_DATE | ISO_NO_YEAR);
    if (!t) return false;
    nDay = t->civil.nDay;
    nMonth = t->civil.nMonth;
    return true;
}

// What UriValue encodes comes back: "%2C" and "%3B" are ',' and ';'.
std::string DecodeUriSeparators(const std::string& strValue)
{
    std::string out;
    for (size_t i = 0; i < strValue.size(); ++i) {
        const std::string strCode = Upper(strValue.substr(i, 3));
        if (strCode == "%2C" || strCode == "%3B") {
            out += strCode == "%2C" ? ',' : ';';
            i += 2;
        } else
            out += strValue[i];
    }
    return out;
}

// "tel:+1-418-656-9254;ext=102" as a number a person dials.
std::string TelephoneFromUri(std::string strValue)
{
    if (Upper(strValue.substr(0, 4)) != "TEL:") return strValue;
    std::vector<std::string> parts = SplitUnescaped(strValue.substr(4), ';');
    std::string out = parts[0];
    for (size_t i = 1; i < parts.size(); ++i)
        if (Upper(parts[i].substr(0, 4)) == "EXT=") out += " ext. " + parts[i].substr(4);
    return out;
}

// Properties that say nothing about the person; all others without a field are counted.
bool IsHousekeeping(const std::string& strName)
{
    static const char* const s_Names[] = {"VERSION",
                                          "PRODID",
                                          "KIND",
                                          "X-ADDRESSBOOKSERVER-KIND",
                                          "X-CREATED",
                                          "REV",
                                          "NAME",
                                          "PROFILE",
                                          "SOURCE",
                                          "CLASS",
                                          "X-ABUID",
                                          "X-ABLABEL",
                                          "X-ABADR",
                                          "X-ABSHOWAS",
                                          "SORT-STRING",
                                          "X-PHONETIC-FIRST-NAME",
                                          "X-PHONETIC-LAST-NAME",
                                          "LABEL",
                                          "MAILER",
                                          "X-MS-OL-DEFAULT-POSTAL-ADDRESS",
                                          "X-MS-OL-DESIGN"};
    return std::find(std::begin(s_Names), std::end(s_Names), strName) != std::end(s_Names);
}

class CReader
{
public:
    CReader(const std::string& strFile, CReadReport& report) : m_strFile(strFile), m_report(report)
    {}
    std::vector<CImportedContact> Read(const std::string& strText);

private:
    CClientError Error(int nLine, const std::string& strMessage) const
    {
        return FileError(m_strFile, nLine, strMessage);
    }
    void Line(const std::string& strLine, int nLine);
    CProperty Parse(const std::string& strLine, int nLine);
    void Apply(const CProperty& property);
    void ApplyAddress(const CProperty& property);
    void EndCard();
    void SetOnce(CField eField, const std::string& strValue, int nLine);
    void SetText(CField eField, const std::string& strValue, int nLine);

    std::string m_strFile;
    CReadReport& m_report;
    std::vector<CImportedContact> m_vContacts;
    CImportedContact m_current;
    CContactBuilder m_builder;
    bool m_bInCard = false;
    bool m_bHasName = false;
    bool m_bGroup = false;
    bool m_bOrganization = false;
    bool m_bUtf8File = false;         // the file holds multi-byte UTF-8
    std::vector<int> m_vCp1252Lines;  // lines with bytes that are not UTF-8, read as 1252
};

CProperty CReader::Parse(const std::string& strLine, int nLine)
{
    const size_t nColon = FindValueColon(strLine);
    if (nColon == std::string::npos)
        throw Error(nLine, "malformed line (no ':' after the property name)");

    CProperty property;
    property.nLine = nLine;
    std::string strValue = strLine.substr(nColon + 1);
    std::vector<std::string> head = SplitUnescaped(strLine.substr(0, nColon), ';');
    std::string strName = head[0];
    if (size_t nDot = strName.find('.'); nDot != std::string::npos)
        strName = strName.substr(nDot + 1);  // a group prefix such as "item1."
    const bool bNameOk =
        !strName.empty() && std::all_of(strName.begin(), strName.end(), [](char ch) {
            return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-';
        });
    if (!bNameOk) throw Error(nLine, "malformed property name '" + QuoteInput(head[0]) + "'");
    property.strName = Upper(strName);

    bool bQuotedPrintable = false;
    unsigned nCodePage = 0;
    for (size_t i = 1; i < head.size(); ++i) {
        const size_t nEqual = head[i].find('=');
        const std::string strParam = Upper(Trim(head[i].substr(0, nEqual)));
        std::string strValues = nEqual == std::string::npos ? head[i] : head[i].substr(nEqual + 1);
        strValues.erase(std::remove(strValues.begin(), strValues.end(), '"'), strValues.end());
        strValues = Upper(Trim(strValues));
        if (strParam == "ENCODING" || strValues == "QUOTED-PRINTABLE")
            bQuotedPrintable = bQuotedPrintable || strValues == "QUOTED-PRINTABLE";
        else if (strParam == "CHARSET")
            nCodePage = CharsetCodePage(strValues);
        else if (strParam == "PREF")
            property.bPreferred = true;
        else if (strParam == "TYPE" ||
                 nEqual == std::string::npos)  // 2.1 writes types bare: TEL;WORK;VOICE
            for (const std::string& strType : SplitUnescaped(strValues, ',')) {
                property.vTypes.push_back(Trim(strType));
                property.bPreferred = property.bPreferred || property.vTypes.back() == "PREF";
            }
    }
    if (bQuotedPrintable) strValue = DecodeQuotedPrintable(strValue);
    // Bytes in the named character set; without one, UTF-8 unless the bytes cannot
    // be: in a file of UTF-8 only those bytes are read as Windows-1252 (and told).
    if (nCodePage && nCodePage != CP_UTF8)
        strValue = CodePageToUtf8(strValue, nCodePage);
    else if (FindInvalidUtf8(strValue))
        strValue = m_bUtf8File ? DecodeUtf8OrCp1252(strValue, &m_vCp1252Lines, nLine)
                               : CodePageToUtf8(strValue, 1252);
    // A NUL would end the value in the address book without a word.
    if (strValue.find('\0') != std::string::npos)
        throw Error(nLine, "the value holds a NUL byte (\\x00), which no field can hold");
    property.strValue = std::move(strValue);
    return property;
}

void CReader::SetText(CField eField, const std::string& strValue, int nLine)
{
    m_current.values.Text(eField) = strValue;
    m_current.sourceLines[static_cast<size_t>(eField)] = nLine;
}

void CReader::SetOnce(CField eField, const std::string& strValue, int nLine)
{
    if (m_current.values.Text(eField).empty()) SetText(eField, strValue, nLine);
}

void CReader::ApplyAddress(const CProperty& property)
{
    std::vector<std::string> parts = SplitUnescaped(property.strValue, ';');
    parts.resize(std::max<size_t>(parts.size(), 7));
    for (std::string& strPart : parts) strPart = Unescape(strPart);
    // The record has one street field: a post office box or extended address goes in front of it.
    std::string strStreet;
    for (int i = 0; i < 3; ++i)
        if (!parts[i].empty()) strStreet += (strStreet.empty() ? "" : ", ") + parts[i];
    const auto has = [&](const char* psz) {
        return std::find(property.vTypes.begin(), property.vTypes.end(), psz) !=
               property.vTypes.end();
    };
    const CAddressKind eKind = has("HOME")    ? CAddressKind::Home
                               : has("WORK")  ? CAddressKind::Work
                               : has("OTHER") ? CAddressKind::Other
                                              : CAddressKind::Untyped;
    m_builder.AddAddress(eKind, {strStreet, parts[3], parts[4], parts[5], parts[6]},
                         property.nLine);
}

void CReader::Apply(const CProperty& p)
{
    CContactValues& c = m_current.values;
    const std::string& strName = p.strName;
    if (strName == "FN")
        SetText(CField::DisplayName, Unescape(p.strValue), p.nLine);
    else if (strName == "N") {
        std::vector<std::string> parts = SplitUnescaped(p.strValue, ';');
        parts.resize(std::max<size_t>(parts.size(), 4));
        const CField fields[] = {CField::LastName, CField::FirstName, CField::MiddleName,
                                 CField::Title};
        for (size_t i = 0; i < 4; ++i) {
            SetText(fields[i], Unescape(parts[i]), p.nLine);
            m_bHasName = m_bHasName || (i < 3 && !c.Text(fields[i]).empty());
        }
    } else if (strName == "ORG")
        SetOnce(CField::CompanyName, Unescape(SplitUnescaped(p.strValue, ';')[0]), p.nLine);
    else if (strName == "TITLE")
        SetOnce(CField::JobTitle, Unescape(p.strValue), p.nLine);
    else if (strName == "EMAIL")
        m_builder.AddEmail(Trim(Unescape(p.strValue)), p.bPreferred, p.nLine);
    else if (strName == "TEL") {
        bool bTyped = false;
        std::vector<CField> vFields = CContactBuilder::PhoneFields(p.vTypes, bTyped);
        m_builder.AddPhone(TelephoneFromUri(Trim(Unescape(p.strValue))), std::move(vFields), bTyped,
                           p.nLine);
    } else if (strName == "ADR")
        ApplyAddress(p);
    else if (strName == "URL")
        m_builder.AddUrl(DecodeUriSeparators(Trim(Unescape(p.strValue))), p.bPreferred, p.nLine);
    else if (strName == "UID")
        SetText(CField::EntryID, Unescape(p.strValue), p.nLine);
    else if (strName == "BDAY") {
        // The address book keeps its own birthday: a form not understood is passed over.
        if (!ParseBirthday(Trim(p.strValue), c.m_nBirthdayDay, c.m_nBirthdayMonth))
            ++m_report.otherProperties["BDAY (not a date)"];
    } else if (strName == "REV" || strName == "X-CREATED") {
        if (const std::optional<double> dTime = ParseVCardTime(p.strValue))
            (strName == "REV" ? c.m_dLastModificationTime : c.m_dCreationTime) = *dTime;
    } else if (strName == "KIND" || strName == "X-ADDRESSBOOKSERVER-KIND") {
        const std::string strKind = Upper(Trim(p.strValue));
        m_bGroup = strKind == "GROUP";
        m_bOrganization = strKind == "ORG";
    } else if (!IsHousekeeping(strName) && !Trim(p.strValue).empty())
        ++m_report.otherProperties[strName];
}

void CReader::EndCard()
{
    m_bInCard = false;
    if (m_bGroup) {
        ++m_report.nGroups;
        return;
    }
    CContactValues& c = m_current.values;
    m_builder.Finish(c, m_report, &m_current.sourceLines);
    if (!m_bHasName && m_bOrganization)
        SetOnce(CField::CompanyName, c.Text(CField::DisplayName),
                m_current.sourceLines[static_cast<size_t>(CField::DisplayName)]);
    else if (!m_bHasName)
        SplitDisplayName(c);
    m_vContacts.push_back(std::move(m_current));
}

void CReader::Line(const std::string& strLine, int nLine)
{
    if (Trim(strLine).empty()) return;
    const CProperty property = Parse(strLine, nLine);
    if (property.strName == "BEGIN" && Upper(Trim(property.strValue)) == "VCARD") {
        if (m_bInCard)
            throw Error(nLine, "BEGIN:VCARD inside the card that starts at line " +
                                   std::to_string(m_current.nLine));
        m_current = CImportedContact();
        m_current.nLine = nLine;
        m_current.present.set();  // a card describes the whole contact
        m_bInCard = true;
        m_bHasName = m_bGroup = m_bOrganization = false;
    } else if (!m_bInCard)
        throw Error(nLine, QuoteInput(property.strName) + " outside BEGIN:VCARD ... END:VCARD");
    else if (property.strName == "END" && Upper(Trim(property.strValue)) == "VCARD")
        EndCard();
    else
        Apply(property);
}

// Lines end in CR LF, LF, CR or CR CR LF (a text-mode copy); a line that starts
// with a space or tab continues the one before, and in a quoted-printable value
// a final '=' joins the next line (a soft line break). A byte-order mark at the
// start of a line is passed over: files joined together carry one each.
std::vector<CImportedContact> CReader::Read(const std::string& strBytes)
{
    const CFileText file = DecodeFileText(strBytes, false);
    AddDecodingWarnings(file, m_strFile, m_report);
    const std::string& strText = file.strText;
    m_bUtf8File = HasMultiByteUtf8(strText);
    size_t nPos = 0;
    std::string strLogical;
    int nLogicalLine = 0;
    bool bQuotedPrintable = false;
    for (int nLine = 1; nPos < strText.size(); ++nLine) {
        size_t nEnd = strText.find_first_of("\r\n", nPos);
        if (nEnd == std::string::npos) nEnd = strText.size();
        std::string strLine = strText.substr(nPos, nEnd - nPos);
        nPos = nEnd + LineEndLength(strText, nEnd);
        if (strLine.compare(0, 3, "\xEF\xBB\xBF") == 0) strLine.erase(0, 3);

        if (bQuotedPrintable && !strLogical.empty() && strLogical.back() == '=') {
            strLogical.pop_back();
            strLogical += strLine;
        } else if (!strLine.empty() && (strLine[0] == ' ' || strLine[0] == '\t')) {
            if (!nLogicalLine) throw Error(nLine, "continued line with no line before it");
            strLogical += strLine.substr(1);
        } else {
            if (nLogicalLine) Line(strLogical, nLogicalLine);
            strLogical = strLine;
            nLogicalLine = strLine.empty() ? 0 : nLine;
            bQuotedPrintable = IsQuotedPrintable(strLine);
        }
    }
    if (nLogicalLine) Line(strLogical, nLogicalLine);
    if (m_bInCard) throw Error(m_current.nLine, "the card that starts here has no END:VCARD");
    AddCp1252Warning(m_vCp1252Lines, m_strFile, m_report);
    return std::move(m_vContacts);
}

}  // namespace

std::vector<std::string> SplitUnescaped(const std::string& strValue, char chSeparator)
{
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < strValue.size(); ++i) {
        if (strValue[i] == '\\' && i + 1 < strValue.size()) {
            parts.back() += strValue.substr(i, 2);
            ++i;
        } else if (strValue[i] == chSeparator)
            parts.emplace_back();
        else
            parts.back() += strValue[i];
    }
    return parts;
}

std::string EscapeVCardText(const std::string& strValue)
{
    std::string out;
    for (size_t i = 0; i < strValue.size(); ++i) {
        const char ch = strValue[i];
        if (ch == '\\' || ch == ',' || ch == ';')
            out += std::string("\\") + ch;
        else if (ch == '\r' && i + 1 < strValue.size() && strValue[i + 1] == '\n')
            continue;  // CR LF inside a value is one line break
        else if (ch == '\n' || ch == '\r')
            out += "\\n";
        else
            out += ch;
    }
    return out;
}

std::string FoldVCardLine(const std::string& strLine)
{
    std::string out;
    size_t nOnLine = 0;
    for (size_t i = 0; i < strLine.size();) {
        // A multi-octet character is never split across lines.
        const size_t n = std::min(Utf8SequenceLength(static_cast<unsigned char>(strLine[i])),
                                  strLine.size() - i);
        if (nOnLine + n > FOLD_OCTETS) {
            out += "\r\n ";
            nOnLine = 1;
        }
        out.append(strLine, i, n);
        nOnLine += n;
        i += n;
    }
    return out;
}

std::string WriteVCards(const std::vector<CContactValues>& vContacts)
{
    std::string out;
    for (const CContactValues& c : vContacts) WriteCard(out, c);
    return out;
}

std::vector<CImportedContact> ReadVCards(const std::string& strText, const std::string& strFile,
                                         CReadReport* pReport)
{
    CReadReport report;
    return CReader(strFile, pReport ? *pReport : report).Read(strText);
}

// The start of a content line's value: the first ':' outside a quoted parameter value.
size_t FindValueColon(const std::string& strLine)
{
    bool bQuoted = false;
    for (size_t i = 0; i < strLine.size(); ++i) {
        if (strLine[i] == '"')
            bQuoted = !bQuoted;
        else if (strLine[i] == ':' && !bQuoted)
            return i;
    }
    return std::string::npos;
}

bool IsQuotedPrintable(const std::string& strLine)
{
    const size_t nColon = FindValueColon(strLine);
    return nColon != std::string::npos &&
           Upper(strLine.substr(0, nColon)).find("QUOTED-PRINTABLE") != std::string::npos;
}
