#include "CardMerge.h"

#include "Text.h"
#include "Utf8.h"
#include "VCard.h"
#include "support/HexDigits.h"

#include <algorithm>
#include <map>

namespace {

// One logical line of the card: where its physical lines start and end in the text.
struct CCardLine
{
    int nLine = 0;      // first physical line, 1-based, as the reader counts them
    size_t nBegin = 0;  // offset of its first byte
    size_t nEnd = 0;    // offset past its last line end
    std::string strLogical;
};

// The same line ends, continuations and soft line breaks as the reader, so that
// its line numbers name these lines.
std::vector<CCardLine> SplitLines(const std::string& strText)
{
    std::vector<CCardLine> vLines;
    size_t nPos = strText.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    bool bQuotedPrintable = false;
    for (int nLine = 1; nPos < strText.size(); ++nLine) {
        const size_t nStart = nPos;
        size_t nEnd = strText.find_first_of("\r\n", nPos);
        if (nEnd == std::string::npos) nEnd = strText.size();
        const std::string strLine = strText.substr(nPos, nEnd - nPos);
        nPos = nEnd + LineEndLength(strText, nEnd);

        CCardLine* lpLast = vLines.empty() ? nullptr : &vLines.back();
        if (lpLast && bQuotedPrintable && !lpLast->strLogical.empty() &&
            lpLast->strLogical.back() == '=') {
            lpLast->strLogical.pop_back();
            lpLast->strLogical += strLine;
            lpLast->nEnd = nPos;
        } else if (lpLast && !strLine.empty() && (strLine[0] == ' ' || strLine[0] == '\t')) {
            lpLast->strLogical += strLine.substr(1);
            lpLast->nEnd = nPos;
        } else if (!strLine.empty()) {
            vLines.push_back({nLine, nStart, nPos, strLine});
            bQuotedPrintable = IsQuotedPrintable(strLine);
        } else if (lpLast)
            lpLast->nEnd = nPos;  // an empty line goes with the one before
    }
    return vLines;
}

std::string Join(const std::vector<std::string>& vParts, char chSeparator)
{
    std::string out;
    for (size_t i = 0; i < vParts.size(); ++i)
        out += (i ? std::string(1, chSeparator) : "") + vParts[i];
    return out;
}

// A rewritten line is plain UTF-8 text: its ENCODING, CHARSET and VALUE=uri go,
// and the values it keeps are decoded as the reader decodes them.
struct CHead
{
    std::string strHead;  // name and the parameters kept
    bool bQuotedPrintable = false;
    unsigned nCodePage = 0;
};

CHead PlainHead(const std::string& strHead)
{
    CHead head;
    std::vector<std::string> vParams = SplitUnescaped(strHead, ';');
    head.strHead = vParams[0];
    for (size_t i = 1; i < vParams.size(); ++i) {
        const std::string strParam = Upper(vParams[i]);
        if (strParam == "QUOTED-PRINTABLE" || strParam == "ENCODING=QUOTED-PRINTABLE")
            head.bQuotedPrintable = true;
        else if (strParam.compare(0, 8, "CHARSET=") == 0)
            head.nCodePage = CharsetCodePage(strParam.substr(8));
        else if (strParam != "VALUE=URI" && strParam.compare(0, 9, "ENCODING=") != 0)
            head.strHead += ";" + vParams[i];
    }
    return head;
}

std::string DecodeValue(const CHead& head, const std::string& strValue)
{
    std::string out;
    if (head.bQuotedPrintable)
        for (size_t i = 0; i < strValue.size(); ++i) {
            const int hi =
                strValue[i] == '=' && i + 2 < strValue.size() ? HexDigitValue(strValue[i + 1]) : -1;
            const int lo = hi >= 0 ? HexDigitValue(strValue[i + 2]) : -1;
            if (lo < 0)
                out += strValue[i];
            else {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
            }
        }
    else
        out = strValue;
    if (head.nCodePage && head.nCodePage != 65001) return CodePageToUtf8(out, head.nCodePage);
    if (FindInvalidUtf8(out)) return CodePageToUtf8(out, 1252);
    return out;
}

// Where a field sits in its property: the component, -1 for the whole value.
struct CPlace
{
    const char* pszProperty;
    int nComponent;
};

CPlace PlaceOf(CField eField)
{
    switch (eField) {
    case CField::LastName:
        return {"N", 0};
    case CField::FirstName:
        return {"N", 1};
    case CField::MiddleName:
        return {"N", 2};
    case CField::Title:
        return {"N", 3};
    case CField::DisplayName:
        return {"FN", -1};
    case CField::CompanyName:
        return {"ORG", 0};
    case CField::JobTitle:
        return {"TITLE", -1};
    case CField::Email1Address:
    case CField::Email2Address:
    case CField::Email3Address:
        return {"EMAIL", -1};
    case CField::HomeTelephoneNumber:
    case CField::BusinessTelephoneNumber:
    case CField::MobileTelephoneNumber:
    case CField::HomeFaxNumber:
    case CField::BusinessFaxNumber:
        return {"TEL", -1};
    case CField::HomeAddressStreet:
    case CField::BusinessAddressStreet:
        return {"ADR", 2};
    case CField::HomeAddressCity:
    case CField::BusinessAddressCity:
        return {"ADR", 3};
    case CField::HomeAddressState:
    case CField::BusinessAddressState:
        return {"ADR", 4};
    case CField::HomeAddressPostalCode:
    case CField::BusinessAddressPostalCode:
        return {"ADR", 5};
    case CField::HomeAddressCountry:
    case CField::BusinessAddressCountry:
        return {"ADR", 6};
    case CField::PersonalHomePage:
        return {"URL", -1};
    default:
        return {nullptr, -1};
    }
}

std::string PropertyName(const std::string& strLogical)
{
    std::string strName = strLogical.substr(0, strLogical.find_first_of(";:"));
    if (const size_t nDot = strName.find('.'); nDot != std::string::npos)
        strName = strName.substr(nDot + 1);
    return Upper(strName);
}

// The line with the record's values in the given fields; "" when nothing is left of it.
std::string RewriteLine(const std::string& strLogical, const CContactValues& record,
                        const std::vector<CField>& vFields)
{
    const size_t nColon = FindValueColon(strLogical);
    const CHead head = PlainHead(strLogical.substr(0, nColon));
    const std::string strValue = DecodeValue(head, strLogical.substr(nColon + 1));
    const int nComponent = PlaceOf(vFields[0]).nComponent;
    if (nComponent < 0) {
        const std::string& strNew = record.Text(vFields[0]);
        return strNew.empty() && vFields[0] != CField::DisplayName
                   ? std::string()
                   : head.strHead + ":" + EscapeVCardText(strNew);
    }
    std::vector<std::string> vParts = SplitUnescaped(strValue, ';');
    const std::string strName = PropertyName(strLogical);
    vParts.resize(std::max<size_t>(vParts.size(), strName == "ADR" ? 7 : strName == "N" ? 4 : 1));
    for (CField eField : vFields) {
        const size_t n = static_cast<size_t>(PlaceOf(eField).nComponent);
        vParts[n] = EscapeVCardText(record.Text(eField));
        // The record's street holds the post office box and extended address too.
        if (strName == "ADR" && n == 2) vParts[0] = vParts[1] = std::string();
    }
    const bool bEmpty =
        std::all_of(vParts.begin(), vParts.end(), [](const std::string& s) { return s.empty(); });
    if (bEmpty && strName != "N") return std::string();
    return head.strHead + ":" + Join(vParts, ';') +
           (strName == "N" && vParts.size() == 4 ? ";" : "");
}

// New lines, as export writes them, for values that no line of the card gave.
std::vector<std::string> AddedLines(const CContactValues& record,
                                    const std::vector<CField>& vFields)
{
    std::vector<std::string> vLines;
    const auto has = [&](CField e) {
        return std::find(vFields.begin(), vFields.end(), e) != vFields.end();
    };
    const auto text = [&](CField e) { return EscapeVCardText(record.Text(e)); };
    if (has(CField::LastName) || has(CField::FirstName) || has(CField::MiddleName) ||
        has(CField::Title))
        vLines.push_back("N:" + text(CField::LastName) + ";" + text(CField::FirstName) + ";" +
                         text(CField::MiddleName) + ";" + text(CField::Title) + ";");
    const struct
    {
        CField eField;
        const char* pszHead;
    } singles[] = {{CField::DisplayName, "FN"},
                   {CField::CompanyName, "ORG"},
                   {CField::JobTitle, "TITLE"},
                   {CField::Email1Address, "EMAIL;TYPE=INTERNET"},
                   {CField::Email2Address, "EMAIL;TYPE=INTERNET"},
                   {CField::Email3Address, "EMAIL;TYPE=INTERNET"},
                   {CField::HomeTelephoneNumber, "TEL;TYPE=HOME,VOICE"},
                   {CField::BusinessTelephoneNumber, "TEL;TYPE=WORK,VOICE"},
                   {CField::MobileTelephoneNumber, "TEL;TYPE=CELL,VOICE"},
                   {CField::HomeFaxNumber, "TEL;TYPE=HOME,FAX"},
                   {CField::BusinessFaxNumber, "TEL;TYPE=WORK,FAX"},
                   {CField::PersonalHomePage, "URL"}};
    for (const auto& single : singles)
        if (has(single.eField) && !record.Text(single.eField).empty())
            vLines.push_back(std::string(single.pszHead) + ":" + text(single.eField));
    const struct
    {
        const char* pszType;
        const CAddressFields& fields;
    } addresses[] = {{"HOME", g_HomeAddressFields}, {"WORK", g_BusinessAddressFields}};
    for (const auto& address : addresses) {
        const bool bAny = std::any_of(address.fields.begin(), address.fields.end(),
                                      [&](CField e) { return has(e) && !record.Text(e).empty(); });
        if (!bAny) continue;
        std::string strLine = std::string("ADR;TYPE=") + address.pszType + ":;";
        for (CField eField : address.fields) strLine += ";" + text(eField);
        vLines.push_back(strLine);
    }
    return vLines;
}

std::string LineEnd(const std::string& strCard)
{
    const size_t n = strCard.find_first_of("\r\n");
    if (n == std::string::npos || strCard.compare(n, 2, "\r\n") == 0) return "\r\n";
    return std::string(1, strCard[n]);
}

}  // namespace

