#include "VCard.h"

#include "Utf8.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace {

constexpr size_t k_nFoldOctets = 75;

std::string Upper(std::string strText)
{
    for (char& ch : strText)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return strText;
}

std::string Trim(const std::string& strText)
{
    const size_t nBegin = strText.find_first_not_of(" \t");
    if (nBegin == std::string::npos)
        return std::string();
    return strText.substr(nBegin, strText.find_last_not_of(" \t") - nBegin + 1);
}

// ---- writing ---------------------------------------------------------------

void AddLine(std::string& out, const std::string& strLine)
{
    out += FoldVCardLine(strLine);
    out += "\r\n";
}

std::string Structured(const CContactValues& c, std::initializer_list<EField> fields)
{
    std::string out;
    bool bFirst = true;
    for (EField eField : fields)
    {
        out += (bFirst ? "" : ";") + EscapeVCardText(c.Text(eField));
        bFirst = false;
    }
    return out;
}

void AddIfSet(std::string& out, const char* pszProperty, const std::string& strValue)
{
    if (!strValue.empty())
        AddLine(out, std::string(pszProperty) + ":" + EscapeVCardText(strValue));
}

void AddAddress(std::string& out, const char* pszType, const CContactValues& c, EField street, EField city,
                EField state, EField postal, EField country)
{
    for (EField eField : {street, city, state, postal, country})
        if (!c.Text(eField).empty())
        {
            // Post office box and extended address stay empty: the record has no field for them.
            AddLine(out, std::string("ADR;TYPE=") + pszType + ":;;" + Structured(c, {street, city, state, postal, country}));
            return;
        }
}

void WriteCard(std::string& out, const CContactValues& c)
{
    AddLine(out, "BEGIN:VCARD");
    AddLine(out, "VERSION:3.0");
    AddIfSet(out, "UID", c.Text(EField::EntryID));
    AddLine(out, "FN:" + EscapeVCardText(c.Text(EField::DisplayName)));
    AddLine(out, "N:" + Structured(c, {EField::LastName, EField::FirstName, EField::MiddleName, EField::Title}) + ";");
    AddIfSet(out, "ORG", c.Text(EField::CompanyName));
    AddIfSet(out, "TITLE", c.Text(EField::JobTitle));

    // An empty address between two others keeps its place, so each one comes back in its own field.
    const EField emails[] = {EField::Email1Address, EField::Email2Address, EField::Email3Address};
    int nLast = -1;
    for (int i = 0; i < 3; ++i)
        if (!c.Text(emails[i]).empty())
            nLast = i;
    for (int i = 0; i <= nLast; ++i)
        AddLine(out, std::string("EMAIL;TYPE=INTERNET") + (i == 0 ? ",PREF" : "") + ":" +
                         EscapeVCardText(c.Text(emails[i])));

    AddIfSet(out, "TEL;TYPE=HOME,VOICE", c.Text(EField::HomeTelephoneNumber));
    AddIfSet(out, "TEL;TYPE=WORK,VOICE", c.Text(EField::BusinessTelephoneNumber));
    AddIfSet(out, "TEL;TYPE=CELL,VOICE", c.Text(EField::MobileTelephoneNumber));
    AddIfSet(out, "TEL;TYPE=HOME,FAX", c.Text(EField::HomeFaxNumber));
    AddIfSet(out, "TEL;TYPE=WORK,FAX", c.Text(EField::BusinessFaxNumber));
    AddAddress(out, "HOME", c, EField::HomeAddressStreet, EField::HomeAddressCity, EField::HomeAddressState,
               EField::HomeAddressPostalCode, EField::HomeAddressCountry);
    AddAddress(out, "WORK", c, EField::BusinessAddressStreet, EField::BusinessAddressCity,
               EField::BusinessAddressState, EField::BusinessAddressPostalCode, EField::BusinessAddressCountry);
    AddIfSet(out, "URL", c.Text(EField::PersonalHomePage));
    if (c.m_nBirthdayMonth >= 1 && c.m_nBirthdayMonth <= 12 && c.m_nBirthdayDay >= 1 && c.m_nBirthdayDay <= 31)
    {
        char sz[16];
        std::snprintf(sz, sizeof sz, "BDAY:--%02d%02d", c.m_nBirthdayMonth, c.m_nBirthdayDay);
        AddLine(out, sz);
    }
    if (c.m_dLastModificationTime != 0.0)
        AddLine(out, "REV:" + FormatIsoTime(c.m_dLastModificationTime));
    if (c.m_dCreationTime != 0.0)
        AddLine(out, "X-CREATED:" + FormatIsoTime(c.m_dCreationTime));
    AddLine(out, "END:VCARD");
}

