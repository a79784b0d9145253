// Prints what the server costs against what any reader of the stand-in's
// store must pay, for address books of 1,000, 10,000 and 100,000 contacts
// (about 400 bytes of text in 15 fields, two containers), and checks each
// figure against its target. Figures, not a test: it is run by hand.
//
// Each size runs in a child process of its own; every figure of one size
// comes from that one process, each the median of several runs.
//
//   store_bench              all sizes
//   store_bench N...         the given sizes
//   store_bench --one N OUT  one size, figures to the file OUT (internal)
#include "BenchBook.h"
#include "store/AddressBook.h"
#include "StandInBook.h"
#include "interface/RecordOwner.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// What one size gives; times in seconds, memory in bytes.
struct CFigures
{
    int n = 0;
    double dFloor = 0, dWabOpen = 0, dCreate = 0, dRelease = 0;
    double dGetAll = 0, dBstrFloor = 0, dFlush1 = 0, dFlush100 = 0;
    double dCacheBytes = 0, dLeftBytes = 0;
};

const char g_szFiguresFormat[] = "%d %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf";

// ---------------------------------------------------------------- the store

std::string StorePathFor(int n)
{
    return BenchBookPath("store_bench", n);
}

// ---------------------------------------------------------------- measuring

// Bytes in busy blocks of every heap of the process (Wine leaves
// PrivateUsage at 0, so this is the memory figure).
double HeapBusyBytes()
{
    HANDLE rgHeaps[256];
    DWORD nHeaps = GetProcessHeaps(256, rgHeaps);
    double dBytes = 0;
    for (DWORD i = 0; i < nHeaps && i < 256; ++i) {
        if (!HeapLock(rgHeaps[i])) continue;
        PROCESS_HEAP_ENTRY e = {};
        while (HeapWalk(rgHeaps[i], &e))
            if (e.wFlags & PROCESS_HEAP_ENTRY_BUSY) dBytes += double(e.cbData);
        HeapUnlock(rgHeaps[i]);
    }
    return dBytes;
}

std::string WinPath(std::string path)
{
    for (char& c : path)
        if (c == '/') c = '\\';
    return "Z:" + path;
}

// The server DLL loaded as COM loads it; objects come from its class factory.
class CServer
{
public:
    CServer() : m_hModule(LoadLibraryA(WinPath(DOZA_SERVER_DLL).c_str()))
    {
        using GetClassObject = HRESULT WINAPI(REFCLSID, REFIID, void**);
        auto get = reinterpret_cast<GetClassObject*>(
            reinterpret_cast<void*>(GetProcAddress(m_hModule, "DllGetClassObject")));
        if (!get || FAILED(get(CLSID_DOZA_ZOZuz, IID_IClassFactory, m_factory.put_as<void>())))
            throw std::runtime_error("the server DLL does not load");
    }
    com_ptr<IVORN_ZOZuz> Create() const
    {
        com_ptr<IVORN_ZOZuz> object;
        if (FAILED(m_factory->CreateInstance(nullptr, IID_IVORN_ZOZuz, object.put_as<void>())) ||
            !object)
            throw std::runtime_error("CreateInstance failed");
        return object;
    }

private:
    HMODULE m_hModule;
    com_ptr<IClassFactory> m_factory;
};

// The texts of every record, narrow, in one block: the input of the BSTR floor.
struct CTexts
{
    std::vector<char> vChars;
    std::vector<UINT> vEnds;  // CONTACT_TEXT_FIELDS per contact
};

CTexts TextsOf(IVORN_ZOZuz* object, LONG n)
{
    CTexts t;
    t.vChars.reserve(size_t(n) * 600);
    t.vEnds.reserve(size_t(n) * CONTACT_TEXT_FIELDS);
    for (LONG i = 1; i <= n; ++i) {
        CContactRecord r;
        object->GetItem(i, r.put());
        for (CRecordTextField field : g_RecordTextFields) {
            BSTR b = r.get().*field;
            int cb = WideCharToMultiByte(CP_ACP, 0, b, int(SysStringLen(b)), nullptr, 0, nullptr,
                                         nullptr);
            size_t at = t.vChars.size();
            t.vChars.resize(at + size_t(cb));
            if (cb)
                WideCharToMultiByte(CP_ACP, 0, b, int(SysStringLen(b)), &t.vChars[at], cb, nullptr,
                                    nullptr);
            t.vEnds.push_back(UINT(t.vChars.size()));
        }
    }
    return t;
}