std::optional<CImportedContact> ReadCard(const std::string& strCard, const std::string& strName,
                                         CReadReport* pReport)
{
    std::vector<CImportedContact> vContacts = ReadVCards(strCard, strName, pReport);
    if (vContacts.size() > 1)
        throw CClientError(strName + ": holds " + std::to_string(vContacts.size()) +
                           " cards; a card file holds one");
    if (vContacts.empty()) return std::nullopt;
    return std::move(vContacts[0]);
}

std::string MergeCard(const std::string& strCardBytes, const CContactValues& record,
                      const std::bitset<CONTACT_FIELDS>& fields)
{
    // A UTF-16 card is rewritten as UTF-8, the form every card written here has.
    const CFileText text = DecodeFileText(strCardBytes, false);
    const std::string& strCard = text.bUtf16 ? text.strText : strCardBytes;
    const std::optional<CImportedContact> card = ReadCard(strCard, "card");
    if (!card) throw CClientError("the card is a group card, not a contact");
    const std::vector<CCardLine> vLines = SplitLines(strCard);

    // The fields to change, by the line that gave them; the others get new lines.
    std::map<int, std::vector<CField>> edits;
    std::vector<CField> vAdded;
    for (int i = 0; i < CONTACT_TEXT_FIELDS; ++i) {
        const CField eField = FieldAt(i);
        const CPlace place = PlaceOf(eField);
        if (!fields.test(static_cast<size_t>(i)) || !place.pszProperty ||
            record.Text(eField) == card->values.Text(eField))
            continue;
        const int nSource = card->sourceLines[static_cast<size_t>(i)];
        const auto line = std::find_if(vLines.begin(), vLines.end(),
                                       [&](const CCardLine& l) { return l.nLine == nSource; });
        if (nSource && line != vLines.end() && PropertyName(line->strLogical) == place.pszProperty)
            edits[nSource].push_back(eField);
        else
            vAdded.push_back(eField);
    }

    const std::string strEnd = LineEnd(strCard);
    size_t nEndCard = strCard.size();
    for (const CCardLine& line : vLines)
        if (Upper(line.strLogical).compare(0, 9, "END:VCARD") == 0) nEndCard = line.nBegin;
    std::string out;
    size_t nPos = 0;
    for (const CCardLine& line : vLines) {
        const auto edit = edits.find(line.nLine);
        if (edit == edits.end()) continue;
        out.append(strCard, nPos, line.nBegin - nPos);
        const std::string strNew = RewriteLine(line.strLogical, record, edit->second);
        if (!strNew.empty()) out += FoldVCardLine(strNew) + strEnd;
        nPos = line.nEnd;
    }
    out.append(strCard, nPos, nEndCard - nPos);
    for (const std::string& strLine : AddedLines(record, vAdded))
        out += FoldVCardLine(strLine) + strEnd;
    out.append(strCard, nEndCard, std::string::npos);

    // The card must read back as the contact: the given fields as the record
    // has them, the rest as before.
    const std::optional<CImportedContact> merged = ReadCard(out, "card");
    for (int i = 0; merged && i < CONTACT_TEXT_FIELDS; ++i) {
        const CField eField = FieldAt(i);
        const bool bWritten = fields.test(static_cast<size_t>(i)) && PlaceOf(eField).pszProperty;
        const std::string& strWanted = bWritten ? record.Text(eField) : card->values.Text(eField);
        if (merged->values.Text(eField) != strWanted)
            throw CClientError(std::string("the card cannot be rewritten so that its ") +
                               FieldInfo(eField).pszName + " reads back as the contact's");
    }
    return out;
}
