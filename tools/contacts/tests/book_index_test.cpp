// Matching a file's contacts to the book's on a repeated import.
#include "BookIndex.h"
#include "Utf8.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

CContactValues Person(const std::string& strFirst, const std::string& strLast,
                      const std::string& strEmail, const std::string& strEntryID = "")
{
    CContactValues c;
    c.Text(CField::FirstName) = strFirst;
    c.Text(CField::LastName) = strLast;
    c.Text(CField::Email1Address) = strEmail;
    c.Text(CField::EntryID) = strEntryID;
    return c;
}

TEST(BookIndex, EachContactOfTheBookIsMatchedOnce)
{
    // Four of the book share a key; the second is taken first by its EntryID.
    std::vector<CContactValues> vBook;
    for (int i = 0; i < 4; ++i)
        vBook.push_back(Person("Ann", "Lee", "ann@example.org", "ID" + std::to_string(i)));
    vBook.push_back(Person("Bob", "Stone", ""));
    CBookIndex index(vBook);
    EXPECT_EQ(1, index.Match(Person("", "", "", "ID1")));
    const CContactValues ann = Person("ANN", "lee", "Ann@Example.org");
    EXPECT_EQ(0, index.Match(ann));
    EXPECT_EQ(2, index.Match(ann));
    EXPECT_EQ(3, index.Match(Person("Ann", "Lee", "ann@example.org", "ID1")));  // ID1 is taken
    EXPECT_EQ(-1, index.Match(ann));
    EXPECT_EQ(4, index.Match(Person("Bob", "Stone", "")));
    EXPECT_EQ(-1, index.Match(CContactValues()));  // no name, no address: never a match
}

TEST(BookIndex, MatchesTheTextAsTheBookStoresIt)
{
    // The book keeps what its code page holds: "?" or a look-alike for the rest.
    const std::string strIvan = "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD";
    const std::string strLucja = "\xC5\x81ucja";
    CBookIndex index(
        {Person(AnsiStoredForm(strIvan), "Lee", ""), Person(AnsiStoredForm(strLucja), "Lee", "")});
    EXPECT_EQ(0, index.Match(Person(strIvan, "Lee", "")));
    EXPECT_EQ(1, index.Match(Person(strLucja, "Lee", "")));
    if (GetACP() == 1252) {
        EXPECT_EQ("????", AnsiStoredForm(strIvan));
        EXPECT_EQ("Lucja", AnsiStoredForm(strLucja));
    }
}

}  // namespace
