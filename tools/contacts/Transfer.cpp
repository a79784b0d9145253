// export and import: the whole book to and from vCard or CSV.
#include "BookSession.h"
#include "ClientError.h"
#include "Commands.h"
#include "Csv.h"
#include "Io.h"
#include "VCard.h"

#include <algorithm>
#include <cctype>

namespace {

enum class EFormat { VCard, Csv };

std::string Lower(std::string strText)
{
    for (char& ch : strText)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return strText;
}

bool EndsWith(const std::string& strText, const std::string& strEnd)
{
    return strText.size() >= strEnd.size() && strText.compare(strText.size() - strEnd.size(), strEnd.size(), strEnd) == 0;
}

// --format wins; else the file's extension; a standard stream defaults to vCard.
EFormat ChooseFormat(const CCommandLine& line, const std::string& strPath)
{
    for (const auto& [strName, strValue] : line.m_vOptions)
    {
        const std::string strFormat = Lower(strValue);
        if (strFormat == "vcard" || strFormat == "vcf")
            return EFormat::VCard;
        if (strFormat == "csv")
            return EFormat::Csv;
        throw UsageError(line.m_strCommand + ": unknown format '" + strValue + "' (vcard or csv)");
    }
    const std::string strLower = Lower(strPath);
    if (EndsWith(strLower, ".vcf") || EndsWith(strLower, ".vcard"))
        return EFormat::VCard;
    if (EndsWith(strLower, ".csv"))
        return EFormat::Csv;
    if (strPath == "-")
        return EFormat::VCard;
    throw UsageError(line.m_strCommand + ": cannot tell the format of '" + strPath +
                     "' from its name; add --format vcard or --format csv");
}

const char* FormatName(EFormat eFormat)
{
    return eFormat == EFormat::VCard ? "vCard 3.0" : "CSV";
}

std::string Plural(size_t n, const char* pszWord)
{
    return std::to_string(n) + " " + pszWord + (n == 1 ? "" : "s");
}

struct SImportPlan
{
    std::vector<CContactValues> vRecords; // what AddItem receives, in file order
    size_t nAdded = 0;
    size_t nUpdated = 0;
    std::vector<std::string> vUpdatedIDs;
};

// AddItem replaces the contact with the same EntryID, else appends: follow the
// same rule over the book as it will be, so that later records in the file see
// the ones before them. Fields a CSV file leaves out keep the stored values.
SImportPlan PlanImport(const std::vector<SImportedContact>& vImported, std::vector<CContactValues> vBook)
{
    SImportPlan plan;
    const size_t nStored = vBook.size();
    for (const SImportedContact& imported : vImported)
    {
        const long nMatch = FindByEntryID(vBook, imported.values.Text(EField::EntryID));
        CContactValues record = nMatch ? vBook[static_cast<size_t>(nMatch - 1)] : CContactValues();
        for (int i = 0; i < k_nFields; ++i)
            if (imported.present.test(static_cast<size_t>(i)))
                record.Set(FieldAt(i), imported.values.Get(FieldAt(i)));
        if (!nMatch)
        {
            vBook.push_back(record);
            ++plan.nAdded;
        }
        else
        {
            vBook[static_cast<size_t>(nMatch - 1)] = record;
            if (static_cast<size_t>(nMatch) <= nStored)
            {
                ++plan.nUpdated;
                plan.vUpdatedIDs.push_back(record.Text(EField::EntryID));
            }
        }
        plan.vRecords.push_back(record);
    }
    return plan;
}

} // namespace

int RunExport(const CCommandLine& line)
{
    RequireArguments(line, 0, 1, "export [--format vcard|csv] [FILE|-]");
    RejectOptions(line, {"format"});
    const std::string strPath = line.m_vArguments.empty() ? "-" : line.m_vArguments[0];
    const EFormat eFormat = ChooseFormat(line, strPath);
    CBookSession book;
    const std::vector<CContactValues> vContacts = book.GetAll();
    WriteOutput(strPath, eFormat == EFormat::VCard ? WriteVCards(vContacts) : WriteCsv(vContacts));
    if (strPath != "-")
        WriteStdout("exported " + Plural(vContacts.size(), "contact") + " to " + strPath + " (" +
                    FormatName(eFormat) + ")\n");
    return 0;
}

int RunImport(const CCommandLine& line)
{
    RequireArguments(line, 1, 1, "import [--format vcard|csv] FILE|-");
    RejectOptions(line, {"format"});
    const std::string& strPath = line.m_vArguments[0];
    const EFormat eFormat = ChooseFormat(line, strPath);
    const std::string strName = strPath == "-" ? "standard input" : strPath;

    // The whole file is read and checked before the first change.
    const std::string strText = ReadInput(strPath);
    const std::vector<SImportedContact> vImported =
        eFormat == EFormat::VCard ? ReadVCards(strText, strName) : ReadCsv(strText, strName);

    CBookSession book;
    const SImportPlan plan = PlanImport(vImported, book.GetAll());
    const long nBefore = book.Count();
    for (const CContactValues& record : plan.vRecords)
        book.AddItem(record);
    if (!plan.vRecords.empty())
        book.Flush();

    // Flush reports no failure of a single entry: count what arrived.
    const std::vector<CContactValues> vAfter = book.GetAll();
    const size_t nArrived = vAfter.size() - std::min(vAfter.size(), static_cast<size_t>(nBefore));
    if (nArrived < plan.nAdded)
        throw CClientError("the address book stored only " + std::to_string(nArrived) + " of " +
                           Plural(plan.nAdded, "new contact"));
    for (const std::string& strEntryID : plan.vUpdatedIDs)
        if (!FindByEntryID(vAfter, strEntryID))
            throw CClientError("the contact with EntryID " + strEntryID + " is gone after writing");
    WriteStdout("imported " + Plural(vImported.size(), "contact") + " from " + strName + " (" + FormatName(eFormat) +
                "): " + std::to_string(plan.nAdded) + " added, " + std::to_string(plan.nUpdated) + " updated\n");
    return 0;
}
