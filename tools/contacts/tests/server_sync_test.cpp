// contacts sync URL as a user runs it: contacts.exe against the registered
// server and the stand-in book on one side, Debian's radicale on 127.0.0.1 on
// the other, curl as another client that changes the server meanwhile.
#include "CardDav.h"
#include "Csv.h"
#include "Utf8.h"
#include "child_process.h"
#include "unix_servers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "StandInBook.h"
#include "common/SyncBook.h"
#include "common/TestFiles.h"

#include <shlobj.h>

#include <map>
#include <memory>

namespace {

using namespace wabstub;
using testing::AnyOf;
using testing::HasSubstr;
using testing::Not;

// strStdin becomes the child's standard input, which is how the tests hand over a password with
// --password-stdin.
CRunResult Contacts(const std::vector<std::string>& vArgs, const std::string& strStdin = {})
{
    return RunChild(WinPath(DOZA_CONTACTS_EXE), vArgs, strStdin);
}

// Each test gets its own store, radicale server and address book on it. The tests change and
// inspect the server through Curl and m_client, without a run of contacts.exe, so a sync is judged
// by what the server really holds.
class ServerSync : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const CRunResult result = RunChild("regsvr32.exe", {"/s", WinPath(DOZA_SERVER_DLL)});
        ASSERT_EQ(0u, result.nExitCode) << result.strErr;
    }

    // Ann and Bob in the book; radicale with an address book that holds Cara.
    void SetUp() override
    {
        m_strStore = UseAnnAndBob();
        m_server.Start();
        m_strBook = m_server.MakeAddressBook("contacts");
        // 201 is HTTP's "Created". Cara is on the server only, so the first sync has something to
        // bring down, while Ann and Bob go up.
        ASSERT_EQ(201, m_server.Curl("PUT", m_strBook + "cara.vcf",
                                     Card("UID:cara\r\nFN:Cara Diaz\r\nN:Diaz;Cara;;;\r\n"
                                          "TEL;TYPE=HOME:+1 555 0199\r\n"),
                                     "Content-Type: text/vcard"));
        // Needed by ServerCards and SyncToken, which talk to the server themselves and do not use
        // the login that contacts.exe stores.
        m_client.SetCredentials(Utf8ToWide(CRadicale::USER),
                                CSecret(Utf8ToWide(CRadicale::PASSWORD)));
    }

    void TearDown() override
    {
        // A stored login outlives the process that made it, since later runs sync without giving a
        // password, so it is removed after each test. The result is ignored because not every test
        // logs in.
        Contacts({"logout", m_strBook});
        DeleteFileA(m_strStore.c_str());
    }

    CRunResult Login(const std::string& strUrl)
    {
        // The password goes in as one line on standard input, so it is not in the command line,
        // which other programs can see.
        return Contacts({"login", strUrl, "--user", CRadicale::USER, "--password-stdin"},
                        std::string(CRadicale::PASSWORD) + "\n");
    }

    CRunResult Sync(const std::string& strUrl, std::vector<std::string> vOptions = {})
    {
        // The command and URL go before the options: Sync(url, {"--prefer", "book"}) runs "sync
        // url --prefer book". vOptions is a copy, so the caller's list is left alone.
        vOptions.insert(vOptions.begin(), {"sync", strUrl});
        return Contacts(vOptions);
    }

    // The cards on the server now, by the FN they hold.
    std::map<std::string, CCard> ServerCards()
    {
        // Works in two steps: List gives the ids of the cards, Read then fetches the cards for
        // those ids.
        CCardDavSide side(m_client, CUrl::Parse(m_strBook));
        std::vector<std::string> vIds;
        for (const CCardVersion& version : side.List()) vIds.push_back(version.strId);
        std::map<std::string, CCard> cards;
        for (CCard& card : side.Read(vIds)) {
            // The 4 skips "\nFN:", so "\r\nFN:Bob Stone\r\n" gives "Bob Stone". The search starts
            // at the line break so that "FN:" inside another line is not taken, and it relies on
            // each card having an FN line without parameters.
            const size_t nFn = card.strBytes.find("\nFN:") + 4;
            const std::string strFn =
                card.strBytes.substr(nFn, card.strBytes.find('\r', nFn) - nFn);
            // Checked before the assignment, which would silently replace the first of two cards
            // with one name and so hide a doubled contact.
            EXPECT_EQ(0u, cards.count(strFn)) << "twice: " << strFn;
            cards[strFn] = std::move(card);
        }
        return cards;
    }

    // Each call builds a new CCardDavSide, so two tokens can be compared without one object
    // carrying anything over from the first call to the second.
    std::string SyncToken() { return CCardDavSide(m_client, CUrl::Parse(m_strBook)).SyncToken(); }

    // The book as the server reads it, by first name.
    std::map<std::string, CContactValues> Book()
    {
        const CRunResult result = Contacts({"export", "--format", "csv", "-"});
        EXPECT_EQ(0u, result.nExitCode) << result.strErr;
        std::map<std::string, CContactValues> book;
        for (const CImportedContact& c : ReadCsv(result.strOut, "export")) {
            // The map can hold one contact per first name, so a second one is reported here before
            // it replaces the first.
            EXPECT_EQ(0u, book.count(c.values.Text(CField::FirstName))) << c.values.Name();
            book[c.values.Text(CField::FirstName)] = c.values;
        }
        return book;
    }

    // The number that set and delete take is the place in the export's order, counted from 1. It
    // shifts when a contact before it is deleted, so the tests ask for it again before each
    // command. 0, returned with a test failure, is no contact's number.
    long IndexOf(const std::string& strFirstName)
    {
        const std::vector<CImportedContact> vBook =
            ReadCsv(Contacts({"export", "--format", "csv", "-"}).strOut, "export");
        for (size_t i = 0; i < vBook.size(); ++i)
            if (vBook[i].values.Text(CField::FirstName) == strFirstName)
                return static_cast<long>(i + 1);
        ADD_FAILURE() << strFirstName << " is not in the book";
        return 0;
    }

    // After a first run from the server's root: Ann and Bob went up, Cara came down.
    void FirstSync()
    {
        // The login is made for the server's root, yet later runs name the address book's own URL
        // and give no password, so one login has to serve both.
        ASSERT_EQ(0u, Login(m_server.Url()).nExitCode);
        const CRunResult result = Sync(m_server.Url());
        ASSERT_EQ(0u, result.nExitCode) << result.strOut << result.strErr;
        ASSERT_EQ("book: 1 added, 0 changed, 0 deleted; server: 2 written, 0 removed\n",
                  result.strOut);
    }

    std::string m_strStore;
    CRadicale m_server;
    std::string m_strBook;
    // Its initializer calls m_server.Url(), and members are initialized in the order they are
    // declared, so it must stay below m_server.
    CHttpClient m_client{CUrl::Parse(m_server.Url()), false};
};