// ---- reading ---------------------------------------------------------------

struct SLine
{
    std::string strText;
    int nLine;
};

struct SProperty
{
    std::string strName;      // upper case, group removed
    std::set<std::string> types; // upper case TYPE values
    std::string strValue;     // raw, still escaped
};

class CReader
{
public:
    CReader(const std::string& strFile) : m_strFile(strFile) {}
    std::vector<SImportedContact> Read(const std::string& strText);

private:
    CClientError Error(int nLine, const std::string& strMessage) const { return FileError(m_strFile, nLine, strMessage); }
    std::vector<SLine> Unfold(const std::string& strText) const;
    SProperty Parse(const SLine& line) const;
    void Apply(const SProperty& property, int nLine);
    void ApplyTelephone(const SProperty& property);
    void ApplyAddress(const SProperty& property);
    double ParseTime(const SProperty& property, int nLine) const;
    void SetOnce(EField eField, const std::string& strValue);

    std::string m_strFile;
    std::vector<SImportedContact> m_vContacts;
    SImportedContact m_current;
    bool m_bInCard = false;
    int m_nEmails = 0;
};

std::vector<std::string> SplitUnescaped(const std::string& strValue, char chSeparator)
{
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < strValue.size(); ++i)
    {
        if (strValue[i] == '\\' && i + 1 < strValue.size())
        {
            parts.back() += strValue.substr(i, 2);
            ++i;
        }
        else if (strValue[i] == chSeparator)
            parts.emplace_back();
        else
            parts.back() += strValue[i];
    }
    return parts;
}

std::string Unescape(const std::string& strValue)
{
    std::string out;
    for (size_t i = 0; i < strValue.size(); ++i)
    {
        if (strValue[i] != '\\' || i + 1 == strValue.size())
        {
            out += strValue[i];
            continue;
        }
        const char ch = strValue[++i];
        if (ch == 'n' || ch == 'N')
            out += "\r\n"; // the address book's line break
        else if (ch == '\\' || ch == ',' || ch == ';' || ch == ':')
            out += ch;
        else
            out += std::string("\\") + ch; // not an escape: keep it as written
    }
    return out;
}

std::vector<SLine> CReader::Unfold(const std::string& strText) const
{
    std::vector<SLine> lines;
    size_t nPos = strText.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (int nLine = 1; nPos < strText.size(); ++nLine)
    {
        size_t nEnd = strText.find('\n', nPos);
        if (nEnd == std::string::npos)
            nEnd = strText.size();
        std::string strLine = strText.substr(nPos, nEnd - nPos);
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        nPos = nEnd + 1;
        if (!strLine.empty() && (strLine[0] == ' ' || strLine[0] == '\t'))
        {
            if (lines.empty())
                throw Error(nLine, "continued line with no line before it");
            lines.back().strText += strLine.substr(1);
        }
        else
            lines.push_back({strLine, nLine});
    }
    return lines;
}

SProperty CReader::Parse(const SLine& line) const
{
    // The value starts at the first ':' outside a quoted parameter value.
    size_t nColon = std::string::npos;
    bool bQuoted = false;
    for (size_t i = 0; i < line.strText.size() && nColon == std::string::npos; ++i)
    {
        if (line.strText[i] == '"')
            bQuoted = !bQuoted;
        else if (line.strText[i] == ':' && !bQuoted)
            nColon = i;
    }
    if (nColon == std::string::npos)
        throw Error(line.nLine, "malformed line (no ':' after the property name)");

    SProperty property;
    property.strValue = line.strText.substr(nColon + 1);
    std::vector<std::string> head = SplitUnescaped(line.strText.substr(0, nColon), ';');
    std::string strName = head[0];
    if (size_t nDot = strName.find('.'); nDot != std::string::npos)
        strName = strName.substr(nDot + 1); // a group prefix such as "item1."
    const bool bNameOk = !strName.empty() && std::all_of(strName.begin(), strName.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-';
    });
    if (!bNameOk)
        throw Error(line.nLine, "malformed property name '" + head[0] + "'");
    property.strName = Upper(strName);

    for (size_t i = 1; i < head.size(); ++i)
    {
        const size_t nEqual = head[i].find('=');
        const std::string strParam = Upper(Trim(head[i].substr(0, nEqual)));
        std::string strValues = nEqual == std::string::npos ? head[i] : head[i].substr(nEqual + 1);
        if (nEqual != std::string::npos && strParam != "TYPE")
            continue;
        strValues.erase(std::remove(strValues.begin(), strValues.end(), '"'), strValues.end());
        for (const std::string& strType : SplitUnescaped(strValues, ','))
            property.types.insert(Upper(Trim(strType)));
    }
    return property;
}

