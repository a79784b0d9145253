#include "Commands.h"

#include "BookSession.h"
#include "ClientError.h"
#include "Io.h"
#include "Table.h"
#include "Text.h"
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

// A contact as the command line names it: by its number in 'contacts list',
// which moves when others add or delete contacts, or by its EntryID, which
// does not.
struct CContactRef
{
    long nIndex = 0;
    std::string strEntryID;  // set instead of nIndex
    std::string Text() const
    {
        return strEntryID.empty() ? std::to_string(nIndex) : "with EntryID " + strEntryID;
    }
};

// Hex digits that are no short number: an EntryID (a number has at most 10 digits).
CContactRef ParseContactRef(const std::string& strCommand, const std::string& strText)
{
    const bool bHex = !strText.empty() && strText.size() % 2 == 0 &&
                      strText.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
    if (bHex &&
        (strText.size() > 10 || strText.find_first_not_of("0123456789") != std::string::npos))
        return CContactRef{0, strText};
    return CContactRef{ParseIndex(strCommand, strText), {}};
}

// The contact's index in this session's book (which stays put until Flush).
long ResolveContact(CBookSession& book, const std::string& strCommand, const CContactRef& ref)
{
    if (ref.strEntryID.empty()) return ref.nIndex;
    const long nIndex = book.FindEntry(ref.strEntryID);
    if (nIndex == 0)
        throw CClientError(strCommand + ": no contact has the EntryID " + ref.strEntryID +
                           " (see contacts show N)");
    return nIndex;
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
                return EqualNoCase(strAllowed, strGiven);
            });
        if (!bAllowed)
            throw UsageError(line.m_strCommand + ": unknown option --" + strGiven +
                             " (see contacts " + line.m_strCommand + " --help)");
    }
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
    RequireArguments(line, 1, 1, "show N|ENTRYID");
    RejectOptions(line, {});
    const CContactRef ref = ParseContactRef("show", line.m_vArguments[0]);
    CBookSession book;
    const long nIndex = ResolveContact(book, "show", ref);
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
    const std::string& strEntryID = values.Text(CField::EntryID);
    const bool bReplaces = !strEntryID.empty() && book.FindEntry(strEntryID) != 0;
    if (!strEntryID.empty() && !bReplaces)
        Warn("no contact has the EntryID " + strEntryID +
             "; the new contact gets an identifier of its own");
    book.AddItem(values);
    book.Flush();

    // The server says which entry it created: other programs may add contacts meanwhile.
    std::string strStoredID = strEntryID;
    if (!bReplaces) {
        const std::vector<std::string> vCreated = book.CreatedEntries();
        strStoredID = vCreated.size() == 1 ? vCreated[0] : std::string();
    }
    const long nIndex = strStoredID.empty() ? 0 : book.FindEntry(strStoredID);
    if (!nIndex)
        throw CClientError(bReplaces
                               ? "the contact with EntryID " + strEntryID + " is gone after writing"
                               : "the address book did not store the new contact");
    const CContactValues stored = book.GetItem(nIndex);
    WarnChanged(vGiven, values, stored);
    WriteStdout(std::string(bReplaces ? "updated" : "added") + " contact " +
                std::to_string(nIndex) + ": " + NameOf(stored) + "\n");
    return 0;
}

int RunSet(const CCommandLine& line)
{
    RequireArguments(line, 1, 1, "set N|ENTRYID --Field value...");
    const CContactRef ref = ParseContactRef("set", line.m_vArguments[0]);
    RejectOptions(line, {"accept-replacement"}, true);
    CContactValues probe;
    ApplyFieldOptions(line, probe);  // bad options fail before the server is started
    CheckAnsiText(line, probe, "set: contact " + ref.Text());

    CBookSession book;
    const long nIndex = ResolveContact(book, "set", ref);
    const CContactValues before = book.GetItem(nIndex);
    CContactValues values = before;
    const std::vector<CField> vGiven = ApplyFieldOptions(line, values);
    WarnUnstored(vGiven, std::nullopt);
    book.SetItem(nIndex, values);
    book.Flush();

    const long nNewIndex = book.FindEntry(before.Text(CField::EntryID));
    if (!nNewIndex)
        throw CClientError("contact " + ref.Text() +
                           " is gone from the address book after writing");
    const CContactValues stored = book.GetItem(nNewIndex);
    WarnChanged(vGiven, values, stored);
    WriteStdout("updated contact " + std::to_string(nNewIndex) + ": " + NameOf(stored) + " (" +
                FieldNames(vGiven) + ")\n");
    return 0;
}

int RunDelete(const CCommandLine& line)
{
    RequireArguments(line, 1, 1, "delete N|ENTRYID");
    RejectOptions(line, {});
    const CContactRef ref = ParseContactRef("delete", line.m_vArguments[0]);
    CBookSession book;
    const long nIndex = ResolveContact(book, "delete", ref);
    const CContactValues c = book.GetItem(nIndex);
    book.DeleteItem(nIndex);
    book.Flush();
    if (book.FindEntry(c.Text(CField::EntryID)))
        throw CClientError("the address book still holds contact " + ref.Text() + " after writing");
    WriteStdout("deleted contact " + std::to_string(nIndex) + ": " + NameOf(c) + "\n");
    return 0;
}