// What a client cannot avoid: each of a record's 27 strings allocated and
// converted once, and freed again.
double TimeBstrFloor(const CTexts& t)
{
    double t0 = Now();
    UINT nAt = 0;
    BSTR rgb[CONTACT_TEXT_FIELDS];
    for (size_t i = 0; i < t.vEnds.size(); i += CONTACT_TEXT_FIELDS) {
        for (int k = 0; k < CONTACT_TEXT_FIELDS; ++k) {
            UINT nEnd = t.vEnds[i + k];
            int cch = int(nEnd - nAt);
            rgb[k] = SysAllocStringLen(nullptr, UINT(cch));
            if (cch) MultiByteToWideChar(CP_ACP, 0, &t.vChars[nAt], cch, rgb[k], cch);
            nAt = nEnd;
        }
        for (BSTR b : rgb) SysFreeString(b);
    }
    return Now() - t0;
}

double TimeGetAll(IVORN_ZOZuz* object)
{
    double t0 = Now();
    LONG n = 0;
    object->Count(&n);
    for (LONG i = 1; i <= n; ++i) {
        CContactRecord r;
        object->GetItem(i, r.put());
    }
    return Now() - t0;
}

// The floor: exactly the server's loading calls, building nothing. Returns
// the whole time; wabOpen receives WABOpen's part.
double TimeFloor(LPWABOPEN lpfnWABOpen, LONG nExpected, double& dWabOpen)
{
    std::vector<LPVOID> vIDs;
    vIDs.reserve(size_t(nExpected));
    double t0 = Now();
    WAB_PARAM wp = {};
    wp.cbSize = sizeof(wp);
    wp.ulFlags = WAB_ENABLE_PROFILES;
    com_ptr<IAddrBook> adrBook;
    com_ptr<IWABObject> wabObject;
    if (lpfnWABOpen(adrBook.put(), wabObject.put(), &wp, 0) != S_OK)
        throw std::runtime_error("WABOpen failed");
    dWabOpen = Now() - t0;
    auto columns = reinterpret_cast<LPSPropTagArray>(
        const_cast<_SPropTagArray_g_ContactColumns*>(&g_ContactColumns));
    std::function<void(ULONG, LPENTRYID, ULONG, bool)> walk = [&](ULONG cb, LPENTRYID lp,
                                                                  ULONG ulFlags, bool bRoot) {
        ULONG ulType = 0;
        com_ptr<IABContainer> container;
        com_ptr<IMAPITable> table;
        if (FAILED(adrBook->OpenEntry(cb, lp, nullptr, 0, &ulType, container.put_as<IUnknown>())) ||
            FAILED(container->GetContentsTable(ulFlags, table.put())) ||
            FAILED(table->SetColumns(columns, 0)) ||
            FAILED(table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr)))
            return;
        for (;;) {
            LPSRowSet lpRows = nullptr;
            if (FAILED(table->QueryRows(1, 0, &lpRows)) || !lpRows) return;
            if (lpRows->cRows != 0) {
                const SPropValue* lpProps = lpRows->aRow[0].lpProps;
                const SBinary& id = lpProps[1].Value.bin;
                if (bRoot) {
                    walk(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), 0, false);
                } else if (lpProps[2].Value.l == MAPI_MAILUSER) {
                    LPVOID lpBlock = nullptr, lpBytes = nullptr;
                    wabObject->AllocateBuffer(sizeof(SBinary), &lpBlock);
                    wabObject->AllocateMore(id.cb, lpBlock, &lpBytes);
                    std::memcpy(lpBytes, id.lpb, id.cb);
                    static_cast<SBinary*>(lpBlock)->cb = id.cb;
                    static_cast<SBinary*>(lpBlock)->lpb = static_cast<LPBYTE>(lpBytes);
                    vIDs.push_back(lpBlock);
                }
            }
            bool bEnd = lpRows->cRows == 0;
            for (ULONG i = 0; i < lpRows->cRows; ++i)
                wabObject->FreeBuffer(lpRows->aRow[i].lpProps);
            wabObject->FreeBuffer(lpRows);
            if (bEnd) return;
        }
    };
    walk(0, nullptr, WAB_LOCAL_CONTAINERS, true);
    double dTotal = Now() - t0;
    if (LONG(vIDs.size()) != nExpected)
        throw std::runtime_error("the floor walk found another count");
    for (LPVOID lp : vIDs) wabObject->FreeBuffer(lp);
    return dTotal;
}

