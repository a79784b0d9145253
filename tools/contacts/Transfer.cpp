// export and import: the whole book to and from vCard or CSV.
#include "BookIndex.h"
#include "BookLock.h"
#include "BookSession.h"
#include "ClientError.h"
#include "Commands.h"
#include "Csv.h"
#include "Io.h"
#include "Text.h"
#include "Utf8.h"
#include "VCard.h"

#include <algorithm>
#include <unordered_set>

namespace {

enum class CFormat
{
    VCard,
    Csv,
    OutlookCsv
};

bool EndsWith(const std::string& strText, const std::string& strEnd)
{
    return strText.size() >= strEnd.size() &&
           strText.compare(strText.size() - strEnd.size(), strEnd.size(), strEnd) == 0;
}

// --format wins; else the file's extension; a standard stream defaults to vCard.
CFormat ChooseFormat(const CCommandLine& line, const std::string& strPath, bool bExport)
{
    for (const auto& [strName, strValue] : line.m_vOptions) {
        const std::string strFormat = Lower(strValue);
        if (strFormat == "vcard" || strFormat == "vcf") return CFormat::VCard;
        if (strFormat == "csv") return CFormat::Csv;
        if (strFormat == "outlook-csv" && bExport) return CFormat::OutlookCsv;
        throw UsageError(line.m_strCommand + ": unknown format '" + strValue +
                         (bExport ? "' (vcard, csv or outlook-csv)" : "' (vcard or csv)"));
    }
    const std::string strLower = Lower(strPath);
    if (EndsWith(strLower, ".vcf") || EndsWith(strLower, ".vcard")) return CFormat::VCard;
    if (EndsWith(strLower, ".csv")) return CFormat::Csv;
    if (strPath == "-") return CFormat::VCard;
    throw UsageError(line.m_strCommand + ": cannot tell the format of '" + strPath +
                     "' from its name; add --format vcard or --format csv");
}

const char* FormatName(CFormat eFormat, bool bExport)
{
    return eFormat == CFormat::VCard ? (bExport ? "vCard 3.0" : "vCard")
           : eFormat == CFormat::Csv ? "CSV"
                                     : "CSV with Outlook's columns";
}

std::string Plural(size_t n, const char* pszWord, const char* pszPlural = nullptr)
{
    return std::to_string(n) + " " +
           (n == 1      ? pszWord
            : pszPlural ? pszPlural
                        : std::string(pszWord) + "s");
}

// "4-6, 9"
std::string Ranges(const std::vector<long>& vNumbers)
{
    std::string out;
    for (size_t i = 0; i < vNumbers.size();) {
        size_t j = i;
        while (j + 1 < vNumbers.size() && vNumbers[j + 1] == vNumbers[j] + 1) ++j;
        out += (out.empty() ? "" : ", ") + std::to_string(vNumbers[i]) +
               (j > i ? "-" + std::to_string(vNumbers[j]) : std::string());
        i = j + 1;
    }
    return out;
}

struct CImportPlan
{
    std::vector<CContactValues> vRecords;  // in file order
    std::vector<long> vIndexes;            // the matched contact's index, 0 for a new one
    size_t nAdded = 0;
    size_t nUpdated = 0;
    size_t nReplaced = 0;  // values with characters stored as look-alikes or '?'
    std::vector<std::string> vUpdatedIDs;
};

// A contact that matches one of the book replaces it (SetItem at its index:
// AddItem with its EntryID would search the whole book for every contact;
// fields a CSV file leaves out keep the stored values); any other is added with
// no EntryID, so that two contacts of one file never replace each other. The
// text is checked before anything is written.
CImportPlan PlanImport(const CCommandLine& line, std::vector<CImportedContact>& vImported,
                       const std::vector<CContactValues>& vBook)
{
    CImportPlan plan;
    CBookIndex index(vBook);
    plan.vRecords.reserve(vImported.size());
    plan.vIndexes.reserve(vImported.size());
    for (CImportedContact& imported : vImported) {
        const long nMatch = index.Match(imported.values);
        CContactValues record = nMatch >= 0 ? vBook[static_cast<size_t>(nMatch)] : CContactValues();
        for (int i = 0; i < CONTACT_FIELDS; ++i)
            if (imported.present.test(static_cast<size_t>(i)) && FieldAt(i) != CField::EntryID) {
                if (FieldInfo(FieldAt(i)).eKind == CFieldKind::Text)
                    record.Text(FieldAt(i)) = std::move(imported.values.Text(FieldAt(i)));
                else
                    record.Set(FieldAt(i), imported.values.Get(FieldAt(i)));
            }
        plan.nReplaced += CheckAnsiText(line, record,
                                        (nMatch >= 0 ? "contact '" : "new contact '") +
                                            QuoteInput(record.Name()) + "' (line " +
                                            std::to_string(imported.nLine) + ")");
        if (nMatch >= 0) {
            ++plan.nUpdated;
            plan.vUpdatedIDs.push_back(record.Text(CField::EntryID));
        } else
            ++plan.nAdded;
        plan.vRecords.push_back(std::move(record));
        plan.vIndexes.push_back(nMatch + 1);
    }
    return plan;
}

std::vector<CContactValues> ReadBook(CBookSession& book, CProgress& progress)
{
    const long nCount = book.Count();
    std::vector<CContactValues> vContacts;
    vContacts.reserve(static_cast<size_t>(nCount));
    for (long i = 1; i <= nCount; ++i) {
        vContacts.push_back(book.GetItem(i));
        progress.Show("reading the address book:", static_cast<size_t>(i),
                      static_cast<size_t>(nCount));
    }
    return vContacts;
}

}  // namespace