TEST_F(ServerSync, FirstRunFromTheRootCopiesBothWaysWithTheStoredLoginThenSendsNothing)
{
    FirstSync();
    std::map<std::string, CContactValues> book = Book();
    ASSERT_EQ(3u, book.size());
    EXPECT_EQ("+1 555 0199", book["Cara"].Text(CField::HomeTelephoneNumber));
    std::map<std::string, CCard> cards = ServerCards();
    ASSERT_EQ(3u, cards.size());
    EXPECT_THAT(cards["Ann Lee"].strBytes, HasSubstr("+44 7700 900123"));
    // The card sent up for Bob is named after his EntryID. m_strBook ends with a slash, so the
    // file name follows the path directly.
    EXPECT_EQ(CUrl::Parse(m_strBook).strPath + book["Bob"].Text(CField::EntryID) + ".vcf",
              cards["Bob Stone"].strId);

    // No change anywhere: no write (the collection's sync token moves with every one).
    const std::string strToken = SyncToken();
    // Token and bytes are taken after the first sync, so if both are equal after the second, that
    // run wrote to neither side.
    const std::string strStore = FileBytes(m_strStore);
    const CRunResult result = Sync(m_strBook);
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    EXPECT_EQ("nothing to do\n", result.strOut);
    EXPECT_EQ(strToken, SyncToken());
    EXPECT_EQ(strStore, FileBytes(m_strStore));

    // The password is in no state or listing file of the sync.
    char szLocal[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, szLocal)));
    const std::string strDir = std::string(szLocal) + "\\DOZA_ZOZuz\\sync\\";
    WIN32_FIND_DATAA data;
    const HANDLE hFind = FindFirstFileA((strDir + "*").c_str(), &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, hFind);
    size_t nFiles = 0;
    do {
        // The pattern "*" also finds "." and "..", which cannot be read as files.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        ++nFiles;
        EXPECT_THAT(FileBytes(strDir + data.cFileName), Not(HasSubstr(CRadicale::PASSWORD)));
    } while (FindNextFileA(hFind, &data));
    FindClose(hFind);
    // Makes sure the loop had files to look at; with an empty folder the password check would pass
    // without checking anything.
    EXPECT_LE(2u, nFiles);
}

