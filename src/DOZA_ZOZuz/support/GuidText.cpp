#include "support/GuidText.h"
#include "support/com_error.h"
#include "support/unique_any.h"
#include <objbase.h>
#include <new>

CBstr GuidToBstr(const GUID& guid, bool bBraces)
{
    static const wchar_t szDigits[] = L"0123456789abcdef";
    // Data1..Data3 are little-endian numbers, Data4 is read byte by byte.
    static const int anOrder[] = {3,  2, 1, 0,  -1, 5,  4,  -1, 7,  6,
                                  -1, 8, 9, -1, 10, 11, 12, 13, 14, 15};
    const BYTE* pb = reinterpret_cast<const BYTE*>(&guid);

    CBstr bstr = CBstr::Attach(AllocBstrLen(nullptr, bBraces ? 38 : 36));
    wchar_t* p = bstr.get();
    if (bBraces) *p++ = L'{';
    for (int n : anOrder) {
        if (n < 0) {
            *p++ = L'-';
        } else {
            *p++ = szDigits[pb[n] >> 4];
            *p++ = szDigits[pb[n] & 0xF];
        }
    }
    if (bBraces) *p++ = L'}';
    return bstr;
}

std::string GuidToNarrow(const GUID& guid)
{
    unique_any<LPOLESTR, close_with<CoTaskMemFree>> text;
    HRESULT hr = StringFromCLSID(guid, text.put());
    if (FAILED(hr) || !text) throw std::bad_alloc();  // it fails only for lack of memory
    char sz[64] = {};
    int cch = WideCharToMultiByte(CP_ACP, 0, text.get(), -1, sz, sizeof(sz), nullptr, nullptr);
    if (cch == 0) RaiseLastWin32Error();
    return sz;
}