std::string DescribeNotStored(const CReadReport& report, size_t nReplaced)
{
    std::vector<std::string> v;
    const auto add = [&](size_t n, const char* pszOne, const char* pszMany) {
        if (n) v.push_back(Plural(n, pszOne, pszMany));
    };
    add(report.nExtraEmails, "e-mail address beyond the third",
        "e-mail addresses beyond the third");
    add(report.nExtraPhones, "second number of the same kind", "second numbers of the same kind");
    add(report.nPhonesNoField, "phone number with no field (pager, car, other, ...)",
        "phone numbers with no field (pager, car, other, ...)");
    add(report.nAddressesNoField, "address with no field (a second of its kind, other)",
        "addresses with no field (a second of their kind, other)");
    add(report.nExtraUrls, "further web page", "further web pages");
    add(report.nGroups, "group (the address book takes contacts only)",
        "groups (the address book takes contacts only)");
    add(nReplaced, "value with characters stored as look-alikes or '?'",
        "values with characters stored as look-alikes or '?'");
    if (!report.otherProperties.empty()) {
        size_t nOther = 0;
        std::vector<std::string> vNames;
        for (const auto& [strName, n] : report.otherProperties) {
            nOther += n;
            vNames.push_back(QuoteInput(strName) + " " + std::to_string(n));
        }
        v.push_back(Plural(nOther, "other value", "other values") + " with no field (" +
                    ListFirstTen(vNames) + ")");
    }
    std::string out;
    for (const std::string& s : v) out += (out.empty() ? "" : "; ") + s;
    return out;
}

int RunExport(const CCommandLine& line)
{
    RequireArguments(line, 0, 1, "export [--format vcard|csv|outlook-csv] [FILE|-]");
    RejectOptions(line, {"format"});
    const std::string strPath = line.m_vArguments.empty() ? "-" : line.m_vArguments[0];
    const CFormat eFormat = ChooseFormat(line, strPath, true);
    CBookSession book;
    const std::vector<CContactValues> vContacts = book.GetAll();
    WriteOutput(strPath, eFormat == CFormat::VCard
                             ? WriteVCards(vContacts)
                             : WriteCsv(vContacts, eFormat == CFormat::Csv ? CCsvColumns::Record
                                                                           : CCsvColumns::Outlook));
    if (strPath != "-")
        WriteStdout("exported " + Plural(vContacts.size(), "contact") + " to " + strPath + " (" +
                    FormatName(eFormat, true) + ")\n");
    return 0;
}

