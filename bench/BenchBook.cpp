#include "BenchBook.h"
#include "StandInBook.h"
#include <algorithm>
#include <windows.h>

void WriteBenchBook(int n, const std::string& strPath)
{
    wabstub::CStandInBook book;
    wabstub::CContainerData* rgContainers[] = {&book.AddContainer(wabstub::g_szPabName, true),
                                               &book.AddContainer("Work")};
    for (int i = 0; i < n; ++i) {
        std::string s = std::to_string(100000 + i);
        book.AddMailUser(
            *rgContainers[i % 2],
            {{0x3001001E, "Person " + s + " Example-Surname"},
             {0x3A06001E, "Person " + s},
             {0x3A11001E, std::string("Example-Surname")},
             {0x3A16001E, std::string("Example Industries International Holdings Ltd")},
             {0x3A17001E, "Senior Engineer, Group " + s},
             {0x3A08001E, "+1 555 0100 " + s},
             {0x3A1C001E, "+1 555 0199 " + s},
             {0x3A09001E, "+1 555 0142 " + s},
             {0x3A56101E,
              wabstub::CStrings{"person." + s + "@example.com", "p" + s + "@home.example.org"}},
             {0x3A29001E, s + " Business Park Avenue, Building C, Suite 400"},
             {0x3A27001E, std::string("Springfield")},
             {0x3A2A001E, s.substr(0, 5) + "-6789"},
             {0x3A26001E, std::string("United States of America")},
             {0x3A5D001E, s + " Residential Road, Flat 7"},
             {0x3A51001E, "https://www.example.com/people/" + s + "/profile"},
             {0x30070040, wabstub::Time("2020-01-02T03:04:05.0000000Z")},
             {0x30080040, wabstub::Time("2024-05-06T07:08:09.0000000Z")},
             {0x3A420040, wabstub::Time("1980-07-04T00:00:00.0000000Z")}});
    }
    book.Write(strPath);
}

std::string BenchBookPath(const char* pszBench, int n)
{
    char sz[MAX_PATH];
    GetTempPathA(sizeof(sz), sz);
    return std::string(sz) + pszBench + "-" + std::to_string(n) + ".json";
}

void DeleteBenchBook(const std::string& strPath)
{
    DeleteFileA(strPath.c_str());
    DeleteFileA(wabstub::JournalPathFor(strPath).c_str());
}

double Now()
{
    static LARGE_INTEGER f = [] {
        LARGE_INTEGER r;
        QueryPerformanceFrequency(&r);
        return r;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) / double(f.QuadPart);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}
