// Prints how the stand-in scales: writing, opening and reading address books
// of growing size (the file's parse alone, then WABOpen), the server's 39
// columns one row per QueryRows as the server reads them, one delete, and a
// run of saves of new contacts (each on disk when it returns).
// Figures only; nothing here passes or fails.
#include "StandInBook.h"
#include "support/com_ptr.h"

#include <wabcode.h>

#include <chrono>
#include <cstdio>

using namespace wabstub;

namespace {

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Measure(CStandInControl& control, size_t nEntries)
{
    const std::string strPath = NewStorePath();
    auto start = std::chrono::steady_clock::now();
    CStandInBook book;
    auto& pab = book.AddContainer("Contacts", true);
    // The fields a real address book fills, as the server's store benchmark has them.
    for (size_t i = 0; i < nEntries; ++i) {
        const std::string s = std::to_string(i);
        book.AddMailUser(
            pab, {{0x3001001E, "Person " + s + " Example"},
                  {0x3A06001E, "Person " + s},
                  {0x3A11001E, std::string("Example")},
                  {0x3A16001E, std::string("Example Ltd")},
                  {0x3A08001E, "+1 555 " + s},
                  {0x3A56101E, CStrings{"p" + s + "@example.com", "p" + s + "@home.example"}},
                  {0x30070040, Time("2020-01-02T03:04:05.0000000Z")},
                  {0x30080040, Time("2024-05-06T07:08:09.0000000Z")},
                  {0x3A420040, Time("1980-07-04T00:00:00.0000000Z")}});
    }
    book.Write(strPath);
    const double dWrite = Seconds(start);

    // WABOpen's parse, measured apart in this process (same code as the DLL's).
    start = std::chrono::steady_clock::now();
    const std::string strText = ReadFileText(strPath);
    const double dReadFile = Seconds(start);
    start = std::chrono::steady_clock::now();
    const size_t nParsed = StoreFromText(strText).vContainers.front().vEntries.size();
    const double dParse = Seconds(start);

    start = std::chrono::steady_clock::now();
    IAddrBook* lpBook = nullptr;
    IWABObject* lpWab = nullptr;
    WAB_PARAM wp{sizeof wp, nullptr, const_cast<char*>(strPath.c_str()), WAB_ENABLE_PROFILES,
                 GUID_NULL};
    if (control.WabOpen()(&lpBook, &lpWab, &wp, 0) != S_OK) {
        printf("WABOpen failed\n");
        return;
    }
    auto book_ = com_ptr<IAddrBook>::attach(lpBook);
    auto wab_ = com_ptr<IWABObject>::attach(lpWab);
    const double dOpen = Seconds(start);

    start = std::chrono::steady_clock::now();
    CBytes pabId = EntryIdOf(pab);
    ULONG ulType = 0;
    IABContainer* lpContainer = nullptr;
    lpBook->OpenEntry(static_cast<ULONG>(pabId.size()), reinterpret_cast<LPENTRYID>(pabId.data()),
                      nullptr, 0, &ulType, reinterpret_cast<IUnknown**>(&lpContainer));
    auto container_ = com_ptr<IABContainer>::attach(lpContainer);
    IMAPITable* lpTable = nullptr;
    lpContainer->GetContentsTable(0, &lpTable);
    auto table_ = com_ptr<IMAPITable>::attach(lpTable);
    // The server's 39 contact columns, in its order.
    std::vector<ULONG> columns = {
        39,         0x3001001E, 0x0FFF0102, 0x0FFE0003, 0x3003001E, 0x3A06001E, 0x3A11001E,
        0x3A45001E, 0x3A59001E, 0x3A16001E, 0x3A5A001E, 0x3A56101E, 0x3A25001E, 0x3A5D001E,
        0x3A17001E, 0x3A44001E, 0x3A1C001E, 0x3A09001E, 0x3A5B001E, 0x3A5C001E, 0x3A29001E,
        0x3A27001E, 0x3A26001E, 0x3A51001E, 0x3A24001E, 0x3A08001E, 0x3A2A001E, 0x3A28001E,
        0x3A420040, 0x3C600003, 0x3C610003, 0x3C620003, 0x3C640003, 0x3C650003, 0x3C660003,
        0x3C670003, 0x3C680003, 0x3C690003, 0x30080040, 0x30070040};
    lpTable->SetColumns(reinterpret_cast<LPSPropTagArray>(columns.data()), 0);
    lpTable->SeekRow(BOOKMARK_BEGINNING, 0, nullptr);
    size_t nRows = 0;
    for (;;) {
        LPSRowSet lpRows = nullptr;
        if (FAILED(lpTable->QueryRows(1, 0, &lpRows)) || lpRows == nullptr) break;
        const ULONG cRows = lpRows->cRows;
        nRows += cRows;
        for (ULONG i = 0; i < cRows; ++i) lpWab->FreeBuffer(lpRows->aRow[i].lpProps);
        lpWab->FreeBuffer(lpRows);
        if (cRows == 0) break;
    }
    const double dRead = Seconds(start);

    start = std::chrono::steady_clock::now();
    CBytes first = EntryIdOf(pab.vEntries[0]);
    SBinary bin{static_cast<ULONG>(first.size()), first.data()};
    ENTRYLIST list{1, &bin};
    IABContainer* lpRoot = nullptr;
    lpBook->OpenEntry(0, nullptr, nullptr, 0, &ulType, reinterpret_cast<IUnknown**>(&lpRoot));
    auto root_ = com_ptr<IABContainer>::attach(lpRoot);
    lpRoot->DeleteEntries(&list, 0);
    const double dSave = Seconds(start);

    constexpr int SAVES = 500;
    IABContainer* lpPab = nullptr;
    lpBook->OpenEntry(static_cast<ULONG>(pabId.size()), reinterpret_cast<LPENTRYID>(pabId.data()),
                      nullptr, MAPI_MODIFY, &ulType, reinterpret_cast<IUnknown**>(&lpPab));
    auto pab_ = com_ptr<IABContainer>::attach(lpPab);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < SAVES; ++i) {
        IMAPIProp* lpEntry = nullptr;
        lpPab->CreateEntry(0, nullptr, 0, &lpEntry);
        auto entry_ = com_ptr<IMAPIProp>::attach(lpEntry);
        std::string strName = "New " + std::to_string(i);
        SPropValue values[2] = {};
        values[0].ulPropTag = 0x3001001E;
        values[0].Value.lpszA = strName.data();
        values[1].ulPropTag = 0x3A08001E;
        values[1].Value.lpszA = const_cast<char*>("+1 555 0100");
        lpEntry->SetProps(2, values, nullptr);
        if (lpEntry->SaveChanges(0) != S_OK) {
            printf("SaveChanges failed\n");
            break;
        }
    }
    const double dSaves = Seconds(start);

