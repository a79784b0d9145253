// Prints what the client spends to import again a file whose cards all share one
// key (first name, last name, first e-mail address) into a book that holds them
// already: reading the file and matching every card to a contact of the book.
// The client only, no server. Figures, not a test: it is run by hand.
//
//   import_match_bench          10,000, 40,000 and 80,000 cards
//   import_match_bench N...     the given sizes
#include "BenchBook.h"
#include "BookIndex.h"
#include "VCard.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int RUNS = 3;

// The file a user imports again: every card the same person, none with a UID.
std::string SameKeyCards(int n)
{
    std::string strText;
    for (int i = 0; i < n; ++i)
        strText += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nN:Lee;Ann;;;\r\n"
                   "EMAIL;TYPE=INTERNET,PREF:ann@example.org\r\nTEL;TYPE=CELL:+44 7700 " +
                   std::to_string(900000 + i) + "\r\nEND:VCARD\r\n";
    return strText;
}

struct CFigures
{
    double dRead = 0, dMatch = 0;
};

CFigures Measure(int n)
{
    const std::string strText = SameKeyCards(n);
    std::vector<double> vRead, vMatch;
    for (int nRun = 0; nRun < RUNS; ++nRun) {
        const double dStart = Now();
        const std::vector<CImportedContact> vImported = ReadVCards(strText, "bench.vcf");
        const double dRead = Now();
        // The book as the first import left it: the same contacts, each with its EntryID.
        std::vector<CContactValues> vBook;
        vBook.reserve(vImported.size());
        for (size_t i = 0; i < vImported.size(); ++i) {
            vBook.push_back(vImported[i].values);
            vBook.back().Text(CField::EntryID) = std::to_string(i);
        }
        const double dMatchStart = Now();
        CBookIndex index(vBook);
        size_t nMatched = 0;
        for (const CImportedContact& imported : vImported)
            nMatched += index.Match(imported.values) >= 0;
        const double dEnd = Now();
        if (nMatched != vImported.size()) {
            std::fprintf(stderr, "only %zu of %zu cards matched\n", nMatched, vImported.size());
            std::exit(1);
        }
        vRead.push_back(dRead - dStart);
        vMatch.push_back(dEnd - dMatchStart);
    }
    return {Median(vRead), Median(vMatch)};
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> vSizes;
    for (int i = 1; i < argc; ++i) vSizes.push_back(std::atoi(argv[i]));
    if (vSizes.empty()) vSizes = {10000, 40000, 80000};

    std::printf("Importing again N cards that share one key into a book that holds them:\n"
                "reading the file, then indexing the book and matching every card (client "
                "only, medians of %d runs).\n\n",
                RUNS);
    std::printf("%8s %10s %10s %14s %14s\n", "cards", "read ms", "match ms", "read us/card",
                "match us/card");
    std::vector<double> vPerCard;
    for (int n : vSizes) {
        const CFigures f = Measure(n);
        vPerCard.push_back((f.dRead + f.dMatch) / n);
        std::printf("%8d %10.1f %10.1f %14.2f %14.2f\n", n, f.dRead * 1e3, f.dMatch * 1e3,
                    f.dRead / n * 1e6, f.dMatch / n * 1e6);
    }
    const double dGrowth = vPerCard.back() / vPerCard.front();
    std::printf("\nper card from %d to %d cards: %.2f x (linear: about 1; quadratic: %.0f x)\n",
                vSizes.front(), vSizes.back(), dGrowth,
                static_cast<double>(vSizes.back()) / vSizes.front());
    return 0;
}