// Changes one written-back field of the contact at index so that Flush has
// something to write.
void ChangeOne(IVORN_ZOZuz* object, LONG nIndex, int nRound)
{
    CContactRecord r;
    object->GetItem(nIndex, r.put());
    const std::wstring strMobile = L"+1 555 0177 " + std::to_wstring(nRound);
    r.SetText(&DOZA_ZOZuzContact::MobileTelephoneNumber, strMobile.data(),
              static_cast<UINT>(strMobile.size()));
    object->SetItem(nIndex, &r.get());
}

double TimeFlush(IVORN_ZOZuz* object, LONG n, int nChanges, int nRound)
{
    for (int k = 0; k < nChanges; ++k)
        ChangeOne(object, 1 + LONG((k * 7919LL + nRound) % n), nRound);
    double t0 = Now();
    if (FAILED(object->Flush())) throw std::runtime_error("Flush failed");
    return Now() - t0;
}

// Short runs are repeated more: a busy machine disturbs them most.
int RunsFor(int n)
{
    return n >= 100000 ? 5 : n >= 10000 ? 9 : 21;
}

// Every figure of one size, in this process.
CFigures MeasureOne(int n)
{
    const int nRuns = RunsFor(n);
    wabstub::UseStandIn(StorePathFor(n));
    wabstub::CStandInControl control;
    control.SetLogging(false);  // a log of every call would be most of the cost
    CServer server;
    CFigures f;
    f.n = n;
    // One walk first, so that what the library sets up once (its allocator's
    // records, its code's first use) counts neither as the cache nor as left over.
    double dUnused = 0;
    TimeFloor(control.WabOpen(), n, dUnused);
    double dStart = HeapBusyBytes();

    {
        // Memory: the library open alone, then with the object alive too.
        WAB_PARAM wp = {};
        wp.cbSize = sizeof(wp);
        com_ptr<IAddrBook> adrBook;
        com_ptr<IWABObject> wabObject;
        control.WabOpen()(adrBook.put(), wabObject.put(), &wp, 0);
        double dOpen = HeapBusyBytes();
        com_ptr<IVORN_ZOZuz> object = server.Create();
        f.dCacheBytes = (HeapBusyBytes() - dOpen) / n;
    }

    std::vector<double> vFloor, vWab, vCreate, vRelease, vGet, vBstr, vFlush1, vFlush100;
    CTexts texts;
    for (int i = 0; i < nRuns; ++i) {
        double dWab = 0;
        vFloor.push_back(TimeFloor(control.WabOpen(), n, dWab));
        vWab.push_back(dWab);

        double t0 = Now();
        com_ptr<IVORN_ZOZuz> object = server.Create();
        vCreate.push_back(Now() - t0);
        LONG nCount = 0;
        object->Count(&nCount);
        if (nCount != n) throw std::runtime_error("the object holds another count");
        vGet.push_back(TimeGetAll(object.get()));
        if (texts.vEnds.empty()) texts = TextsOf(object.get(), n);
        vBstr.push_back(TimeBstrFloor(texts));
        t0 = Now();
        object.reset();
        vRelease.push_back(Now() - t0);
    }
    {
        com_ptr<IVORN_ZOZuz> object = server.Create();
        TimeFlush(object.get(), n, 1, 0);  // the store's first save marks its file: not a figure
        for (int i = 1; i <= nRuns; ++i) {
            vFlush1.push_back(TimeFlush(object.get(), n, 1, i));
            vFlush100.push_back(TimeFlush(object.get(), n, 100, i));
        }
    }
    f.dFloor = Median(vFloor);
    f.dWabOpen = Median(vWab);
    f.dCreate = Median(vCreate);
    f.dRelease = Median(vRelease);
    f.dGetAll = Median(vGet);
    f.dBstrFloor = Median(vBstr);
    f.dFlush1 = Median(vFlush1);
    f.dFlush100 = Median(vFlush100);
    texts = CTexts();
    f.dLeftBytes = HeapBusyBytes() - dStart;
    return f;
}

