// The other process of the server tests that need two: sets one text field
// of one contact through the registered server and flushes.
// Usage: book_writer INDEX FIELD VALUE, FIELD being the text field's position
// in the record. Exit code 0, or 1 with the failure on standard error.
#include "interface/RecordOwner.h"
#include "support/com_ptr.h"
#include <windows.h>
#include <oleauto.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Fail(const char* pszStep, HRESULT hr)
{
    std::fprintf(stderr, "%s failed with 0x%08lX\n", pszStep, static_cast<unsigned long>(hr));
    return 1;
}

int Write(LONG nIndex, int nField, const std::wstring& wstrValue)
{
    com_ptr<IVORN_ZOZuz> pBook;
    HRESULT hr = CoCreateInstance(CLSID_DOZA_ZOZuz, nullptr, CLSCTX_INPROC_SERVER, IID_IVORN_ZOZuz,
                                  pBook.put_as<void>());
    if (FAILED(hr)) return Fail("CoCreateInstance", hr);
    CContactRecord record;
    hr = pBook->GetItem(nIndex, record.put());
    if (SUCCEEDED(hr)) {
        record.SetText(g_RecordTextFields[nField], wstrValue.data(),
                       static_cast<UINT>(wstrValue.size()));
        hr = pBook->SetItem(nIndex, &record.get());
        if (SUCCEEDED(hr)) hr = pBook->Flush();
    }
    return FAILED(hr) ? Fail("GetItem, SetItem or Flush", hr) : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: book_writer INDEX FIELD VALUE\n");
        return 2;
    }
    int nField = std::atoi(argv[2]);
    if (nField < 0 || nField >= CONTACT_TEXT_FIELDS) return 2;
    std::string strValue = argv[3];
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) return Fail("CoInitializeEx", hr);
    int nExit = Write(std::atol(argv[1]), nField, std::wstring(strValue.begin(), strValue.end()));
    CoUninitialize();
    return nExit;
}