TEST_F(ServerSync, ChangesOnEachSideReachTheOtherAndWhatTheBookCannotHoldStays)
{
    FirstSync();
    std::map<std::string, CCard> cards = ServerCards();
    // Another client: Bob gets a new title and what the book has no place for.
    std::string strBob = cards["Bob Stone"].strBytes;
    // 9 is the length of "END:VCARD": the new lines take its place and bring their own END:VCARD,
    // so they stand inside the card. In the next replacement 11 is the length of "TITLE:Mason".
    strBob.replace(strBob.find("END:VCARD"), 9,
                   "NICKNAME:Bobby\r\nNOTE:builds walls\r\nX-SKYPE:bob.stone\r\nEND:VCARD");
    strBob.replace(strBob.find("TITLE:Mason"), 11, "TITLE:Architect");
    ASSERT_EQ(201, m_server.Curl("PUT", m_server.Url(cards["Bob Stone"].strId), strBob,
                                 "Content-Type: text/vcard"));
    ASSERT_EQ(200, m_server.Curl("DELETE", m_server.Url(cards["Cara Diaz"].strId)));
    // The book: Ann's mobile changes.
    ASSERT_EQ(0u, Contacts({"set", std::to_string(IndexOf("Ann")), "--MobileTelephoneNumber",
                            "+44 7700 900999"})
                      .nExitCode);

    CRunResult result = Sync(m_strBook);
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    // Only the first line is compared, as more lines can follow the counts. Bob is the one
    // changed, Cara the one deleted, Ann's card the one written. Without any line break npos + 1
    // wraps to 0, and the empty text fails the check.
    EXPECT_EQ("book: 0 added, 1 changed, 1 deleted; server: 1 written, 0 removed\n",
              result.strOut.substr(0, result.strOut.find('\n') + 1));
    std::map<std::string, CContactValues> book = Book();
    EXPECT_EQ(2u, book.size());
    EXPECT_EQ("Architect", book["Bob"].Text(CField::JobTitle));
    EXPECT_THAT(ServerCards()["Ann Lee"].strBytes, HasSubstr("+44 7700 900999"));

    // Bob changed in the book: his card is rewritten, and keeps what only it holds.
    ASSERT_EQ(0u, Contacts({"set", std::to_string(IndexOf("Bob")), "--MobileTelephoneNumber",
                            "+1 555 0142"})
                      .nExitCode);
    // Ann's number is looked up now, after the sync has deleted Cara from the book, and not reused
    // from before.
    ASSERT_EQ(0u, Contacts({"delete", std::to_string(IndexOf("Ann"))}).nExitCode);
    result = Sync(m_strBook);
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    EXPECT_EQ("book: 0 added, 0 changed, 0 deleted; server: 1 written, 1 removed\n",
              result.strOut.substr(0, result.strOut.find('\n') + 1));
    cards = ServerCards();
    ASSERT_EQ(1u, cards.size());
    const std::string& strNew = cards["Bob Stone"].strBytes;
    EXPECT_THAT(strNew, HasSubstr("+1 555 0142"));
    // Nickname, note and the X- line came from the other client and are not in the book, so they
    // survive only if the sync edits the card instead of building it anew from the contact.
    for (const char* pszKept : {"NICKNAME:Bobby\r\n", "NOTE:builds walls\r\n",
                                "X-SKYPE:bob.stone\r\n", "TITLE:Architect\r\n"})
        EXPECT_THAT(strNew, HasSubstr(pszKept));
}

