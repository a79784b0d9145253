#include "common/ThreadErrorInfo.h"
#include "support/ErrorInfo.h"
#include "support/com_error.h"
#include <gtest/gtest.h>
#include <functional>
#include <stdexcept>

// A class of the guard's own, named as the server's.
struct CGuardedClass;
template <>
struct coclass_traits<CGuardedClass>
{
    static constexpr char name[] = "DOZA_ZOZuz";
};

namespace {

// The interface the guarded method belongs to (IVORN_ZOZuz's identifier).
const GUID g_iidGuarded = {
    0xE846454B, 0xFDEE, 0x4035, {0xB1, 0x7C, 0x21, 0x67, 0x4C, 0xC5, 0xE7, 0x7F}};

// A failing operation of the class, guarded as every method is.
HRESULT FailingMethod(const std::function<void()>& raise)
{
    return method_guarded<CGuardedClass>(L"GetItem", g_iidGuarded, [&] {
        raise();
        return S_OK;
    });
}

struct Foreign
{};

}  // namespace

TEST(HResultFromWin32, MapsCodesLikeTheSystem)
{
    EXPECT_EQ(static_cast<HRESULT>(0x80070005), HResultFromWin32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(S_OK, HResultFromWin32(0));
    EXPECT_EQ(-5, HResultFromWin32(-5));
    EXPECT_EQ(static_cast<HRESULT>(0x80072345), HResultFromWin32(0x12345));
}

TEST(RaisingFunctions, RaiseOnlyOnFailure)
{
    EXPECT_NO_THROW(RaiseOnWin32Error(ERROR_SUCCESS));
    EXPECT_NO_THROW(RaiseOnFailure(S_FALSE));
    try {
        RaiseOnWin32Error(ERROR_FILE_NOT_FOUND);
        FAIL();
    } catch (const com_error& e) {
        EXPECT_EQ(static_cast<HRESULT>(0x80070002), e.m_hr);
    }
    try {
        RaiseOnFailure(E_NOINTERFACE);
        FAIL();
    } catch (const com_error& e) {
        EXPECT_EQ(E_NOINTERFACE, e.m_hr);
    }
    SetLastError(0);
    try {
        RaiseLastWin32Error();
    } catch (const com_error& e) {
        EXPECT_EQ(S_OK, e.m_hr);  // a zero last error still raises
    }
}

TEST(ComError, WhatIsTheSystemMessageOrEmpty)
{
    com_error known(ERROR_ACCESS_DENIED);
    std::string text = known.what();
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ("\r\n", text.substr(text.size() - 2)) << "the message keeps its line break";
    EXPECT_EQ(text, known.what());

    com_error unknown(static_cast<HRESULT>(0x8004FFFF));
    ASSERT_NE(nullptr, unknown.what());
    EXPECT_STREQ("", unknown.what());

    com_error copy(known);
    EXPECT_EQ(text, copy.what());
    EXPECT_EQ(known.m_hr, copy.m_hr);
}

TEST(Guard, TranslatesEachKindOfFailure)
{
    struct Case
    {
        const char* name;
        std::function<void()> raise;
        HRESULT hr;
        const wchar_t* description;  // null: no description at all
    };
    const Case cases[] = {
        {"subscript", [] { throw std::runtime_error("DOZA_ZOZuz :: Subscript out of range"); },
         E_FAIL, L"DOZA_ZOZuz :: Subscript out of range"},
        {"memory", [] { throw std::bad_alloc(); }, E_FAIL, L"bad allocation"},
        {"length", [] { throw std::length_error("too long"); }, E_FAIL, L"too long"},
        {"com_error", [] { throw com_error(static_cast<HRESULT>(0x80070057)); },
         static_cast<HRESULT>(0x80070057), nullptr},
        {"com_error S_OK", [] { throw com_error(S_OK); }, S_OK, nullptr},
        {"com_error with a description",
         [] { throw com_error(E_ACCESSDENIED, L"the book is read-only"); }, E_ACCESSDENIED,
         L"the book is read-only"},
        {"bare HRESULT", [] { throw static_cast<long>(0x80040154); },
         static_cast<HRESULT>(0x80040154), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearThreadErrorInfo();
        EXPECT_EQ(c.hr, FailingMethod(c.raise));
        auto info = TakeThreadErrorInfo();
        ASSERT_TRUE(info) << "error information is published for every failure";
        EXPECT_EQ(L"DOZA_ZOZuz.GetItem", info->source);
        EXPECT_TRUE(IsEqualGUID(g_iidGuarded, info->guid));
        EXPECT_FALSE(info->bHasHelpFile);
        if (c.description)
            EXPECT_EQ(c.description, info->description);
        else
            EXPECT_TRUE(info->description.empty());
    }
}

TEST(Guard, NothingEscapesNotEvenForeignExceptions)
{
    EXPECT_EQ(E_UNEXPECTED, FailingMethod([] { throw Foreign(); }));
    EXPECT_EQ(S_OK, FailingMethod([] {}));
}

TEST(Guard, SourceIsWhicheverNameIsThere)
{
    struct Case
    {
        const wchar_t* method;
        const wchar_t* itf;
        const wchar_t* source;
    };
    const Case cases[] = {
        {L"Release", nullptr, L"Release"},
        {nullptr, L"ClassFactory", L"ClassFactory"},
        {L"CreateInstance()", L"ClassFactory", L"ClassFactory.CreateInstance()"},
        {L"", L"", L""},
    };
    for (const Case& c : cases) {
        CSourceInfo si(c.method, GUID_NULL, c.itf);
        CBstr text = si.SourceText();
        EXPECT_EQ(c.source, std::wstring(text.get() ? text.get() : L"", text.Length()));
    }
    EXPECT_EQ(nullptr, CSourceInfo(nullptr, GUID_NULL, nullptr).SourceText().get());
}

TEST(PublishErrorInfo, SetsOnlyWhatIsGiven)
{
    CBstr description(L"what went wrong");
    EXPECT_EQ(E_ABORT,
              PublishErrorInfo(E_ABORT, description.get(), nullptr, GUID_NULL, nullptr, 0));
    auto info = TakeThreadErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(L"what went wrong", info->description);
    EXPECT_FALSE(info->bHasSource);
    EXPECT_FALSE(info->bHasHelpFile);
}

TEST(PublishErrorInfo, LaterSuccessLeavesTheFailureInPlace)
{
    ClearThreadErrorInfo();
    EXPECT_EQ(E_FAIL, FailingMethod([] { throw std::runtime_error("first"); }));
    EXPECT_EQ(S_OK, FailingMethod([] {}));
    auto info = TakeThreadErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(L"first", info->description);
}