int RunOne(int n, const char* pszOut)
{
    CFigures f = MeasureOne(n);
    FILE* fp = std::fopen(pszOut, "w");
    if (!fp) return 1;
    std::fprintf(fp, g_szFiguresFormat, f.n, f.dFloor, f.dWabOpen, f.dCreate, f.dRelease, f.dGetAll,
                 f.dBstrFloor, f.dFlush1, f.dFlush100, f.dCacheBytes, f.dLeftBytes);
    std::fclose(fp);
    return 0;
}

bool RunChild(int n, CFigures& f)
{
    char szExe[MAX_PATH];
    GetModuleFileNameA(nullptr, szExe, sizeof(szExe));
    std::string strOut = StorePathFor(n) + ".figures";
    std::string strCommand =
        "\"" + std::string(szExe) + "\" --one " + std::to_string(n) + " \"" + strOut + "\"";
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, strCommand.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &si, &pi))
        return false;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD dwExit = 1;
    GetExitCodeProcess(pi.hProcess, &dwExit);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    FILE* fp = std::fopen(strOut.c_str(), "r");
    bool bRead = fp && std::fscanf(fp, g_szFiguresFormat, &f.n, &f.dFloor, &f.dWabOpen, &f.dCreate,
                                   &f.dRelease, &f.dGetAll, &f.dBstrFloor, &f.dFlush1, &f.dFlush100,
                                   &f.dCacheBytes, &f.dLeftBytes) == 11;
    if (fp) std::fclose(fp);
    DeleteFileA(strOut.c_str());
    return dwExit == 0 && bRead;
}

// ---------------------------------------------------------------- reporting

double PerContact(double dSeconds, int n)
{
    return dSeconds * 1e6 / n;
}  // µs

void PrintTable(const std::vector<CFigures>& v)
{
    std::printf("%8s %9s %9s %9s %6s %9s %9s %9s %9s %6s %9s %10s %9s %9s\n", "contacts",
                "floor ms", "WABOp ms", "create ms", "x", "share us", "GetAll us", "BSTR us", "",
                "x", "Flush1 ms", "Flush100 ms", "cache B", "release ms");
    for (const CFigures& f : v)
        std::printf(
            "%8d %9.1f %9.1f %9.1f %6.3f %9.2f %9.2f %9.2f %9s %6.3f %9.1f %10.1f %9.0f %9.1f\n",
            f.n, f.dFloor * 1e3, f.dWabOpen * 1e3, f.dCreate * 1e3, f.dCreate / f.dFloor,
            PerContact(f.dCreate - f.dFloor, f.n), PerContact(f.dGetAll, f.n),
            PerContact(f.dBstrFloor, f.n), "", f.dGetAll / f.dBstrFloor, f.dFlush1 * 1e3,
            f.dFlush100 * 1e3, f.dCacheBytes, f.dRelease * 1e3);
    std::printf("\nper contact: share = (create - floor) / N; GetAll = Count and GetItem over all, "
                "strings freed;\n"
                "BSTR = the 27 strings of each record allocated, converted once and freed;\n"
                "cache B = heap bytes in use with the object alive minus with only the library "
                "open, per contact.\n");
    for (const CFigures& f : v)
        std::printf("%8d contacts: per contact floor %.2f us (WABOpen %.2f), Flush of one change "
                    "%.2f us, heap left "
                    "after every run %.0f KB\n",
                    f.n, PerContact(f.dFloor, f.n), PerContact(f.dWabOpen, f.n),
                    PerContact(f.dFlush1, f.n), f.dLeftBytes / 1024.0);
}

int g_nFailed = 0;

void Check(bool bHolds, const std::string& strWhat, const std::string& strFigures)
{
    g_nFailed += !bHolds;
    std::printf("  [%s] %s: %s\n", bHolds ? "holds" : "FAILS", strWhat.c_str(), strFigures.c_str());
}

std::string Join(const std::vector<CFigures>& v, const std::function<double(const CFigures&)>& fig,
                 const char* pszFormat)
{
    std::string str;
    for (const CFigures& f : v) {
        char sz[64];
        std::snprintf(sz, sizeof(sz), pszFormat, fig(f));
        str += (str.empty() ? "" : ", ") + std::to_string(f.n) + ": " + sz;
    }
    return str;
}