TEST_F(ServerSync, AChangeByAnotherClientBetweenReadAndWriteIsAConflictNeverAnOverwrite)
{
    FirstSync();
    // Through a proxy that lets another client change Ann's card just before our PUT.
    CDavProxy proxy(m_server.Port(), "conflict");
    proxy.Start();
    // The same address book under the proxy's origin. To the sync this is another server, so it
    // needs its own login, which the test removes at its end because TearDown logs out only
    // m_strBook.
    const std::string strBook = proxy.Url(CUrl::Parse(m_strBook).strPath);
    ASSERT_EQ(0u, Login(strBook).nExitCode);
    // Another URL, another pair: its first run pairs by UID and finds nothing to do.
    ASSERT_EQ("nothing to do\n", Sync(strBook).strOut);
    ASSERT_EQ(0u,
              Contacts({"set", std::to_string(IndexOf("Ann")), "--JobTitle", "Surgeon"}).nExitCode);

    CRunResult result = Sync(strBook);
    // 3 is the exit code for conflicts left open, as opposed to 1 for an error.
    EXPECT_EQ(3u, result.nExitCode) << result.strOut << result.strErr;
    EXPECT_THAT(result.strOut, HasSubstr("server: 0 written, 0 removed; 1 conflict left"));
    EXPECT_THAT(result.strOut, HasSubstr("conflict: 'Ann Lee' ("));
    EXPECT_THAT(result.strOut, HasSubstr("the server changed meanwhile"));
    // HTTP gives 412 when the condition sent with a request does not hold. Here the card is no
    // longer the version that the run had read, so the server refuses the PUT and the other
    // client's note stays.
    EXPECT_THAT(result.strOut, HasSubstr("(412 Precondition Failed)"));
    const std::string strAnn = ServerCards()["Ann Lee"].strBytes;
    EXPECT_THAT(strAnn, HasSubstr("NOTE:changed by another client"));
    EXPECT_THAT(strAnn, Not(HasSubstr("Surgeon")));

    // The next run meets both changes and the rules decide.
    result = Sync(strBook, {"--prefer", "book"});
    EXPECT_EQ(0u, result.nExitCode) << result.strOut << result.strErr;
    const std::string strDecided = ServerCards()["Ann Lee"].strBytes;
    // The book wins for the title it changed, and the note from the server stays: both changes end
    // up in one card.
    EXPECT_THAT(strDecided, HasSubstr("TITLE:Surgeon"));
    EXPECT_THAT(strDecided, HasSubstr("NOTE:changed by another client"));
    Contacts({"logout", strBook});
}

TEST_F(ServerSync, AServerGoneInTheMiddleOfARunIsFinishedByTheNextRun)
{
    CDavProxy proxy(m_server.Port(), "vanish=1");
    proxy.Start();
    const std::string strBook = proxy.Url(CUrl::Parse(m_strBook).strPath);
    ASSERT_EQ(0u, Login(strBook).nExitCode);
    CRunResult result = Sync(strBook);
    // No first sync was made here, so this run has Cara to bring down and two cards to send, and
    // the proxy goes away after the first of those.
    EXPECT_EQ(1u, result.nExitCode) << result.strOut;
    // Refused, or reset while the proxy was going away: which one is a matter of timing.
    EXPECT_THAT(result.strErr, HasSubstr(CUrl::Parse(strBook).Origin()));
    EXPECT_THAT(result.strErr, AnyOf(HasSubstr("cannot connect to"), HasSubstr("(10054)")));
    // ServerCards reaches radicale directly and not through the proxy, so it still works while the
    // proxy is gone.
    EXPECT_EQ(2u, ServerCards().size()) << "Cara and the one card written before it went";

    // strBook is used again below, so the proxy has to return under the same address, now passing
    // everything through.
    proxy.Stop();
    proxy.SetMode("plain");
    proxy.Start();
    result = Sync(strBook);
    EXPECT_EQ(0u, result.nExitCode) << result.strOut << result.strErr;
    // Three and not four: the card that got through before the break is recognized and not sent a
    // second time.
    EXPECT_EQ(3u, ServerCards().size());
    EXPECT_EQ(3u, Book().size());
    EXPECT_EQ("nothing to do\n", Sync(strBook).strOut);
    Contacts({"logout", strBook});
}

TEST_F(ServerSync, AWrongPasswordChangesNothing)
{
    const std::string strStore = FileBytes(m_strStore);
    const std::string strToken = SyncToken();
    // The login is given with this command and none was stored before, so the wrong password is
    // the one that gets tried.
    const CRunResult result =
        Contacts({"sync", m_strBook, "--user", CRadicale::USER, "--password-stdin"}, "guess\n");
    EXPECT_EQ(1u, result.nExitCode);
    EXPECT_THAT(result.strErr, HasSubstr("did not accept the user name and password (401"));
    // The password must not be repeated in either output, where it could end up in a log.
    EXPECT_THAT(result.strErr + result.strOut, Not(HasSubstr("guess")));
    EXPECT_EQ(strStore, FileBytes(m_strStore));
    EXPECT_EQ(strToken, SyncToken());
}

}  // namespace
