#include "Commands.h"

#include "BookSession.h"
#include "ClientError.h"
#include "Io.h"
#include "Table.h"
#include "Utf8.h"

#include <algorithm>

namespace {

// A day or month that no date has is refused before anything is written; whether
// the two make a date (31 February) the server says when it writes.
void CheckBirthdayPart(const CCommandLine& line, CField eField, const CContactValues& values)
{
    if (eField != CField::BirthdayDay && eField != CField::BirthdayMonth) return;
    const bool bDay = eField == CField::BirthdayDay;
    const int nValue = bDay ? values.m_nBirthdayDay : values.m_nBirthdayMonth;
    const int nLimit = bDay ? 31 : 12;
    if (nValue < 0 || nValue > nLimit)
        throw UsageError(line.m_strCommand + ": --" + FieldInfo(eField).pszName + ": " +
                         std::to_string(nValue) + " is not a " + (bDay ? "day" : "month") +
                         " (1 to " + std::to_string(nLimit) + ", 0 for none)");
}

// Field options become values; a field given twice or unknown is a usage error.
std::vector<CField> ApplyFieldOptions(const CCommandLine& line, CContactValues& values)
{
    std::vector<CField> vGiven;
    for (const auto& [strName, strValue] : line.m_vOptions) {
        const std::optional<CField> eField = FindField(strName);
        if (!eField)
            throw UsageError(line.m_strCommand + ": unknown field --" + strName + " (contacts " +
                             line.m_strCommand + " --help lists the fields)");
        if (std::find(vGiven.begin(), vGiven.end(), *eField) != vGiven.end())
            throw UsageError(line.m_strCommand + ": --" + strName + " is given twice");
        try {
            values.Set(*eField, strValue);
        } catch (const std::invalid_argument& e) {
            throw UsageError(line.m_strCommand + ": --" + e.what());
        }
        CheckBirthdayPart(line, *eField, values);
        vGiven.push_back(*eField);
    }
    if (vGiven.empty())
        throw UsageError(line.m_strCommand + ": give at least one field, such as --FirstName Ann");
    return vGiven;
}

// The address book keeps its own value for these; say so before it surprises anyone.
void WarnUnstored(const std::vector<CField>& vGiven, std::optional<CField> eKey)
{
    for (CField eField : vGiven)
        if (!FieldInfo(eField).bWrittenBack && eField != eKey)
            Warn(std::string("the address book does not store ") + FieldInfo(eField).pszName +
                 "; its value is dropped when the change is written");
}

// After Flush: a requested value the address book did not keep is worth a line.
void WarnChanged(const std::vector<CField>& vGiven, const CContactValues& wanted,
                 const CContactValues& stored)
{
    for (CField eField : vGiven)
        if (FieldInfo(eField).bWrittenBack && wanted.Get(eField) != stored.Get(eField))
            Warn(std::string("the address book kept ") + FieldInfo(eField).pszName + " as \"" +
                 stored.Get(eField) + "\", not \"" + wanted.Get(eField) + "\"");
}

std::string FieldNames(const std::vector<CField>& vFields)
{
    std::string out;
    for (CField eField : vFields)
        out += (out.empty() ? "" : ", ") + std::string(FieldInfo(eField).pszName);
    return out;
}

std::string NameOf(const CContactValues& c)
{
    const std::string strName = c.Name();
    return strName.empty() ? "(no name)" : strName;
}

// A line break inside a value would start a new field line: indent it instead.
std::string Indented(const std::string& strValue, size_t nIndent)
{
    std::string out;
    for (size_t i = 0; i < strValue.size(); ++i) {
        if (strValue[i] == '\r' && i + 1 < strValue.size() && strValue[i + 1] == '\n') continue;
        out += strValue[i];
        if (strValue[i] == '\n' || strValue[i] == '\r') {
            out.back() = '\n';
            out += std::string(nIndent, ' ');
        }
    }
    return out;
}

std::string APhone(const CContactValues& c)
{
    for (CField eField : {CField::BusinessTelephoneNumber, CField::MobileTelephoneNumber,
                          CField::HomeTelephoneNumber})
        if (!c.Text(eField).empty()) return c.Text(eField);
    return std::string();
}

}  // namespace