    start = std::chrono::steady_clock::now();
    pab_.reset();
    root_.reset();
    table_.reset();
    container_.reset();
    book_.reset();
    wab_.reset();
    const double dRelease = Seconds(start);

    printf("%8zu entries: write %.3f s, file read %.3f s, parse %zu %.3f s, WABOpen %.3f s (%.2f "
           "us/entry),\n"
           "                 walk %zu rows %.3f s (%.2f us/row), one delete %.3f s, %d saves %.3f "
           "s (%.2f ms/save),\n"
           "                 last release (folds the journal in) %.3f s\n",
           nEntries, dWrite, dReadFile, nParsed, dParse, dOpen, 1e6 * dOpen / nEntries, nRows,
           dRead, 1e6 * dRead / (nRows ? nRows : 1), dSave, SAVES, dSaves, 1e3 * dSaves / SAVES,
           dRelease);
    DeleteFileA(strPath.c_str());
    DeleteFileA(JournalPathFor(strPath).c_str());
}

}  // namespace

int main()
{
    CStandInControl control;
    control.SetLogging(false);
    for (size_t n : {1000u, 10000u, 100000u}) Measure(control, n);
    printf("live blocks %ld, live objects %ld, misuse %lu\n", control.LiveBlocks(),
           control.LiveObjects(), control.MisuseCount());
    return 0;
}