int RunImport(const CCommandLine& line)
{
    RequireArguments(line, 1, 1,
                     "import [--format vcard|csv] [--accept-replacement] [--progress] FILE|-");
    RejectOptions(line, {"format", "accept-replacement", "progress"});
    const std::string& strPath = line.m_vArguments[0];
    const CFormat eFormat = ChooseFormat(line, strPath, false);
    const std::string strName = strPath == "-" ? "standard input" : strPath;
    CProgress progress(line.HasFlag("progress"));

    // The whole file is read and checked before the first change.
    CReadReport report;
    std::vector<CImportedContact> vImported;
    {
        const std::string strText = ReadInput(strPath);
        vImported = eFormat == CFormat::VCard ? ReadVCards(strText, strName, &report)
                                              : ReadCsv(strText, strName, &report);
    }

    // Two imports that matched against the same book would both add its new contacts.
    const CBookLock lock;
    CBookSession book;
    CImportPlan plan;
    {
        const std::vector<CContactValues> vBook = ReadBook(book, progress);
        plan = PlanImport(line, vImported, vBook);
    }
    std::vector<CImportedContact>().swap(vImported);
    for (const std::string& strWarning : report.vWarnings) Warn(strWarning);

    // Nothing is written before Flush, which writes contact by contact and fails
    // naming the contacts it could not write: an interrupted import keeps what it
    // wrote, and running it again matches those contacts instead of adding them twice.
    for (size_t i = 0; i < plan.vRecords.size(); ++i) {
        if (plan.vIndexes[i] > 0)
            book.SetItem(plan.vIndexes[i], plan.vRecords[i]);
        else
            book.AddItem(plan.vRecords[i]);
        // The server holds its own copy now: give the memory back as the server takes it.
        plan.vRecords[i] = CContactValues();
        progress.Show("handing contacts to the server:", i + 1, plan.vRecords.size());
    }
    const size_t nRecords = plan.vRecords.size();
    std::vector<CContactValues>().swap(plan.vRecords);
    if (nRecords) book.Flush();

    // The server says which entries it created; other programs may add contacts meanwhile.
    std::vector<long> vNewNumbers;
    size_t nCreated = 0;
    for (const std::string& strEntryID :
         nRecords ? book.CreatedEntries() : std::vector<std::string>()) {
        if (strEntryID.empty()) continue;
        ++nCreated;
        if (const long nIndex = book.FindEntry(strEntryID)) vNewNumbers.push_back(nIndex);
    }
    if (nCreated < plan.nAdded)
        throw CClientError("the address book stored only " + std::to_string(nCreated) + " of " +
                           Plural(plan.nAdded, "new contact"));
    for (const std::string& strEntryID : plan.vUpdatedIDs)
        if (!book.FindEntry(strEntryID))
            throw CClientError("the contact with EntryID " + strEntryID + " is gone after writing");
    std::sort(vNewNumbers.begin(), vNewNumbers.end());

    progress.End();
    std::string out =
        "imported " + Plural(nRecords, "contact") + " from " + strName + " (" +
        FormatName(eFormat, false) + "): " + std::to_string(plan.nAdded) + " added" +
        (vNewNumbers.empty()
             ? std::string()
             : (vNewNumbers.size() == 1 ? " as contact " : " as contacts ") + Ranges(vNewNumbers)) +
        ", " + std::to_string(plan.nUpdated) + " updated" +
        (plan.nUpdated ? std::string(" (matched in the book)") : "") + "\n";
    const std::string strNotStored = DescribeNotStored(report, plan.nReplaced);
    if (!strNotStored.empty()) out += "not stored: " + strNotStored + "\n";
    WriteStdout(out);
    return 0;
}