void Warn(const std::string& strMessage)
{
    WriteStderr("warning: " + strMessage + "\n");
}

size_t CheckAnsiText(const CCommandLine& line, const CContactValues& values,
                     const std::string& strContact)
{
    size_t nReplaced = 0;
    for (int i = 0; i < CONTACT_TEXT_FIELDS; ++i) {
        const CField eField = FieldAt(i);
        if (!FieldInfo(eField).bWrittenBack) continue;
        const std::optional<char32_t> ch = FirstCharOutsideAnsi(values.Text(eField));
        if (!ch) continue;
        ++nReplaced;
        if (!line.HasFlag("accept-replacement"))
            throw CClientError(
                strContact + ": " + FieldInfo(eField).pszName + " holds " + DescribeChar(*ch) +
                ", which the address book cannot store in this system's code page (" +
                std::to_string(GetACP()) +
                "); nothing was changed (--accept-replacement stores it as '" +
                AnsiStoredForm(CharToUtf8(*ch)) + "')");
    }
    return nReplaced;
}

void RequireArguments(const CCommandLine& line, size_t nMin, size_t nMax, const char* pszUsage)
{
    if (line.m_vArguments.size() < nMin || line.m_vArguments.size() > nMax)
        throw UsageError(line.m_strCommand + ": usage: contacts " + pszUsage);
}

void RejectOptions(const CCommandLine& line, const std::vector<std::string>& vAllowed,
                   bool bFieldOptions)
{
    std::vector<std::string> vGiven = line.m_vFlags;
    if (!bFieldOptions)
        for (const auto& option : line.m_vOptions) vGiven.push_back(option.first);
    for (const std::string& strGiven : vGiven) {
        const bool bAllowed =
            std::any_of(vAllowed.begin(), vAllowed.end(), [&](const std::string& strAllowed) {
                return _stricmp(strAllowed.c_str(), strGiven.c_str()) == 0;
            });
        if (!bAllowed)
            throw UsageError(line.m_strCommand + ": unknown option --" + strGiven +
                             " (see contacts " + line.m_strCommand + " --help)");
    }
}

long FindByEntryID(const std::vector<CContactValues>& vContacts, const std::string& strEntryID)
{
    // The server matches case-sensitively too.
    for (size_t i = 0; i < vContacts.size() && !strEntryID.empty(); ++i)
        if (vContacts[i].Text(CField::EntryID) == strEntryID) return static_cast<long>(i + 1);
    return 0;
}

int RunList(const CCommandLine& line)
{
    RequireArguments(line, 0, 0, "list");
    RejectOptions(line, {});
    CBookSession book;
    const std::vector<CContactValues> vContacts = book.GetAll();
    if (vContacts.empty()) {
        WriteStdout("The address book has no contacts.\n");
        return 0;
    }
    std::vector<std::vector<std::string>> vRows;
    for (size_t i = 0; i < vContacts.size(); ++i) {
        const CContactValues& c = vContacts[i];
        vRows.push_back(
            {std::to_string(i + 1), c.Name(), c.Text(CField::Email1Address), APhone(c)});
    }
    WriteStdout(FormatTable({{"#", 6, true}, {"Name", 30}, {"E-mail", 32}, {"Phone", 20}}, vRows,
                            ConsoleWidth()));
    return 0;
}

int RunShow(const CCommandLine& line)
{
    RequireArguments(line, 1, 1, "show N");
    RejectOptions(line, {});
    const long nIndex = ParseIndex("show", line.m_vArguments[0]);
    CBookSession book;
    const CContactValues c = book.GetItem(nIndex);
    size_t nWidth = 0;
    for (int i = 0; i < CONTACT_FIELDS; ++i)
        nWidth = std::max(nWidth, std::string(FieldInfo(FieldAt(i)).pszName).size() + 2);
    std::string out =
        "Contact " + std::to_string(nIndex) + " of " + std::to_string(book.Count()) + "\n";
    for (int i = 0; i < CONTACT_FIELDS; ++i) {
        const CField eField = FieldAt(i);
        if (eField == CField::BirthdayMonth) continue;  // shown with the day
        const std::string strName =
            eField == CField::BirthdayDay ? "Birthday" : FieldInfo(eField).pszName;
        const std::string strValue = eField == CField::BirthdayDay
                                         ? FormatBirthday(c.m_nBirthdayDay, c.m_nBirthdayMonth)
                                         : c.Get(eField);
        out +=
            strName + std::string(nWidth - strName.size(), ' ') + Indented(strValue, nWidth) + "\n";
    }
    WriteStdout(out);
    return 0;
}