template <class Fig>
void CheckEach(const std::vector<CFigures>& v, const std::string& strWhat, Fig fig, double dMax,
               const char* pszFormat)
{
    bool bHolds =
        std::all_of(v.begin(), v.end(), [&](const CFigures& f) { return fig(f) <= dMax; });
    Check(bHolds, strWhat, Join(v, fig, pszFormat));
}

// The growth of a per-contact cost from the smallest size to the largest.
template <class Fig>
void CheckGrowth(const std::vector<CFigures>& v, const std::string& strWhat, Fig fig, double dMax)
{
    double dGrowth = fig(v.back()) / fig(v.front());
    char sz[128];
    std::snprintf(sz, sizeof(sz), "%.2f x from %d to %d (%.2f to %.2f us)", dGrowth, v.front().n,
                  v.back().n, fig(v.front()), fig(v.back()));
    Check(dGrowth <= dMax, strWhat, sz);
}

void PrintTargets(const std::vector<CFigures>& v)
{
    std::printf("\nTargets:\n");
    CheckEach(
        v, "creating the object <= 1.10 x the floor",
        [](const CFigures& f) { return f.dCreate / f.dFloor; }, 1.10, "%.3f");
    CheckEach(
        v, "Count + GetItem over all <= 1.15 x the BSTR floor",
        [](const CFigures& f) { return f.dGetAll / f.dBstrFloor; }, 1.15, "%.3f");
    CheckEach(
        v, "Flush of one change no slower than creating the object",
        [](const CFigures& f) { return f.dFlush1 / f.dCreate; }, 1.0, "%.3f x");
    CheckEach(
        v, "the cache <= 700 bytes per contact", [](const CFigures& f) { return f.dCacheBytes; },
        700.0, "%.0f B");
    CheckEach(
        v, "the stand-in's bookkeeping bounded: heap left after every run <= 1 MB",
        [](const CFigures& f) { return f.dLeftBytes / 1024.0; }, 1024.0, "%.0f KB");
    if (v.size() < 2) return;
    CheckGrowth(
        v, "the server's share per contact flat (<= 1.3 x)",
        [](const CFigures& f) { return PerContact(f.dCreate - f.dFloor, f.n); }, 1.3);
    CheckGrowth(
        v, "Flush of one change per contact flat (<= 1.3 x)",
        [](const CFigures& f) { return PerContact(f.dFlush1, f.n); }, 1.3);
    CheckGrowth(
        v, "the stand-in's WABOpen per contact flat (<= 1.3 x)",
        [](const CFigures& f) { return PerContact(f.dWabOpen, f.n); }, 1.3);
    CheckGrowth(
        v, "Count + GetItem per contact (no target)",
        [](const CFigures& f) { return PerContact(f.dGetAll, f.n); }, 1e9);
    CheckGrowth(
        v, "Flush of 100 changes per contact (no target)",
        [](const CFigures& f) { return PerContact(f.dFlush100, f.n); }, 1e9);
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 4 && std::string(argv[1]) == "--one")
            return RunOne(std::atoi(argv[2]), argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "store_bench: %s\n", e.what());
        return 1;
    }

    std::vector<int> vSizes;
    for (int i = 1; i < argc; ++i) vSizes.push_back(std::atoi(argv[i]));
    if (vSizes.empty()) vSizes = {1000, 10000, 100000};
    std::printf(
        "The server against the stand-in, call log off, one process per size, medians of\n"
        "21 runs at 1,000 contacts, 9 at 10,000, 5 at 100,000.\n"
        "floor: WABOpen, the root table, each container's table one row per QueryRows with the\n"
        "server's 39 columns, the identifier copies, FreeBuffer of every row set.\n\n");
    std::fflush(stdout);
    std::vector<CFigures> v;
    for (int n : vSizes) {
        WriteBenchBook(n, StorePathFor(n));
        CFigures f;
        if (!RunChild(n, f)) {
            std::printf("%d contacts: the measuring process failed\n", n);
            return 1;
        }
        v.push_back(f);
        DeleteBenchBook(StorePathFor(n));
    }
    PrintTable(v);
    PrintTargets(v);
    std::printf("\n%s\n", g_nFailed ? "Some targets do not hold." : "Every target holds.");
    return 0;
}
