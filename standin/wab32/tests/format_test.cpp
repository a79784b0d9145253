// The store file as the test library writes and reads it.
#include "standin_test_support.h"

namespace wabstub_test {
namespace {

TEST(StoreFormat, BuilderWritesTheDocumentedShape)
{
    CStandInBook book;
    auto& pab = book.AddContainer("Contacts", true);
    book.AddMailUser(pab, {{g_tagDisplayName, std::string("Ann Smith")},
                           {g_tagEmails, CStrings{"ann@example.org", "a.smith@example.org"}},
                           {g_tagCreation, Time("2021-03-04T05:06:07.1234567Z")},
                           {0x3C600003, int32_t(5)},
                           {0x0FFF0102, CBytes{0x01, 0xAB}}});
    auto& other = book.AddContainer("Work");
    book.AddDistList(other, {{g_tagDisplayName, std::string("Team")}});
    const std::string strPath = NewStorePath();
    book.Write(strPath);

    json expected = R"({"format":"wab32-standin-1","nextId":5,"containers":[
        {"id":1,"name":"Contacts","pab":true,"entries":[{"id":2,"objectType":6,"props":{
            "3001001E":"Ann Smith","3A56101E":["ann@example.org","a.smith@example.org"],
            "30070040":"2021-03-04T05:06:07.1234567Z","3C600003":5,"0FFF0102":"01AB"}}]},
        {"id":3,"name":"Work","pab":false,"entries":[{"id":4,"objectType":8,"props":{"3001001E":"Team"}}]}]})"_json;
    EXPECT_EQ(json::parse(ReadFileText(strPath)), expected);
    EXPECT_EQ(CStandInBook::Read(strPath).Data().vContainers[0].vEntries[0].props,
              pab.vEntries[0].props);
    EXPECT_EQ(GetFileAttributesA(TempPathFor(strPath).c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileA(strPath.c_str());
}

TEST(StoreFormat, AnsiTextIsUtf8InTheFile)
{
    if (GetACP() != 1252) GTEST_SKIP() << "needs code page 1252";
    CStandInBook book;
    book.AddMailUser(book.AddContainer("Contacts", true),
                     {{g_tagDisplayName, std::string("Jos\xE9")}});
    const std::string strPath = NewStorePath();
    book.Write(strPath);
    EXPECT_NE(ReadFileText(strPath).find("\"Jos\xC3\xA9\""), std::string::npos);
    EXPECT_EQ(std::get<std::string>(
                  CStandInBook::Read(strPath).Entries()[0]->props.Find(g_tagDisplayName)->value),
              "Jos\xE9");
    DeleteFileA(strPath.c_str());
}

TEST(StoreFormat, TimesAreUtcWithSevenFractionDigits)
{
    const std::pair<const char*, uint64_t> good[] = {
        {"1601-01-01T00:00:00.0000000Z", 0},
        {"1970-01-01T00:00:00.0000000Z", 116444736000000000ull},
        {"2021-03-04T05:06:07.1234567Z", 132593079671234567ull},
        {"2024-02-29T23:59:59.9999999Z", 133537247999999999ull},
    };
    for (const auto& [sz, n] : good) {
        EXPECT_EQ(FileTimeFromIso(sz).nTicks, n) << sz;
        EXPECT_EQ(FileTimeToIso(CFileTime{n}), sz);
    }
    for (const char* sz :
         {"2021-03-04T05:06:07Z", "2021-03-04 05:06:07.0000000Z", "2021-02-30T00:00:00.0000000Z",
          "2021-03-04T05:06:07.0000000", "1600-12-31T00:00:00.0000000Z", "x"})
        EXPECT_THROW(FileTimeFromIso(sz), CFormatError) << sz;
}

// Files the library never writes itself: other member orders, members it does
// not know, odd but valid numbers, keys given twice (the last counts, as in
// any JSON reader that keeps one value per key), and what is refused.
TEST(StoreFormat, ReadsEveryValidShapeAndRefusesTheRest)
{
    const auto wrap = [](const std::string& strEntries, const std::string& strTop = "") {
        return R"({"containers":[{"entries":[)" + strEntries +
               R"(],"name":"C","id":1,"x":{"y":[1]}}],)" + strTop +
               R"("format":"wab32-standin-1"})";
    };
    struct CCase
    {
        std::string strText;
        uint32_t nObjectType;
        std::string strName;  // PR_DISPLAY_NAME of the first entry
    };
    const CCase valid[] = {
        {wrap(R"({"props":{"3001001E":"Ann"},"objectType":6,"id":2})"), 6, "Ann"},
        {wrap(R"({"id":2,"objectType":8.0,"props":{"3001001E":"Ann"}})"), 8, "Ann"},
        {wrap(R"({"id":2,"objectType":6,"props":{"3001001E":"Old","3001001E":"Ann"}})"), 6, "Ann"},
        {wrap(R"({"id":2,"objectType":6,"id":3,"props":{"3001001E":"Ann"}})"), 6, "Ann"},
        {wrap(R"({"id":2,"objectType":6,"unknown":null,"props":{"3001001E":"Ann"}})",
              R"("nextId":-1,)"),
         6, "Ann"},
        {wrap(R"({"id":2,"objectType":6})", R"("format":"other",)"), 6,
         ""},  // the last "format" counts
    };
    const std::string refused[] = {
        wrap(R"({"id":2,"objectType":6,"props":{"3001001E":"Ann","3001001e":"Ann"}})"),
        wrap(R"({"id":2,"objectType":6,"props":{"3001001E":"Ann","30010003":1}})"),
        wrap(R"({"id":2,"props":{}})"),
        wrap(R"({"id":0,"objectType":6})"),
        wrap(R"({"id":1,"objectType":6})"),
        wrap(R"({"id":2,"objectType":7})"),
        wrap(R"({"id":2,"objectType":6,"props":[]})"),
        wrap(R"({"id":2,"objectType":6,"props":{"30070040":"2021-02-29T00:00:00.0000000Z"}})"),
        wrap(R"({"id":2,"objectType":6,"props":{"3A56101E":["a",1]}})"),
        wrap(R"({"id":2,"objectType":6,"props":{"3C600003":4294967296}})"),
        wrap(R"({"id":2,"objectType":6,"props":{"3C600003":1.5}})"),
        wrap(R"({"id":2,"objectType":6,"props":{"3001001F":"Ann"}})"),
        wrap(R"({"id":2,"objectType":6})") + " x",
        R"({"format":"wab32-standin-1","containers":{}})",
        R"({"format":"wab32-standin-1"})",
        R"([])",
    };
    for (const auto& strText : refused)
        EXPECT_THROW(StoreFromText(strText), CFormatError) << strText;
    for (const auto& c : valid) {
        SCOPED_TRACE(c.strText);
        CStoreData store = StoreFromText(c.strText);
        ASSERT_EQ(store.vContainers.size(), 1u);
        EXPECT_TRUE(store.vContainers[0].bPab);
        ASSERT_EQ(store.vContainers[0].vEntries.size(), 1u);
        const CEntryData& entry = store.vContainers[0].vEntries[0];
        EXPECT_EQ(entry.nObjectType, c.nObjectType);
        const CProp* lpName = entry.props.Find(g_tagDisplayName);
        EXPECT_EQ(lpName ? std::get<std::string>(lpName->value) : std::string(), c.strName);
        EXPECT_EQ(store.nNextId, entry.nId + 1);
    }
}

// A member's earlier values do not count, faulty or not; of several faults the
// one reported is the first in the order the members are judged (format,
// containers; in a container id, name, entries; in an entry id, objectType,
// props; in props the keys as JSON orders them), whatever their order in the file.
TEST(StoreFormat, OnlyTheLastValueOfAMemberIsJudgedAndTheFirstFaultIsTold)
{
    const std::string strHead = R"({"format":"wab32-standin-1","containers":)";
    struct CCase
    {
        std::string strText;
        const char* szFault;  // null: read, with the first entry named "Ann"
    };
    const CCase cases[] = {
        {strHead + R"([{"id":1,"name":"C","entries":[{"id":2,"objectType":6,
            "props":{"3001001E":1},"props":{"3001001E":"Ann"}}]}]})",
         nullptr},
        {strHead + R"([{"id":1,"name":"C","entries":[{"id":0}],"entries":[{"objectType":6,"id":2,
            "props":{"3001001E":[],"3001001E":"Ann"}}]}]})",
         nullptr},
        {R"({"containers":[{"id":0}],"containers":[{"id":1,"name":"C","entries":[{"id":2,"objectType":6,
            "props":{"3001001E":"Ann"}}]}],"format":"wab32-standin-1"})",
         nullptr},
        {R"({"containers":[{"name":5,"id":0}],"format":"other"})",
         R"("format" is not "wab32-standin-1")"},
        {strHead + R"([{"entries":[{"id":0}],"name":5,"id":0}]})",
         "an id must be a positive 32-bit number"},
        {strHead + R"([{"entries":[{"id":0}],"name":5,"id":1}]})", "a string was expected"},
        {strHead + R"([{"entries":[{"props":[],"objectType":7}],"name":"C","id":1}]})",
         "missing \"id\""},
        {strHead + R"([{"entries":[{"props":[],"objectType":7,"id":2}],"name":"C","id":1}]})",
         "\"objectType\" must be 6 or 8"},
        {strHead + R"([{"id":1,"name":"C","entries":[{"id":2,"objectType":6,
            "props":{"3001001e":"Ann","3A06001E":1,"3001001E":"Ann"}}]}]})",
         "property 3001001e appears twice"},
        {strHead + R"([{"id":1,"name":"C","entries":[{"id":2,"objectType":6,
            "props":{"3A06001E":1,"3001001E":"Ann","3001001e":"Ann"}}]}]})",
         "property 3001001e appears twice"},
        {strHead +
             R"([{"id":1,"name":"C","entries":[{"id":2,"objectType":6,"props":{"3A06001E":1,"x":1}}]}]})",
         "a string was expected"},
        // Across the file, in file order: an id used twice before a later fault, and after an
        // earlier one.
        {strHead + R"([{"id":1,"name":"C","entries":[{"id":1,"objectType":6}]},{"id":3}]})",
         "id 1 is used twice"},
        {strHead +
             R"([{"id":1,"name":"C","entries":[{"id":2,"objectType":6},{"id":3}]},{"id":2}]})",
         "missing \"objectType\""},
        {strHead +
             R"([{"id":1,"name":"C","pab":true},{"id":2,"name":"D","pab":true,"entries":5}]})",
         "more than one container has \"pab\": true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strText);
        if (c.szFault == nullptr) {
            const CStoreData store = StoreFromText(c.strText);
            ASSERT_EQ(store.vContainers.size(), 1u);
            ASSERT_EQ(store.vContainers[0].vEntries.size(), 1u);
            EXPECT_EQ(store.vContainers[0].vEntries[0].props.Find(g_tagDisplayName)->value,
                      CPropValue(std::string("Ann")));
            continue;
        }
        try {
            StoreFromText(c.strText);
            ADD_FAILURE() << "read";
        } catch (const CFormatError& e) {
            EXPECT_STREQ(e.what(), c.szFault);
        }
    }
}

TEST(StoreFormat, EntryIdentifierLayout)
{
    EXPECT_EQ(BytesToHex(MakeEntryId(6, 0x01020304)), "00000000575342310600000004030201");
    uint32_t nType = 0, nId = 0;
    CBytes id = MakeEntryId(8, 77);
    ASSERT_TRUE(ParseEntryId(id.data(), id.size(), nType, nId));
    EXPECT_EQ(nType, 8u);
    EXPECT_EQ(nId, 77u);
    EXPECT_FALSE(ParseEntryId(id.data(), 15, nType, nId));
    id[5] = 'X';
    EXPECT_FALSE(ParseEntryId(id.data(), id.size(), nType, nId));
}

}  // namespace
}  // namespace wabstub_test
