// Prints load time and memory for address books of 1,000, 10,000 and 100,000
// contacts, read through CAddressBook from the stand-in. Each size runs in a
// child process of its own so that its peak working set is its own.
//
//   store_bench            all sizes
//   store_bench --one N server|stand-in    one size and reader (internal)
#include "store/AddressBook.h"
#include "StandInBook.h"
#include <psapi.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const int g_rgnSizes[] = {1000, 10000, 100000};

std::string StorePathFor(int n)
{
    char sz[MAX_PATH];
    GetTempPathA(sizeof(sz), sz);
    return std::string(sz) + "store_bench-" + std::to_string(n) + ".json";
}

// Contacts with the fields a real address book fills, in two containers.
void WriteStore(int n, const std::string& strPath)
{
    wabstub::CStandInBook book;
    wabstub::CContainerData* rgContainers[] = {&book.AddContainer(wabstub::g_szPabName, true),
                                               &book.AddContainer("Work")};
    for (int i = 0; i < n; ++i) {
        std::string s = std::to_string(i);
        book.AddMailUser(*rgContainers[i % 2],
                         {{0x3001001E, "Person " + s + " Example"},
                          {0x3A06001E, "Person " + s},
                          {0x3A11001E, std::string("Example")},
                          {0x3A16001E, std::string("Example Ltd")},
                          {0x3A08001E, "+1 555 " + s},
                          {0x3A56101E, wabstub::Strings{"p" + s + "@example.com", "p" + s + "@home.example"}},
                          {0x30070040, wabstub::Time("2020-01-02T03:04:05.0000000Z")},
                          {0x30080040, wabstub::Time("2024-05-06T07:08:09.0000000Z")},
                          {0x3A420040, wabstub::Time("1980-07-04T00:00:00.0000000Z")}});
    }
    book.Write(strPath);
}

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b)
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

LARGE_INTEGER Now()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t;
}

PROCESS_MEMORY_COUNTERS Memory()
{
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof(pmc);
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc));
    return pmc;
}

// The stand-in's own cost: the same walk with no contacts built.
template <class OnDone>
ULONG WalkStandInAlone(LPWABOPEN lpfnWABOpen, OnDone&& onDone)
{
    WAB_PARAM wp = {};
    wp.cbSize = sizeof(wp);
    wp.ulFlags = WAB_ENABLE_PROFILES;
    com_ptr<IAddrBook> adrBook;
    com_ptr<IWABObject> wabObject;
    if (lpfnWABOpen(adrBook.put(), wabObject.put(), &wp, 0) != S_OK) return 0;
    auto columns = reinterpret_cast<LPSPropTagArray>(const_cast<_SPropTagArray_g_ContactColumns*>(&g_ContactColumns));
    auto walk = [&](ULONG cb, LPENTRYID lp, ULONG ulFlags, auto&& onRow) {
        ULONG ulType = 0;
        com_ptr<IABContainer> container;
        com_ptr<IMAPITable> table;
        if (FAILED(adrBook->OpenEntry(cb, lp, nullptr, 0, &ulType, container.put_as<IUnknown>())) ||
            FAILED(container->GetContentsTable(ulFlags, table.put())) || FAILED(table->SetColumns(columns, 0)) ||
            FAILED(table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr)))
            return;
        for (;;) {
            LPSRowSet lpRows = nullptr;
            if (FAILED(table->QueryRows(1, 0, &lpRows)) || !lpRows) return;
            bool bEnd = lpRows->cRows == 0;
            if (!bEnd) onRow(lpRows->aRow[0]);
            for (ULONG i = 0; i < lpRows->cRows; ++i) wabObject->FreeBuffer(lpRows->aRow[i].lpProps);
            wabObject->FreeBuffer(lpRows);
            if (bEnd) return;
        }
    };
    ULONG nRows = 0;
    walk(0, nullptr, WAB_LOCAL_CONTAINERS, [&](const SRow& root) {
        const SBinary& id = root.lpProps[1].Value.bin;
        walk(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), 0, [&](const SRow&) { ++nRows; });
    });
    onDone();  // the address book is still open
    return nRows;
}

struct CFigures
{
    ULONG nRows = 0;
    double dSeconds = 0.0;
    SIZE_T cbHeld = 0;  // committed while everything read is still held
};

CFigures MeasureServer()
{
    CFigures f;
    SIZE_T cbBefore = Memory().PagefileUsage;
    LARGE_INTEGER t0 = Now();
    CAddressBook book;
    f.dSeconds = Seconds(t0, Now());
    f.cbHeld = Memory().PagefileUsage - cbBefore;
    f.nRows = static_cast<ULONG>(book.GetCount());
    return f;
}

CFigures MeasureStandIn(LPWABOPEN lpfnWABOpen)
{
    CFigures f;
    SIZE_T cbBefore = Memory().PagefileUsage;
    LARGE_INTEGER t0 = Now();
    f.nRows = WalkStandInAlone(lpfnWABOpen, [&] { f.cbHeld = Memory().PagefileUsage - cbBefore; });
    f.dSeconds = Seconds(t0, Now());
    return f;
}

// One size, one reader: "server" or "stand-in".
int RunOne(int n, const std::string& strReader)
{
    wabstub::UseStandIn(StorePathFor(n));
    wabstub::CStandInControl control;
    control.SetLogging(false);  // a log of every call would be most of the cost
    CFigures f = strReader == "server" ? MeasureServer() : MeasureStandIn(control.WabOpen());
    std::printf("%8d  %-9s %8lu %10.0f %9.1f %11.1f %11.1f\n", n, strReader.c_str(), f.nRows,
                f.dSeconds * 1000.0, f.dSeconds * 1e6 / n, double(f.cbHeld) / (1024.0 * 1024.0),
                double(Memory().PeakWorkingSetSize) / (1024.0 * 1024.0));
    return f.nRows == ULONG(n) ? 0 : 1;
}

int RunChild(int n, const char* pszReader)
{
    char szExe[MAX_PATH];
    GetModuleFileNameA(nullptr, szExe, sizeof(szExe));
    std::string strCommand = "\"" + std::string(szExe) + "\" --one " + std::to_string(n) + " " + pszReader;
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, strCommand.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
        return 1;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD dwExit = 1;
    GetExitCodeProcess(pi.hProcess, &dwExit);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(dwExit);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--one") return RunOne(std::atoi(argv[2]), argv[3]);

    std::printf("Loading from the stand-in with its call log off; one process per size and reader.\n");
    std::printf("server:   CAddressBook construction: WABOpen (which reads the file) and every row.\n");
    std::printf("stand-in: WABOpen and the same table walk, building no contacts.\n");
    std::printf("held MB:  committed memory (PagefileUsage) grown while all of it is held.\n\n");
    std::printf("%8s  %-9s %8s %10s %9s %11s %11s\n", "contacts", "reader", "rows", "ms", "us/row",
                "held MB", "peak WS MB");
    std::fflush(stdout);
    int nFailures = 0;
    for (int n : g_rgnSizes) {
        WriteStore(n, StorePathFor(n));
        for (const char* pszReader : {"server", "stand-in"}) nFailures += RunChild(n, pszReader) != 0;
        std::fflush(stdout);
        DeleteFileA(StorePathFor(n).c_str());
    }
    return nFailures == 0 ? 0 : 1;
}
