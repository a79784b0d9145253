// A client of the registered server across apartments, built for each
// architecture: from the multithreaded apartment it creates the
// apartment-threaded object, which COM then reaches through the type-library
// marshaler. It needs the class, the interface keys and the type library of
// its own architecture. Prints "proxy <count> <first display name>" and exits
// 0, or prints the failing step and exits 1.
#include "DOZA_ZOZuz_h.h"
#include "interface/RecordOwner.h"
#include "support/com_ptr.h"
#include <cstdio>

namespace {

int Fail(const char* pszStep, HRESULT hr)
{
    std::printf("%s failed with 0x%08lX\n", pszStep, static_cast<unsigned long>(hr));
    return 1;
}

}  // namespace

int main()
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
    int nExit = [] {
        com_ptr<IVORN_ZOZuz> pBook;
        HRESULT hr = CoCreateInstance(CLSID_DOZA_ZOZuz, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IVORN_ZOZuz, pBook.put_as<void>());
        if (FAILED(hr)) return Fail("CoCreateInstance", hr);
        // The object itself answers no other interface: a proxy manager does.
        com_ptr<IMultiQI> pProxy;
        if (FAILED(pBook->QueryInterface(IID_IMultiQI, pProxy.put_as<void>())))
            return Fail("QueryInterface(IMultiQI): not a proxy", E_NOINTERFACE);
        long nCount = 0;
        if (FAILED(hr = pBook->Count(&nCount))) return Fail("Count", hr);
        CContactRecord contact;
        char szName[256] = "";
        if (nCount > 0) {
            if (FAILED(hr = pBook->GetItem(1, contact.put()))) return Fail("GetItem", hr);
            if (contact.get().DisplayName)
                WideCharToMultiByte(CP_UTF8, 0, contact.get().DisplayName, -1, szName,
                                    sizeof szName, nullptr, nullptr);
        }
        std::printf("proxy %ld %s\n", nCount, szName);
        return 0;
    }();
    CoUninitialize();
    return nExit;
}