void CReader::SetOnce(EField eField, const std::string& strValue)
{
    if (m_current.values.Text(eField).empty())
        m_current.values.Text(eField) = strValue;
}

void CReader::ApplyTelephone(const SProperty& property)
{
    // Without WORK, HOME or CELL a number counts as a home number (voice is the default).
    const auto has = [&](const char* pszType) { return property.types.count(pszType) > 0; };
    EField eField = EField::HomeTelephoneNumber;
    if (has("FAX"))
        eField = has("WORK") ? EField::BusinessFaxNumber : EField::HomeFaxNumber;
    else if (has("CELL"))
        eField = EField::MobileTelephoneNumber;
    else if (has("WORK"))
        eField = EField::BusinessTelephoneNumber;
    SetOnce(eField, Unescape(property.strValue));
}

void CReader::ApplyAddress(const SProperty& property)
{
    std::vector<std::string> parts = SplitUnescaped(property.strValue, ';');
    parts.resize(std::max<size_t>(parts.size(), 7));
    for (std::string& strPart : parts)
        strPart = Unescape(strPart);
    // The record has one street field: a post office box or extended address goes in front of it.
    std::string strStreet;
    for (int i = 0; i < 3; ++i)
        if (!parts[i].empty())
            strStreet += (strStreet.empty() ? "" : ", ") + parts[i];

    const bool bHome = property.types.count("HOME") > 0;
    const EField fields[2][5] = {
        {EField::BusinessAddressStreet, EField::BusinessAddressCity, EField::BusinessAddressState,
         EField::BusinessAddressPostalCode, EField::BusinessAddressCountry},
        {EField::HomeAddressStreet, EField::HomeAddressCity, EField::HomeAddressState, EField::HomeAddressPostalCode,
         EField::HomeAddressCountry}};
    const EField* target = fields[bHome ? 1 : 0];
    for (int i = 0; i < 5; ++i)
        if (!m_current.values.Text(target[i]).empty())
            return; // the first address of each kind wins
    m_current.values.Text(target[0]) = strStreet;
    for (int i = 1; i < 5; ++i)
        m_current.values.Text(target[i]) = parts[static_cast<size_t>(i) + 2];
}

double CReader::ParseTime(const SProperty& property, int nLine) const
{
    std::string strValue = Trim(property.strValue);
    // The basic form 20240305T140700Z is as valid as the extended one.
    if (strValue.size() == 16 && strValue[8] == 'T')
        strValue = strValue.substr(0, 4) + "-" + strValue.substr(4, 2) + "-" + strValue.substr(6, 5) + ":" +
                   strValue.substr(11, 2) + ":" + strValue.substr(13);
    const std::optional<double> dTime = ParseIsoTime(strValue);
    if (!dTime || strValue.empty())
        throw Error(nLine, property.strName + " '" + property.strValue + "' is not a UTC time like 2024-03-05T14:07:00Z");
    return *dTime;
}

bool ParseBirthday(std::string strValue, int& nDay, int& nMonth)
{
    strValue = strValue.substr(0, strValue.find('T'));
    strValue.erase(std::remove(strValue.begin(), strValue.end(), '-'), strValue.end());
    const bool bNoYear = strValue.size() == 4;
    if ((!bNoYear && strValue.size() != 8) ||
        !std::all_of(strValue.begin(), strValue.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); }))
        return false;
    const std::string strMonthDay = bNoYear ? strValue : strValue.substr(4);
    nMonth = std::stoi(strMonthDay.substr(0, 2));
    nDay = std::stoi(strMonthDay.substr(2, 2));
    return nMonth >= 1 && nMonth <= 12 && nDay >= 1 && nDay <= 31;
}

