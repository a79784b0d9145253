#include "support/GuidText.h"
#include "DOZA_ZOZuz_h.h"
#include <gtest/gtest.h>

namespace {

std::wstring Text(BSTR b)
{
    CBstr owner = CBstr::Attach(b);
    return std::wstring(b, SysStringLen(b));
}

// {00000000-0000-0000-C000-000000000046}, whose last groups show byte order.
const GUID IID_IUnknown_ = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

}  // namespace

TEST(GuidToBstr, LowercaseRegistryForm)
{
    struct Case
    {
        const GUID* guid;
        bool braces;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {&IID_IVORN_ZOZuz, true, L"{e846454b-fdee-4035-b17c-21674cc5e77f}"},
        {&IID_IVORN_ZOZuz, false, L"e846454b-fdee-4035-b17c-21674cc5e77f"},
        {&GUID_NULL, false, L"00000000-0000-0000-0000-000000000000"},
        {&IID_IUnknown_, true, L"{00000000-0000-0000-c000-000000000046}"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, Text(GuidToBstr(*c.guid, c.braces)));
}

TEST(GuidToNarrow, SystemClsidText)
{
    EXPECT_EQ("{E846454B-FDEE-4035-B17C-21674CC5E77F}", GuidToNarrow(IID_IVORN_ZOZuz));
    EXPECT_EQ("{5B3624EF-B213-43E7-A8E5-A94CD3BBDC01}", GuidToNarrow(CLSID_DOZA_ZOZuz));
}
