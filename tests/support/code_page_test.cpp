// Which texts the address book's code page holds exactly: the one check behind
// the client's and the scripting component's refusals.
#include "support/CodePage.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

constexpr size_t NONE = std::wstring_view::npos;

TEST(CodePage, FindsTheFirstCharacterTheCodePageCannotHoldExactly)
{
    // The cases are written for Windows-1252, the test prefixes' code page.
    ASSERT_EQ(1252u, GetACP());
    const struct
    {
        std::wstring_view text;
        size_t nExpected;
        char32_t chExpected;
    } cases[] = {
        {L"", NONE, 0},
        {L"Ann Lee", NONE, 0},
        {L"Zo\u00EB M\u00FCller \u20AC\u00BD \u2019", NONE, 0},  // in the page, 0x80 and up too
        {L"who?", NONE, 0},                                      // a real '?' is no replacement
        {L"\u0141ucja", 0, 0x141},                               // best fit: a look-alike "L"
        {L"Ann \uFF21", 4, 0xFF21},                              // best fit: "A"
        {L"Zoe\u0308", 3, 0x308},                                // a combining mark the page lacks
        {L"Iv\u0430n", 2, 0x430},                                // no look-alike: '?'
        {L"x\U0001F600y", 1, 0x1F600},
        {std::wstring_view(L"x\xD800y", 3), 1, 0xD800},  // a surrogate without its pair
    };
    for (const auto& c : cases) {
        const size_t n = FindCharOutsideCodePage(c.text);
        EXPECT_EQ(c.nExpected, n) << testing::PrintToString(std::wstring(c.text));
        if (n != NONE && n == c.nExpected) {
            EXPECT_EQ(c.chExpected, CodePointAt(c.text, n))
                << testing::PrintToString(std::wstring(c.text));
        }
    }
}

}  // namespace
