#include "object/ContactCache.h"
#include "support/Bstr.h"
#include <gtest/gtest.h>
#include <functional>
#include <stdexcept>

namespace {

// A cache holding three contacts as a load leaves them: fresh, each with a
// stored identifier and its text.
class LoadedCache : public CContactCache
{
public:
    LoadedCache()
    {
        for (int i = 0; i < 3; ++i) {
            m_abIds[i][0] = BYTE(0xA0 + i);
            m_sbIds[i] = {1, m_abIds[i]};
            CContact c;
            c.m_strDisplayName = "Contact " + std::to_string(i + 1);
            c.m_strEntryID = EntryIDToHex(m_sbIds[i]);
            c.SetEntryID(&m_sbIds[i]);
            Append(c);
        }
    }
    SBinary m_sbIds[3];
    BYTE m_abIds[3][1];
};

CContact Named(const std::string& name, const std::string& entryId = "")
{
    CContact c;
    c.m_strDisplayName = name;
    c.m_strEntryID = entryId;
    return c;
}

void ExpectSubscriptError(const std::function<void()>& f)
{
    try {
        f();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("DOZA_ZOZuz :: Subscript out of range", e.what());
    }
}

}  // namespace

TEST(ContactCache, PositionsOutsideTheCacheChangeNothing)
{
    LoadedCache cache;
    for (LONG n : {-1L, 3L, 100L}) {
        SCOPED_TRACE(n);
        ExpectSubscriptError([&] { cache.GetContact(n); });
        ExpectSubscriptError([&] { cache.SetContact(n, Named("x")); });
        ExpectSubscriptError([&] { cache.DeleteContact(n); });
    }
    EXPECT_EQ(3, cache.GetCount());
    for (LONG n = 0; n < 3; ++n) EXPECT_FALSE(cache.GetContact(n).IsModified());
}

TEST(ContactCache, DeleteOnlyMarks)
{
    LoadedCache cache;
    cache.DeleteContact(1);
    EXPECT_EQ(3, cache.GetCount());
    CContact c = cache.GetContact(1);
    EXPECT_EQ("Contact 2", c.m_strDisplayName);
    EXPECT_TRUE(c.IsDeleted());
    EXPECT_TRUE(c.IsModified());
    EXPECT_EQ(&cache.m_sbIds[1], c.GetEntryID());
}

TEST(ContactCache, SetKeepsTheStoredIdentifierAndRevivesADeletedContact)
{
    LoadedCache cache;
    cache.DeleteContact(0);
    cache.SetContact(0, Named("Renamed", "whatever the client wrote"));
    CContact c = cache.GetContact(0);
    EXPECT_EQ("Renamed", c.m_strDisplayName);
    EXPECT_EQ("whatever the client wrote", c.m_strEntryID);
    EXPECT_TRUE(c.IsModified());
    EXPECT_FALSE(c.IsDeleted());
    EXPECT_EQ(&cache.m_sbIds[0], c.GetEntryID());
}

TEST(ContactCache, AddAppendsOrReplacesByExactEntryIDText)
{
    struct Case
    {
        const char* entryId;
        LONG count;
        LONG replaced;
    };
    const Case cases[] = {
        {"", 4, -1},
        {"A2", 3, 2},   // the third contact's identifier text
        {"a2", 4, -1},  // case matters
        {"FF", 4, -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.entryId);
        LoadedCache cache;
        cache.DeleteContact(2);  // deleted contacts take part in the search
        cache.AddContact(Named("New", k.entryId));
        ASSERT_EQ(k.count, cache.GetCount());
        LONG at = k.replaced >= 0 ? k.replaced : k.count - 1;
        CContact c = cache.GetContact(at);
        EXPECT_EQ("New", c.m_strDisplayName);
        EXPECT_TRUE(c.IsModified());
        EXPECT_FALSE(c.IsDeleted());
        EXPECT_EQ(k.replaced >= 0 ? &cache.m_sbIds[k.replaced] : nullptr, c.GetEntryID());
    }
}

TEST(ContactCache, AddedThenDeletedHasNoStoredIdentifier)
{
    LoadedCache cache;
    cache.AddContact(Named("Temp"));
    cache.DeleteContact(3);
    CContact c = cache.GetContact(3);
    EXPECT_TRUE(c.IsModified());
    EXPECT_TRUE(c.IsDeleted());
    EXPECT_EQ(nullptr, c.GetEntryID());
}

TEST(CContact, CopiesShareTheStoredIdentifier)
{
    LoadedCache cache;
    {
        CContact copy = cache.GetContact(0);
        EXPECT_EQ(&cache.m_sbIds[0], copy.GetEntryID());
    }
    EXPECT_EQ(0xA0, cache.GetContact(0).GetEntryID()->lpb[0]);
}

// The cache packs a contact's texts into one block; each must come back whole
// and in its own field, across the lengths where the packing changes form and
// when a contact is replaced by a longer or shorter one in the same place.
TEST(ContactCache, EveryTextComesBackWholeAndInItsField)
{
    LoadedCache cache;
    for (size_t cch :
         {size_t(0), size_t(1), size_t(254), size_t(255), size_t(256), size_t(70000), size_t(3)}) {
        SCOPED_TRACE(cch);
        CContact in;
        for (int i = 0; i < CONTACT_TEXT_FIELDS; ++i)
            in.*g_ContactFields[i].pMember = std::string(cch, char('a' + i));
        in.m_strHomeFaxNumber = std::string("with\0nul", 8) + std::string(cch, 'x');
        cache.SetContact(1, in);

        CContact out = cache.GetContact(1);
        CContactRecord record = cache.RecordAt(1);
        for (const CContactField& f : g_ContactFields) {
            SCOPED_TRACE(f.pszName);
            EXPECT_EQ(in.*f.pMember, out.*f.pMember);
            EXPECT_EQ(in.*f.pMember, BstrToNarrow(record.get().*f.pRecordField));
        }
        // The neighbour is untouched; its identifier text is made from its identifier.
        EXPECT_EQ("Contact 3", cache.GetContact(2).m_strDisplayName);
        EXPECT_EQ("A2", cache.GetContact(2).m_strEntryID);
        EXPECT_EQ("A2", BstrToNarrow(cache.RecordAt(2).get().EntryID));
    }
}
