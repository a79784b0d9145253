// The six operations through a real object of the DLL, on a book with no
// address-book library behind it (a closed store): the cache rules and the
// error information do not depend on what the store holds.
#include "common/ServerDll.h"
#include "common/TestText.h"
#include "common/ThreadErrorInfo.h"
#include "interface/RecordOwner.h"
#include <gtest/gtest.h>
#include <cstring>

namespace {

// Each test gets a new object from the DLL. TearDown drops it, and m_server, declared before
// m_object, is destroyed last, so the DLL's owner outlives the object made from it.
class Operations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        m_object = m_server.Create();
        // A fatal failure here skips the test body, so no test calls through an empty pointer;
        // TearDown still runs.
        ASSERT_TRUE(m_object);
    }
    void TearDown() override
    {
        // The release has to come before CoUninitialize. Left to the member's destructor it would
        // happen after the apartment is gone.
        m_object.reset();
        CoUninitialize();
    }

    // Appends contacts named "Contact 1".. with the given entry-identifier texts.
    void Add(std::initializer_list<const wchar_t*> entryIds)
    {
        // The numbering starts at 1 in each call, so a second Add in the same test would give the
        // same names again.
        int n = 0;
        for (const wchar_t* id : entryIds) {
            // The record and its strings go at the end of each pass, so the names read back later
            // must come from the object's own copies.
            CContactRecord r;
            r.get().DisplayName = SysAllocString((L"Contact " + std::to_wstring(++n)).c_str());
            r.get().EntryID = SysAllocString(id);
            ASSERT_EQ(S_OK, m_object->AddItem(&r.get()));
        }
    }
    LONG Count()
    {
        // Starts at -1 so that a call which writes nothing cannot pass for an empty book.
        LONG n = -1;
        EXPECT_EQ(S_OK, m_object->Count(&n));
        return n;
    }
    std::wstring DisplayNameAt(LONG index)
    {
        // Indices count from 1. The strings GetItem hands out belong to r, and the returned
        // std::wstring is made before r frees them.
        CContactRecord r;
        EXPECT_EQ(S_OK, m_object->GetItem(index, r.put()));
        return Held(r.get().DisplayName);
    }

    ServerDll m_server;
    com_ptr<IVORN_ZOZuz> m_object;
};

// The failing call is made while the arguments are evaluated, so its error information is the
// latest on the thread when the body takes it. The source text tells which operation published it.
void ExpectSubscriptError(HRESULT hr, const wchar_t* source)
{
    EXPECT_EQ(E_FAIL, hr);
    auto info = TakeThreadErrorInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(L"DOZA_ZOZuz :: Subscript out of range", info->description);
    EXPECT_EQ(source, info->source);
    EXPECT_TRUE(IsEqualGUID(IID_IVORN_ZOZuz, info->guid));
    EXPECT_FALSE(info->bHasHelpFile);
}

}  // namespace

TEST_F(Operations, NullPointersGiveEPointerAndPublishNothing)
{
    // Information left by an earlier call would make the check after the four calls fail for the
    // wrong reason.
    ClearThreadErrorInfo();
    EXPECT_EQ(E_POINTER, m_object->Count(nullptr));
    EXPECT_EQ(E_POINTER, m_object->GetItem(1, nullptr));
    EXPECT_EQ(E_POINTER, m_object->SetItem(1, nullptr));
    EXPECT_EQ(E_POINTER, m_object->AddItem(nullptr));
    EXPECT_FALSE(TakeThreadErrorInfo());
    EXPECT_EQ(0, Count());
}

TEST_F(Operations, IndicesOutsideTheListFailAndChangeNothing)
{
    Add({L"", L""});
    // With two contacts, 1 and 2 are valid: 0 and -1 lie below them, 3 is just past the end, and
    // the largest LONG would overflow if the code added one to it.
    for (LONG index : {0L, -1L, 3L, 0x7FFFFFFFL}) {
        SCOPED_TRACE(index);
        CContactRecord untouched;
        // A byte pattern in place of zeros shows a write of any value: a GetItem that cleared the
        // record before it checked the index would be caught by the memcmp.
        std::memset(&untouched.get(), 0x5A, sizeof(untouched.get()));
        DOZA_ZOZuzContact before = untouched.get();
        ExpectSubscriptError(m_object->GetItem(index, &untouched.get()), L"DOZA_ZOZuz.GetItem");
        EXPECT_EQ(0, std::memcmp(&before, &untouched.get(), sizeof(before)));
        // The pattern bytes are no real BSTR pointers. They must be zeroed before the record's
        // destructor frees its strings.
        std::memset(&untouched.get(), 0, sizeof(untouched.get()));

        // A valid record, so the index is the sole reason left for SetItem to fail.
        CContactRecord replacement;
        replacement.get().DisplayName = SysAllocString(L"replacement");
        ExpectSubscriptError(m_object->SetItem(index, &replacement.get()), L"DOZA_ZOZuz.SetItem");
        ExpectSubscriptError(m_object->DeleteItem(index), L"DOZA_ZOZuz.DeleteItem");
    }
    EXPECT_EQ(2, Count());
    EXPECT_EQ(L"Contact 1", DisplayNameAt(1));
    EXPECT_EQ(L"Contact 2", DisplayNameAt(2));
}

