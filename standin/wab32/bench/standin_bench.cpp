// Prints how the stand-in scales: writing, opening and reading address books
// of growing size, one row per QueryRows as the server reads them, and one save.
// Figures only; nothing here passes or fails.
#include "StandInBook.h"

#include <wabcode.h>

#include <chrono>
#include <cstdio>

using namespace wabstub;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

template <class T>
struct CReleaser {
    T* lp;
    ~CReleaser() { if (lp) lp->Release(); }
};

void Measure(CStandInControl& control, size_t nEntries) {
    const std::string strPath = NewStorePath();
    auto start = std::chrono::steady_clock::now();
    CStandInBook book;
    auto& pab = book.AddContainer("Contacts", true);
    for (size_t i = 0; i < nEntries; ++i)
        book.AddMailUser(pab, {{0x3001001E, "Person " + std::to_string(i)},
                               {0x3A06001E, std::string("Given")},
                               {0x3A11001E, "Surname" + std::to_string(i)},
                               {0x3A56101E, Strings{"p" + std::to_string(i) + "@example.org"}},
                               {0x30070040, Time("2021-03-04T05:06:07.0000000Z")}});
    book.Write(strPath);
    const double dWrite = Seconds(start);

    start = std::chrono::steady_clock::now();
    IAddrBook* lpBook = nullptr;
    IWABObject* lpWab = nullptr;
    WAB_PARAM wp{sizeof wp, nullptr, const_cast<char*>(strPath.c_str()), WAB_ENABLE_PROFILES, GUID_NULL};
    if (control.WabOpen()(&lpBook, &lpWab, &wp, 0) != S_OK) {
        printf("WABOpen failed\n");
        return;
    }
    CReleaser<IAddrBook> book_{lpBook};
    CReleaser<IWABObject> wab_{lpWab};
    const double dOpen = Seconds(start);

    start = std::chrono::steady_clock::now();
    Bytes pabId = EntryIdOf(pab);
    ULONG ulType = 0;
    IABContainer* lpContainer = nullptr;
    lpBook->OpenEntry(static_cast<ULONG>(pabId.size()), reinterpret_cast<LPENTRYID>(pabId.data()), nullptr, 0,
                      &ulType, reinterpret_cast<IUnknown**>(&lpContainer));
    CReleaser<IABContainer> container_{lpContainer};
    IMAPITable* lpTable = nullptr;
    lpContainer->GetContentsTable(0, &lpTable);
    CReleaser<IMAPITable> table_{lpTable};
    std::vector<ULONG> columns(40, 0x3A2A001E);
    columns[0] = 39;
    columns[1] = 0x3001001E, columns[2] = 0x0FFF0102, columns[3] = 0x0FFE0003, columns[4] = 0x3A56101E;
    lpTable->SetColumns(reinterpret_cast<LPSPropTagArray>(columns.data()), 0);
    lpTable->SeekRow(BOOKMARK_BEGINNING, 0, nullptr);
    size_t nRows = 0;
    for (;;) {
        LPSRowSet lpRows = nullptr;
        if (FAILED(lpTable->QueryRows(1, 0, &lpRows)) || lpRows == nullptr)
            break;
        const ULONG cRows = lpRows->cRows;
        nRows += cRows;
        for (ULONG i = 0; i < cRows; ++i)
            lpWab->FreeBuffer(lpRows->aRow[i].lpProps);
        lpWab->FreeBuffer(lpRows);
        if (cRows == 0)
            break;
    }
    const double dRead = Seconds(start);

    start = std::chrono::steady_clock::now();
    Bytes first = EntryIdOf(pab.vEntries[0]);
    SBinary bin{static_cast<ULONG>(first.size()), first.data()};
    ENTRYLIST list{1, &bin};
    IABContainer* lpRoot = nullptr;
    lpBook->OpenEntry(0, nullptr, nullptr, 0, &ulType, reinterpret_cast<IUnknown**>(&lpRoot));
    CReleaser<IABContainer> root_{lpRoot};
    lpRoot->DeleteEntries(&list, 0);
    const double dSave = Seconds(start);

    printf("%8zu entries: write %.3f s, WABOpen %.3f s, read %zu rows %.3f s (%.2f us/row), one save %.3f s\n",
           nEntries, dWrite, dOpen, nRows, dRead, 1e6 * dRead / (nRows ? nRows : 1), dSave);
    DeleteFileA(strPath.c_str());
}

}  // namespace

int main() {
    CStandInControl control;
    control.SetLogging(false);
    for (size_t n : {1000u, 10000u, 100000u})
        Measure(control, n);
    printf("live blocks %ld, live objects %ld, misuse %lu\n", control.LiveBlocks(), control.LiveObjects(),
           control.MisuseCount());
    return 0;
}
