#include "support/GuidText.h"
#include <gtest/gtest.h>

namespace {

std::wstring Text(const CBstr& bstr)
{
    return std::wstring(bstr.get(), bstr.Length());
}

// The server's interface and class identifiers, written out: every digit differs.
const GUID g_iidServer = {
    0xE846454B, 0xFDEE, 0x4035, {0xB1, 0x7C, 0x21, 0x67, 0x4C, 0xC5, 0xE7, 0x7F}};
const GUID g_clsidServer = {
    0x5B3624EF, 0xB213, 0x43E7, {0xA8, 0xE5, 0xA9, 0x4C, 0xD3, 0xBB, 0xDC, 0x01}};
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
        {&g_iidServer, true, L"{e846454b-fdee-4035-b17c-21674cc5e77f}"},
        {&g_iidServer, false, L"e846454b-fdee-4035-b17c-21674cc5e77f"},
        {&GUID_NULL, false, L"00000000-0000-0000-0000-000000000000"},
        {&IID_IUnknown_, true, L"{00000000-0000-0000-c000-000000000046}"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, Text(GuidToBstr(*c.guid, c.braces)));
}

TEST(GuidToNarrow, SystemClsidText)
{
    EXPECT_EQ("{E846454B-FDEE-4035-B17C-21674CC5E77F}", GuidToNarrow(g_iidServer));
    EXPECT_EQ("{5B3624EF-B213-43E7-A8E5-A94CD3BBDC01}", GuidToNarrow(g_clsidServer));
}
