#include "BenchBook.h"
#include "StandInBook.h"
#include <windows.h>
#include <wabdefs.h>
#include <wabtags.h>
#include <algorithm>

void WriteBenchBook(int n, const std::string& strPath)
{
    wabstub::CStandInBook book;
    wabstub::CContainerData* rgContainers[] = {&book.AddContainer(wabstub::g_szPabName, true),
                                               &book.AddContainer("Work")};
    for (int i = 0; i < n; ++i) {
        std::string s = std::to_string(100000 + i);
        book.AddMailUser(
            *rgContainers[i % 2],
            {{PR_DISPLAY_NAME_A, "Person " + s + " Example-Surname"},
             {PR_GIVEN_NAME_A, "Person " + s},
             {PR_SURNAME_A, std::string("Example-Surname")},
             {PR_COMPANY_NAME_A, std::string("Example Industries International Holdings Ltd")},
             {PR_TITLE_A, "Senior Engineer, Group " + s},
             {PR_BUSINESS_TELEPHONE_NUMBER_A, "+1 555 0100 " + s},
             {PR_MOBILE_TELEPHONE_NUMBER_A, "+1 555 0199 " + s},
             {PR_HOME_TELEPHONE_NUMBER_A, "+1 555 0142 " + s},
             {PR_CONTACT_EMAIL_ADDRESSES_A,
              wabstub::CStrings{"person." + s + "@example.com", "p" + s + "@home.example.org"}},
             {PR_STREET_ADDRESS_A, s + " Business Park Avenue, Building C, Suite 400"},
             {PR_LOCALITY_A, std::string("Springfield")},
             {PR_POSTAL_CODE_A, s.substr(0, 5) + "-6789"},
             {PR_COUNTRY_A, std::string("United States of America")},
             {PR_HOME_ADDRESS_STREET_A, s + " Residential Road, Flat 7"},
             {PR_BUSINESS_HOME_PAGE_A, "https://www.example.com/people/" + s + "/profile"},
             {PR_CREATION_TIME, wabstub::Time("2020-01-02T03:04:05.0000000Z")},
             {PR_LAST_MODIFICATION_TIME, wabstub::Time("2024-05-06T07:08:09.0000000Z")},
             {PR_BIRTHDAY, wabstub::Time("1980-07-04T00:00:00.0000000Z")}});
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