TEST_F(Operations, GetItemHandsOutEveryStringToTheCaller)
{
    Add({L""});
    CContactRecord r;
    ASSERT_EQ(S_OK, m_object->GetItem(1, r.put()));
    // Add filled in two of the text fields, yet none may come back null: an unset text is handed
    // out as an empty string.
    for (int i = 0; i < CONTACT_TEXT_FIELDS; ++i)
        EXPECT_NE(nullptr, r.get().*g_RecordTextFields[i]) << "field " << i;
    EXPECT_EQ(L"Contact 1", Held(r.get().DisplayName));
    EXPECT_EQ(0.0, r.get().CreationTime);
    EXPECT_EQ(0, r.get().BirthdayDay);
}

TEST_F(Operations, SetItemThenGetItemReturnsTheRecordsValues)
{
    // Two contacts, so that writing to the second can be shown to leave the first alone.
    Add({L"", L""});
    CContactRecord r;
    r.get().DisplayName = SysAllocString(L"Changed");
    r.get().EntryID = SysAllocString(L"00ab");
    r.get().PersonalHomePage = SysAllocString(L"http://example.org/\x00E9");
    r.get().LastModificationTime = 1700000000.0;
    // No calendar has a day 45; the value is stored and returned without a range check.
    r.get().BirthdayDay = 45;
    ASSERT_EQ(S_OK, m_object->SetItem(2, &r.get()));
    // SetItem copies the strings and neither frees nor takes those of the caller.
    EXPECT_EQ(L"Changed", Held(r.get().DisplayName)) << "the caller keeps its record";

    CContactRecord back;
    ASSERT_EQ(S_OK, m_object->GetItem(2, back.put()));
    EXPECT_EQ(L"Changed", Held(back.get().DisplayName));
    EXPECT_EQ(L"00ab", Held(back.get().EntryID));
    EXPECT_EQ(L"http://example.org/\x00E9", Held(back.get().PersonalHomePage));
    EXPECT_EQ(1700000000.0, back.get().LastModificationTime);
    EXPECT_EQ(45, back.get().BirthdayDay);
    EXPECT_EQ(L"Contact 1", DisplayNameAt(1));
}

TEST_F(Operations, AddItemAppendsOrReplacesByEntryID)
{
    Add({L"", L"K1", L"k2"});
    // K1 is already at index 2, so the contact there is replaced in place and the count stays 3.
    CContactRecord same;
    same.get().DisplayName = SysAllocString(L"Replaced");
    same.get().EntryID = SysAllocString(L"K1");
    ASSERT_EQ(S_OK, m_object->AddItem(&same.get()));
    EXPECT_EQ(3, Count());
    EXPECT_EQ(L"Replaced", DisplayNameAt(2));

    // K2 differs from the stored k2 in case alone and counts as new, so it becomes contact 4. An
    // empty EntryID matches nothing either: the tests that add two of them count two contacts.
    CContactRecord otherCase;
    otherCase.get().DisplayName = SysAllocString(L"Appended");
    otherCase.get().EntryID = SysAllocString(L"K2");
    ASSERT_EQ(S_OK, m_object->AddItem(&otherCase.get()));
    EXPECT_EQ(4, Count());
    EXPECT_EQ(L"Appended", DisplayNameAt(4));
}

TEST_F(Operations, DeletedContactsStayUntilFlush)
{
    Add({L"", L""});
    // Deleting succeeds but neither lowers the count nor moves an index, so a client can go on
    // using the numbers it has.
    ASSERT_EQ(S_OK, m_object->DeleteItem(2));
    EXPECT_EQ(2, Count());
    EXPECT_EQ(L"Contact 2", DisplayNameAt(2));
}

TEST_F(Operations, OddStringsSurviveSetItemAndGetItem)
{
    Add({L""});
    // 1 << 20 is 1,048,576 characters, which is 1 MB at one byte a character.
    const std::wstring big(1 << 20, L'x');
    struct Case
    {
        const char* name;
        BSTR in;
        std::wstring out;
    };
    // A null comes back as an empty string. The embedded NUL needs SysAllocStringLen and the
    // explicit length 3, since both sides would otherwise stop after the a. In the last case the
    // two Chinese characters become one question mark each, while \x00E9 survives.
    const Case cases[] = {
        {"null", nullptr, L""},
        {"empty", SysAllocString(L""), L""},
        {"embedded NUL", SysAllocStringLen(L"a\0b", 3), std::wstring(L"a\0b", 3)},
        {"1 MB", SysAllocStringLen(big.c_str(), static_cast<UINT>(big.size())), big},
        // Outside the ANSI code page: its default character.
        {"foreign", SysAllocString(L"\x4E2D\x6587 \x00E9"), L"?? \x00E9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CContactRecord r;
        // Each string is given away once, to a new record whose field is still null, so nothing is
        // leaked by the assignment or freed twice.
        r.get().LastName = c.in;  // the record frees it
        ASSERT_EQ(S_OK, m_object->SetItem(1, &r.get()));
        CContactRecord back;
        ASSERT_EQ(S_OK, m_object->GetItem(1, back.put()));
        // Checked apart from the text, since the null case must return a real string.
        ASSERT_NE(nullptr, back.get().LastName);
        EXPECT_EQ(c.out, Held(back.get().LastName));
    }
}
