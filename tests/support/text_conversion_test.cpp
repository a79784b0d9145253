#include "support/Bstr.h"
#include "support/com_error.h"
#include "common/TestText.h"  // Held: what a BSTR holds, by the system's own length
#include <gtest/gtest.h>
#include <string>

TEST(NarrowToBstr, NullEmptyAndLengthConventions)
{
    EXPECT_EQ(nullptr, NarrowToBstr(nullptr, -1).get());

    CBstr fromLiteral = NarrowToBstr("", -1);
    ASSERT_NE(nullptr, fromLiteral.get());
    EXPECT_EQ(0u, SysStringLen(fromLiteral.get()));

    CBstr fromString = NarrowToBstr(std::string());
    ASSERT_NE(nullptr, fromString.get());
    EXPECT_EQ(0u, SysStringLen(fromString.get()));

    const std::string withNul("ab\0cd", 5);
    CBstr whole = NarrowToBstr(withNul);
    EXPECT_EQ(std::wstring(L"ab\0cd", 5), Held(whole.get()));
    CBstr terminated = NarrowToBstr(withNul.c_str(), -1);
    EXPECT_EQ(L"ab", Held(terminated.get()));
}

TEST(BstrToNarrow, NullEmptyEmbeddedNulAndForeignCharacters)
{
    EXPECT_EQ("", BstrToNarrow(nullptr));
    CBstr empty(L"");
    EXPECT_EQ("", BstrToNarrow(empty.get()));

    CBstr withNul = CBstr::Attach(SysAllocStringLen(L"x\0y", 3));
    EXPECT_EQ(std::string("x\0y", 3), BstrToNarrow(withNul.get()));

    // Not in the ANSI code page: the code page's default character, no error.
    CBstr foreign(L"a\x4E2D"
                  L"b");
    EXPECT_EQ("a?b", BstrToNarrow(foreign.get()));
}

TEST(TextConversion, RoundTripsAnsiTextOfAnySize)
{
    const std::string texts[] = {
        "Zo\xEB M\xFCller",                  // within the ANSI code page (1252)
        std::string(1 << 20, 'x') + "\xE9",  // 1 MB
    };
    for (const std::string& text : texts) {
        CBstr b = NarrowToBstr(text);
        ASSERT_EQ(text.size(), SysStringLen(b.get()));
        EXPECT_EQ(text, BstrToNarrow(b.get()));
    }
    CBstr umlaut = NarrowToBstr("\xFC", -1);
    EXPECT_EQ(L"\x00FC", Held(umlaut.get()));
}

TEST(CBstr, CopiesKeepTheExactLength)
{
    CBstr original = CBstr::Attach(SysAllocStringLen(L"a\0b", 3));
    CBstr copy(original);
    EXPECT_NE(original.get(), copy.get());
    EXPECT_EQ(std::wstring(L"a\0b", 3), Held(copy.get()));

    CBstr& alias = copy;
    copy = alias;  // self-assignment keeps the string
    EXPECT_EQ(std::wstring(L"a\0b", 3), Held(copy.get()));

    EXPECT_EQ(nullptr, CBstr::Copy(nullptr).get());
    CBstr empty = CBstr::Copy(CBstr(L"").get());
    EXPECT_NE(nullptr, empty.get());
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(CBstr().IsEmpty());
}

TEST(CBstr, ConcatenationIsNeverNull)
{
    CBstr none;
    CBstr both = none + none;
    ASSERT_NE(nullptr, both.get());
    EXPECT_EQ(0u, both.Length());

    CBstr joined = CBstr(L"Class") + L"." + CBstr(L"Method");
    EXPECT_EQ(L"Class.Method", Held(joined.get()));
    EXPECT_EQ(L"x", Held((none + L"x").get()));
}
