/*
 * Checks the conversion between the record a COM client passes and the internal CContact, in both
 * directions, together with the helpers for times and entry identifiers. The functions are called
 * directly, without creating a COM object. Most conversion tests walk g_ContactFields, which pairs
 * a field's name with its place in the record. ClientRecord supplies a filled record and
 * NullRecord a raw one without an owner, so strings put into the latter are freed by the test
 * itself.
 */
#include "object/ContactRecord.h"
#include "common/TestText.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace {

// A client's record: every text field holds its own name plus a character of
// the ANSI code page, the numbers are odd values.
CContactRecord ClientRecord()
{
    CContactRecord record;
    for (const CContactField& f : g_ContactFields) {
        // The ASCII name is widened character by character, so FirstName becomes
        // "FirstName\x00E9". As the texts differ from field to field, two swapped fields show up.
        std::wstring text(f.pszName, f.pszName + std::strlen(f.pszName));
        text += L"\x00E9";
        record.SetText(f.pRecordField, text.data(), static_cast<UINT>(text.size()));
    }
    record.get().CreationTime = 1234567890.0;
    record.get().LastModificationTime = -1.0;
    record.get().BirthdayDay = 45;  // no range test
    record.get().BirthdayMonth = 0;
    return record;
}

// A plain structure that frees nothing: a test that allocates a string into it must also free it.
DOZA_ZOZuzContact NullRecord()
{
    DOZA_ZOZuzContact r;
    std::memset(&r, 0, sizeof(r));
    return r;
}

}  // namespace

TEST(RecordToContact, TakesEveryFieldAndNoMarks)
{
    const CContactRecord client = ClientRecord();
    // The conversion is given a temporary copy, so client keeps its own strings.
    CContact c = RecordToContact(CContactRecord(client.get()));
    // The wide character \x00E9 has become the single byte E9, as the contact stores ANSI text.
    EXPECT_EQ("FirstName\xE9", c.m_strFirstName);
    EXPECT_EQ("PersonalHomePage\xE9", c.m_strPersonalHomePage);
    EXPECT_EQ("EntryID\xE9", c.m_strEntryID);
    EXPECT_EQ("BusinessAddressState\xE9", c.m_strBusinessAddressState);
    EXPECT_EQ(1234567890.0, c.m_dCreationTime);
    EXPECT_EQ(-1.0, c.m_dLastModificationTime);
    EXPECT_EQ(45, c.m_nBirthdayDay);
    EXPECT_EQ(0, c.m_nBirthdayMonth);
    EXPECT_FALSE(c.IsModified());
    EXPECT_FALSE(c.IsDeleted());
    // The identifier's text is in m_strEntryID, but no binary identifier is made from it.
    EXPECT_EQ(nullptr, c.GetEntryID());
}

TEST(RecordConversion, RoundTripGivesTheSame31Values)
{
    const CContactRecord client = ClientRecord();
    CContactRecord back = ContactToRecord(RecordToContact(CContactRecord(client.get())));
    // The loop goes through pointers to members and compares texts, not pointers, since the two
    // records own separate strings.
    for (const CContactField& f : g_ContactFields)
        EXPECT_EQ(Held(client.get().*f.pRecordField), Held(back.get().*f.pRecordField))
            << f.pszName;
    EXPECT_EQ(client.get().CreationTime, back.get().CreationTime);
    EXPECT_EQ(client.get().LastModificationTime, back.get().LastModificationTime);
    EXPECT_EQ(45, back.get().BirthdayDay);
    EXPECT_EQ(0, back.get().BirthdayMonth);
}

TEST(RecordConversion, NullAndEmptyStringsDescribeTheSameContact)
{
    DOZA_ZOZuzContact nulls = NullRecord();
    CContactRecord empties;
    // Length 0 gives each field an allocated empty string, in contrast to the null pointers in
    // nulls.
    for (const CContactField& f : g_ContactFields) empties.SetText(f.pRecordField, L"", 0);

    CContactRecord fromNulls = ContactToRecord(RecordToContact(CContactRecord(nulls)));
    CContactRecord fromEmpties = ContactToRecord(RecordToContact(empties));
    for (const CContactField& f : g_ContactFields) {
        // Every text field of a returned record is a real, empty string.
        ASSERT_NE(nullptr, fromNulls.get().*f.pRecordField) << f.pszName;
        // SysStringLen returns 0 for a null pointer too, so the check before it is what proves
        // that a string is there.
        EXPECT_EQ(0u, SysStringLen(fromNulls.get().*f.pRecordField));
        EXPECT_EQ(0u, SysStringLen(fromEmpties.get().*f.pRecordField));
    }
}

