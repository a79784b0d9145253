// Prints what the scripting component costs in Wine's VBScript (cscript),
// for address books of 10,000 and 50,000 contacts, beside the engine's own
// floor (the same number of Scripting.Dictionary property reads, in the same
// run) and the same work through the server's early-binding interface from
// C++, and checks the figures against their targets. Figures, not a test.
//
//   script_bench              both sizes
//   script_bench N...         the given sizes
#include "BenchBook.h"
#include "interface/RecordOwner.h"
#include "StandInBook.h"
#include "child_process.h"
#include "support/com_ptr.h"
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// 100 EntryIDs spread over the book, looked up 200 times over.
constexpr int ENTRYID_LOOKUPS = 20000;

int RunsFor(int n)
{
    return n >= 50000 ? 3 : 5;
}

// ---------------------------------------------------------------- C++

struct CEarly
{
    double dGetAll = 0, dEntryID = 0, dFind = 0, dAdd1000 = 0;
};

// Upper case by the Unicode tables, as the component's Find folds.
void Fold(BSTR bstr, std::wstring& str)
{
    str.assign(bstr ? bstr : L"", SysStringLen(bstr));
    if (!str.empty())
        LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, str.data(), static_cast<int>(str.size()),
                     str.data(), static_cast<int>(str.size()));
}

CEarly MeasureEarly(int n)
{
    com_ptr<IVORN_ZOZuz> book;
    if (FAILED(CoCreateInstance(CLSID_DOZA_ZOZuz, nullptr, CLSCTX_INPROC_SERVER, IID_IVORN_ZOZuz,
                                book.put_as<void>())))
        throw std::runtime_error("the server cannot be created");
    com_ptr<IVORN_ZOZuz2> book2;
    if (FAILED(book->QueryInterface(IID_IVORN_ZOZuz2, book2.put_as<void>())))
        throw std::runtime_error("the server has no IVORN_ZOZuz2");
    std::vector<double> vGet, vEntryID, vFind, vAdd;
    std::vector<BSTR> vIDs;
    for (int i = 0; i < 100; ++i) {
        CContactRecord record;
        book->GetItem(1 + i * (n / 100), record.put());
        vIDs.push_back(SysAllocString(record.get().EntryID));
    }
    std::wstring strWanted = L"PERSON " + std::to_wstring(100000 + n / 2) + L" EXAMPLE", str;
    for (int r = 0; r < RunsFor(n); ++r) {
        CContactRecord record;
        double t0 = Now();
        LONG nCount = 0;
        book->Count(&nCount);
        for (LONG i = 1; i <= nCount; ++i) {
            book->GetItem(i, record.put());
        }
        vGet.push_back(Now() - t0);

        t0 = Now();
        for (int j = 0; j < ENTRYID_LOOKUPS / 100; ++j) {
            for (BSTR bstrID : vIDs) {
                LONG nIndex = 0;
                book2->FindEntry(bstrID, &nIndex);
                book->GetItem(nIndex, record.put());
            }
        }
        vEntryID.push_back(Now() - t0);

        t0 = Now();
        LONG nFound = 0;
        for (LONG i = 1; i <= nCount; ++i) {
            book->GetItem(i, record.put());
            const DOZA_ZOZuzContact& c = record.get();
            for (BSTR bstr : {c.FirstName, c.MiddleName, c.LastName, c.DisplayName, c.CompanyName,
                              c.Email1Address, c.Email2Address, c.Email3Address,
                              c.HomeTelephoneNumber, c.MobileTelephoneNumber,
                              c.BusinessTelephoneNumber, c.HomeFaxNumber, c.BusinessFaxNumber}) {
                Fold(bstr, str);
                if (str.find(strWanted) != std::wstring::npos) {
                    ++nFound;
                    break;
                }
            }
        }
        vFind.push_back(Now() - t0);
        if (nFound != 1) throw std::runtime_error("Find of a rare name found another count");

        t0 = Now();
        for (int i = 1; i <= 1000; ++i) {
            CContactRecord added;
            added.get().FirstName = SysAllocString((L"Added" + std::to_wstring(i)).c_str());
            added.get().LastName = SysAllocString(L"Contact");
            book->AddItem(&added.get());
        }
        if (FAILED(book->Flush())) throw std::runtime_error("Flush failed");
        vAdd.push_back(Now() - t0);
    }
    for (BSTR bstr : vIDs) SysFreeString(bstr);
    return {Median(vGet), Median(vEntryID), Median(vFind), Median(vAdd)};
}