int RunAdd(const CCommandLine& line)
{
    RequireArguments(line, 0, 0, "add --Field value...");
    RejectOptions(line, {"accept-replacement"}, true);
    CContactValues values;
    const std::vector<CField> vGiven = ApplyFieldOptions(line, values);
    CheckAnsiText(line, values, "add: contact '" + NameOf(values) + "'");
    // A known EntryID makes AddItem replace that contact: it is a key here, not a value.
    WarnUnstored(vGiven, CField::EntryID);

    CBookSession book;
    const std::vector<CContactValues> vBefore = book.GetAll();
    const std::string& strEntryID = values.Text(CField::EntryID);
    const bool bReplaces = FindByEntryID(vBefore, strEntryID) != 0;
    if (!strEntryID.empty() && !bReplaces)
        Warn("no contact has the EntryID " + strEntryID +
             "; the new contact gets an identifier of its own");
    book.AddItem(values);
    book.Flush();

    const std::vector<CContactValues> vAfter = book.GetAll();
    long nIndex = 0;
    if (bReplaces)
        nIndex = FindByEntryID(vAfter, strEntryID);
    else
        for (size_t i = 0; i < vAfter.size() && !nIndex; ++i)
            if (!FindByEntryID(vBefore, vAfter[i].Text(CField::EntryID)))
                nIndex = static_cast<long>(i + 1);
    if (!nIndex)
        throw CClientError(bReplaces
                               ? "the contact with EntryID " + strEntryID + " is gone after writing"
                               : "the address book did not store the new contact");
    const CContactValues& stored = vAfter[static_cast<size_t>(nIndex - 1)];
    WarnChanged(vGiven, values, stored);
    WriteStdout(std::string(bReplaces ? "updated" : "added") + " contact " +
                std::to_string(nIndex) + ": " + NameOf(stored) + "\n");
    return 0;
}

int RunSet(const CCommandLine& line)
{
    RequireArguments(line, 1, 1, "set N --Field value...");
    const long nIndex = ParseIndex("set", line.m_vArguments[0]);
    RejectOptions(line, {"accept-replacement"}, true);
    CContactValues probe;
    ApplyFieldOptions(line, probe);  // bad options fail before the server is started
    CheckAnsiText(line, probe, "set: contact " + std::to_string(nIndex));

    CBookSession book;
    const CContactValues before = book.GetItem(nIndex);
    CContactValues values = before;
    const std::vector<CField> vGiven = ApplyFieldOptions(line, values);
    WarnUnstored(vGiven, std::nullopt);
    book.SetItem(nIndex, values);
    book.Flush();

    const std::vector<CContactValues> vAfter = book.GetAll();
    const long nNewIndex = FindByEntryID(vAfter, before.Text(CField::EntryID));
    if (!nNewIndex)
        throw CClientError("contact " + std::to_string(nIndex) +
                           " is gone from the address book after writing");
    const CContactValues& stored = vAfter[static_cast<size_t>(nNewIndex - 1)];
    WarnChanged(vGiven, values, stored);
    WriteStdout("updated contact " + std::to_string(nNewIndex) + ": " + NameOf(stored) + " (" +
                FieldNames(vGiven) + ")\n");
    return 0;
}

int RunDelete(const CCommandLine& line)
{
    RequireArguments(line, 1, 1, "delete N");
    RejectOptions(line, {});
    const long nIndex = ParseIndex("delete", line.m_vArguments[0]);
    CBookSession book;
    const CContactValues c = book.GetItem(nIndex);
    book.DeleteItem(nIndex);
    book.Flush();
    if (FindByEntryID(book.GetAll(), c.Text(CField::EntryID)))
        throw CClientError("the address book still holds contact " + std::to_string(nIndex) +
                           " after writing");
    WriteStdout("deleted contact " + std::to_string(nIndex) + ": " + NameOf(c) + "\n");
    return 0;
}