void CReader::Apply(const SProperty& p, int nLine)
{
    CContactValues& c = m_current.values;
    const std::string& strName = p.strName;
    if (strName == "VERSION")
    {
        if (Trim(p.strValue) != "3.0")
            throw Error(nLine, "vCard version '" + Trim(p.strValue) + "' is not supported (only 3.0)");
    }
    else if (strName == "FN")
        c.Text(EField::DisplayName) = Unescape(p.strValue);
    else if (strName == "N")
    {
        std::vector<std::string> parts = SplitUnescaped(p.strValue, ';');
        parts.resize(std::max<size_t>(parts.size(), 4));
        const EField fields[] = {EField::LastName, EField::FirstName, EField::MiddleName, EField::Title};
        for (size_t i = 0; i < 4; ++i)
            c.Text(fields[i]) = Unescape(parts[i]);
    }
    else if (strName == "ORG")
        SetOnce(EField::CompanyName, Unescape(SplitUnescaped(p.strValue, ';')[0]));
    else if (strName == "TITLE")
        SetOnce(EField::JobTitle, Unescape(p.strValue));
    else if (strName == "EMAIL")
    {
        const EField emails[] = {EField::Email1Address, EField::Email2Address, EField::Email3Address};
        if (m_nEmails < 3) // the record holds three; further ones are dropped
            c.Text(emails[m_nEmails++]) = Unescape(p.strValue);
    }
    else if (strName == "TEL")
        ApplyTelephone(p);
    else if (strName == "ADR")
        ApplyAddress(p);
    else if (strName == "URL")
        SetOnce(EField::PersonalHomePage, Unescape(p.strValue));
    else if (strName == "UID")
        c.Text(EField::EntryID) = Unescape(p.strValue);
    else if (strName == "BDAY")
    {
        if (!ParseBirthday(Trim(p.strValue), c.m_nBirthdayDay, c.m_nBirthdayMonth))
            throw Error(nLine, "BDAY '" + p.strValue + "' is not a date like --0704 or 1980-07-04");
    }
    else if (strName == "REV")
        c.m_dLastModificationTime = ParseTime(p, nLine);
    else if (strName == "X-CREATED")
        c.m_dCreationTime = ParseTime(p, nLine);
}

std::vector<SImportedContact> CReader::Read(const std::string& strText)
{
    if (std::optional<int> nBad = FindInvalidUtf8(strText))
        throw Error(*nBad, "not valid UTF-8 text");
    for (const SLine& line : Unfold(strText))
    {
        if (Trim(line.strText).empty())
            continue;
        const SProperty property = Parse(line);
        if (property.strName == "BEGIN" && Upper(Trim(property.strValue)) == "VCARD")
        {
            if (m_bInCard)
                throw Error(line.nLine, "BEGIN:VCARD inside the card that starts at line " + std::to_string(m_current.nLine));
            m_current = SImportedContact();
            m_current.nLine = line.nLine;
            m_current.present.set(); // a card describes the whole contact
            m_nEmails = 0;
            m_bInCard = true;
        }
        else if (!m_bInCard)
            throw Error(line.nLine, property.strName + " outside BEGIN:VCARD ... END:VCARD");
        else if (property.strName == "END" && Upper(Trim(property.strValue)) == "VCARD")
        {
            m_vContacts.push_back(m_current);
            m_bInCard = false;
        }
        else
            Apply(property, line.nLine);
    }
    if (m_bInCard)
        throw Error(m_current.nLine, "the card that starts here has no END:VCARD");
    return m_vContacts;
}

} // namespace

std::string EscapeVCardText(const std::string& strValue)
{
    std::string out;
    for (size_t i = 0; i < strValue.size(); ++i)
    {
        const char ch = strValue[i];
        if (ch == '\\' || ch == ',' || ch == ';')
            out += std::string("\\") + ch;
        else if (ch == '\r' && i + 1 < strValue.size() && strValue[i + 1] == '\n')
            continue; // CR LF inside a value is one line break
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
    for (size_t i = 0; i < strLine.size();)
    {
        // A multi-octet character is never split across lines.
        const size_t n = std::min(Utf8SequenceLength(static_cast<unsigned char>(strLine[i])), strLine.size() - i);
        if (nOnLine + n > k_nFoldOctets)
        {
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
    for (const CContactValues& c : vContacts)
        WriteCard(out, c);
    return out;
}

std::vector<SImportedContact> ReadVCards(const std::string& strText, const std::string& strFile)
{
    return CReader(strFile).Read(strText);
}