// ---------------------------------------------------------------- VBScript

std::map<std::string, double> RunScript(int n)
{
    const CRunResult run = RunChild("cscript.exe", {"//nologo", WinPath(DOZA_SCRIPT_BENCH_VBS),
                                                    std::to_string(n), std::to_string(RunsFor(n))});
    std::map<std::string, double> mapFigures;
    std::istringstream in(run.strOut);
    bool bDone = false;
    for (std::string strLine; std::getline(in, strLine);) {
        std::istringstream line(strLine);
        std::string strWord, strName;
        double d = 0;
        line >> strWord;
        if (strWord == "figure" && line >> strName >> d)
            mapFigures[strName] = d;
        else if (strWord == "done")
            bDone = true;
        else
            std::fprintf(stderr, "script_bench.vbs: %s\n", strLine.c_str());
    }
    if (!bDone) throw std::runtime_error("script_bench.vbs did not reach its end");
    return mapFigures;
}

// ---------------------------------------------------------------- reporting

struct CSize
{
    int n = 0;
    std::map<std::string, double> mapScript;
    CEarly early;
    double Script(const char* pszName) const { return mapScript.at(pszName); }
    double PerCall(const char* pszName, double dCalls) const
    {
        return Script(pszName) * 1e6 / dCalls;
    }
};

void PrintSize(const CSize& s)
{
    const double n = s.n;
    std::printf(
        "\n%d contacts                        VBScript s  floor s  x floor    C++ s    x C++\n",
        s.n);
    auto row = [](const char* pszWork, double dScript, double dFloor, double dEarly) {
        std::printf("  %-32s %9.3f", pszWork, dScript);
        if (dFloor > 0)
            std::printf(" %8.3f %8.2f", dFloor, dScript / dFloor);
        else
            std::printf(" %8s %8s", "-", "-");
        if (dEarly > 0)
            std::printf(" %8.3f %8.1f\n", dEarly, dScript / dEarly);
        else
            std::printf(" %8s %8s\n", "-", "-");
    };
    row("empty loop", s.Script("empty"), 0, 0);
    row("For Each, no property read", s.Script("foreach"), 0, 0);
    row("For Each reading 3 properties", s.Script("read3"), s.Script("floor3"), s.early.dGetAll);
    row("For Each reading all 31", s.Script("read31"), s.Script("floor31"), s.early.dGetAll);
    row("Item(i) for every i", s.Script("item"), s.Script("floor1"), s.early.dGetAll);
    row("Item(EntryID) x 20,000", s.Script("entryid"), s.Script("floor1") * ENTRYID_LOOKUPS / n,
        s.early.dEntryID);
    row("Find of a rare name", s.Script("find"), 0, s.early.dFind);
    row("Add 1,000 + Flush", s.Script("add1000"), 0, s.early.dAdd1000);
    std::printf("  per contact: For Each %.2f us, all 31 read %.1f us (floor %.1f us); "
                "per call: Item(i) %.2f us, Item(EntryID) %.2f us\n",
                s.PerCall("foreach", n), s.PerCall("read31", n), s.PerCall("floor31", n),
                s.PerCall("item", n), s.PerCall("entryid", ENTRYID_LOOKUPS));
}

int g_nFailed = 0;

void Check(bool bHolds, const std::string& strWhat, const std::string& strFigures)
{
    g_nFailed += !bHolds;
    std::printf("  [%s] %s: %s\n", bHolds ? "holds" : "FAILS", strWhat.c_str(), strFigures.c_str());
}