TEST(RecordConversion, EntryIDTextIsKeptAsGiven)
{
    DOZA_ZOZuzContact r = NullRecord();
    // Lower-case digits on purpose: EntryIDToHex writes upper case, so a text that was decoded and
    // written anew would come back changed.
    r.EntryID = SysAllocString(L"00ab1f");
    CContact c = RecordToContact(CContactRecord(r));
    EXPECT_EQ("00ab1f", c.m_strEntryID);
    EXPECT_EQ(L"00ab1f", Held(ContactToRecord(c).get().EntryID));
    // The wrapper worked on a copy, so this string still belongs to r.
    SysFreeString(r.EntryID);
}

TEST(CContactRecord, CopiesTheCallersStringsAndReleasesItsOwn)
{
    DOZA_ZOZuzContact r = NullRecord();
    // Three characters with a NUL in the middle: a copy that relied on the terminator would keep
    // just the a.
    r.LastName = SysAllocStringLen(L"a\0b", 3);
    r.BirthdayMonth = 7;

    DOZA_ZOZuzContact out = NullRecord();
    {
        CContactRecord copy(r);
        // Different pointers mean a deep copy, without which both owners would free the same
        // string.
        EXPECT_NE(r.LastName, copy.get().LastName) << "the caller keeps its strings";
        CContactRecord second(NullRecord());
        second = copy;
        EXPECT_EQ(std::wstring(L"a\0b", 3), Held(second.get().LastName));
        // Release moves the strings into out and leaves null pointers behind, so the destructor of
        // second has nothing left to free.
        second.Release(&out);
        EXPECT_EQ(nullptr, second.get().LastName);
    }
    // The wrapper is gone; the strings it released now belong to out.
    EXPECT_EQ(std::wstring(L"a\0b", 3), Held(out.LastName));
    EXPECT_EQ(nullptr, out.FirstName);
    EXPECT_EQ(7, out.BirthdayMonth);
    // The strings in out and in r are separate allocations, and each is freed once.
    SysFreeString(out.LastName);
    SysFreeString(r.LastName);
}

TEST(ContactTimes, ExactUtcSecondsAndBirthdayParts)
{
    // Splits the 64-bit count of 100-nanosecond steps into the two halves of a FILETIME; the DWORD
    // cast keeps the low 32 bits.
    auto ft = [](ULONGLONG v) {
        FILETIME f;
        f.dwLowDateTime = DWORD(v);
        f.dwHighDateTime = DWORD(v >> 32);
        return f;
    };
    // The start of 1970 in FILETIME units, which count from 1601.
    constexpr ULONGLONG k1970 = 116444736000000000ULL;
    struct Case
    {
        ULONGLONG filetime;
        double seconds;
    };
    // 15 s plus 9,999,999 steps is one step short of 16 s and gives 15. Half a second before 1970
    // gives -1, where cutting off the fraction would give 0. A value that is no calendar time
    // gives 0.
    const Case cases[] = {
        {k1970, 0.0},
        {k1970 + 15ULL * 10000000ULL + 9999999ULL, 15.0},  // fractions are dropped
        {k1970 - 5000000ULL, -1.0},                        // before 1970: rounded down
        {0x8000000000000000ULL, 0.0},                      // not a calendar time
    };
    for (const Case& c : cases) EXPECT_EQ(c.seconds, FileTimeToUnixSeconds(ft(c.filetime)));

    // 1980-07-04 00:00 UTC
    LONG nDay = 0, nMonth = 0;
    // 331,516,800 s are 3837 days: 3652 up to the start of 1980 and 185 more, which in that leap
    // year lead to 4 July.
    ASSERT_TRUE(FileTimeToBirthday(ft(k1970 + 331516800ULL * 10000000ULL), nDay, nMonth));
    EXPECT_EQ(4, nDay);
    EXPECT_EQ(7, nMonth);
    EXPECT_FALSE(FileTimeToBirthday(ft(0x8000000000000000ULL), nDay, nMonth));
}

TEST(EntryIDText, TwoUppercaseDigitsPerByte)
{
    EXPECT_EQ("0A", ByteToHex(0x0A));
    EXPECT_EQ("FF", ByteToHex(0xFF));
    // The bytes not listed are zero.
    BYTE bytes[16] = {0x00, 0x1F, 0xA0};
    // The count decides how much is read: 3 bytes give 6 digits, with the leading zeros kept, and
    // 16 bytes give 32.
    SBinary sb = {3, bytes};
    EXPECT_EQ("001FA0", EntryIDToHex(sb));
    sb.cb = 16;
    EXPECT_EQ(32u, EntryIDToHex(sb).size());
}