template <class Fig>
void CheckEach(const std::vector<CSize>& v, const std::string& strWhat, Fig fig, double dMax,
               const char* pszFormat)
{
    bool bHolds = true;
    std::string strFigures;
    for (const CSize& s : v) {
        char sz[64];
        std::snprintf(sz, sizeof(sz), pszFormat, fig(s));
        strFigures += (strFigures.empty() ? "" : ", ") + std::to_string(s.n) + ": " + sz;
        bHolds = bHolds && fig(s) <= dMax;
    }
    Check(bHolds, strWhat, strFigures);
}

void PrintTargets(const std::vector<CSize>& v)
{
    std::printf("\nTargets:\n");
    CheckEach(
        v, "reading all 31 properties <= 1.5 x the Dictionary floor for as many reads",
        [](const CSize& s) { return s.Script("read31") / s.Script("floor31"); }, 1.5, "%.2f x");
    CheckEach(
        v, "Item(EntryID) <= 2 x Item(i)",
        [](const CSize& s) {
            return s.PerCall("entryid", ENTRYID_LOOKUPS) / s.PerCall("item", s.n);
        },
        2.0, "%.2f x");
    CheckEach(
        v, "For Each before any property read <= 2 us per contact",
        [](const CSize& s) { return s.PerCall("foreach", s.n); }, 2.0, "%.2f us");
    if (v.size() < 2) return;
    const double dFirst = v.front().PerCall("entryid", ENTRYID_LOOKUPS);
    const double dLast = v.back().PerCall("entryid", ENTRYID_LOOKUPS);
    char sz[128];
    std::snprintf(sz, sizeof(sz), "%.2f x from %d to %d (%.2f to %.2f us)", dLast / dFirst,
                  v.front().n, v.back().n, dFirst, dLast);
    Check(dLast / dFirst <= 1.3, "Item(EntryID) flat (<= 1.3 x)", sz);
}

}  // namespace

int main(int argc, char** argv)
{
    // Set before the stand-in loads, here and in cscript: a log of every call
    // would be most of the cost.
    SetEnvironmentVariableA("WAB32_STANDIN_CALL_LOG", "off");
    std::vector<int> vSizes;
    for (int i = 1; i < argc; ++i) vSizes.push_back(std::atoi(argv[i]));
    if (vSizes.empty()) vSizes = {10000, 50000};
    try {
        for (const char* pszDll : {DOZA_SERVER_DLL, DOZA_SCRIPT_DLL})
            if (RunChild("regsvr32.exe", {"/s", WinPath(pszDll)}).nExitCode != 0)
                throw std::runtime_error(std::string("regsvr32 failed for ") + pszDll);
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        std::printf("The scripting component through Wine's VBScript (cscript), the stand-in's "
                    "call log off;\nmedians of 5 runs at 10,000 contacts, 3 at 50,000.\n"
                    "floor: as many Scripting.Dictionary property reads (x = d.Count) in the same "
                    "run;\nC++: the same work through IVORN_ZOZuz (GetItem of every contact for "
                    "the three loops,\nIVORN_ZOZuz2::FindEntry and GetItem for each EntryID).\n");
        std::fflush(stdout);
        std::vector<CSize> v;
        for (int n : vSizes) {
            const std::string strPath = BenchBookPath("script_bench", n);
            wabstub::UseStandIn(strPath);
            CSize s;
            s.n = n;
            WriteBenchBook(n, strPath);
            s.early = MeasureEarly(n);
            WriteBenchBook(n, strPath);  // without the contacts the C++ run added
            s.mapScript = RunScript(n);
            DeleteBenchBook(strPath);
            PrintSize(s);
            std::fflush(stdout);
            v.push_back(std::move(s));
        }
        PrintTargets(v);
        std::printf("\n%s\n", g_nFailed ? "Some targets do not hold." : "Every target holds.");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "script_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
