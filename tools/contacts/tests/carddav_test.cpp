// The CardDAV side against Debian's radicale on 127.0.0.1 (curl as the other
// client), the login commands through contacts.exe, and the faults of a
// scripted server.
#include "CardDav.h"
#include "ClientError.h"
#include "Credentials.h"
#include "Utf8.h"
#include "child_process.h"
#include "unix_servers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

namespace {

using testing::HasSubstr;
using testing::Not;

std::string Card(const std::string& strUid, const std::string& strName)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + strUid + "\r\nFN:" + strName +
           "\r\nN:" + strName + ";;;;\r\nEND:VCARD\r\n";
}

std::string ErrorOf(const std::function<void()>& fnCall)
{
    try {
        fnCall();
    } catch (const CCardConflict& e) {
        return std::string("conflict: ") + e.what();
    } catch (const CClientError& e) {
        return e.what();
    }
    return "(no error)";
}

std::vector<std::string> Ids(const std::vector<CCardVersion>& vVersions)
{
    std::vector<std::string> vIds;
    for (const CCardVersion& version : vVersions) vIds.push_back(version.strId);
    std::sort(vIds.begin(), vIds.end());
    return vIds;
}

CRunResult Contacts(const std::vector<std::string>& vArgs, const std::string& strStdin = {})
{
    return RunChild(WinPath(DOZA_CONTACTS_EXE), vArgs, strStdin);
}

class CardDav : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_lpServer = new CRadicale();
        s_lpServer->Start();
    }
    static void TearDownTestSuite()
    {
        delete s_lpServer;
        s_lpServer = nullptr;
    }

    void SetUp() override
    {
        m_strBook =
            Server().MakeAddressBook(testing::UnitTest::GetInstance()->current_test_info()->name());
        m_lpClient = NewClient(CRadicale::PASSWORD);
        m_lpSide = std::make_unique<CCardDavSide>(*m_lpClient, CUrl::Parse(m_strBook));
    }

    static CRadicale& Server() { return *s_lpServer; }

    static std::unique_ptr<CHttpClient> NewClient(const char* pszPassword,
                                                  const std::string& strUrl = {})
    {
        auto lpClient = std::make_unique<CHttpClient>(
            CUrl::Parse(strUrl.empty() ? Server().Url() : strUrl), false);
        lpClient->SetCredentials(L"ann", CSecret(Utf8ToWide(pszPassword)));
        return lpClient;
    }

    std::string UrlOf(const std::string& strId) { return Server().Url(strId); }

    static CRadicale* s_lpServer;
    std::string m_strBook;
    std::unique_ptr<CHttpClient> m_lpClient;
    std::unique_ptr<CCardDavSide> m_lpSide;
};

CRadicale* CardDav::s_lpServer = nullptr;

TEST_F(CardDav, DiscoveryFromTheRootFindsTheAddressBookAndListsSeveral)
{
    CRadicale server;  // a user with no other collections
    server.Start();
    const std::string strBook = server.MakeAddressBook("contacts");
    auto lpClient = NewClient(CRadicale::PASSWORD, server.Url());
    for (const std::string& strStart : {server.Url("/"), server.Url("/ann/"), strBook})
        EXPECT_EQ(strBook, FindAddressBook(*lpClient, CUrl::Parse(strStart)).ToString())
            << strStart;

    const std::string strWork = server.MakeAddressBook("work");
    const std::string strError =
        ErrorOf([&] { FindAddressBook(*lpClient, CUrl::Parse(server.Url("/"))); });
    EXPECT_THAT(strError, HasSubstr("leads to 2 address books; give the URL of the one to use"));
    EXPECT_THAT(strError, HasSubstr("\n  " + strBook));
    EXPECT_THAT(strError, HasSubstr("\n  " + strWork));
}

TEST_F(CardDav, CardsAreListedReadReplacedAndRemovedByTheirEtags)
{
    const CCardVersion ann = m_lpSide->Create("ann-lee", Card("ann-lee", "Ann Lee"));
    const CCardVersion odd = m_lpSide->Create("odd/uid @1", Card("odd/uid @1", "Bob Stone"));
    const std::string strPath = CUrl::Parse(m_strBook).strPath;
    EXPECT_EQ(strPath + "ann-lee.vcf", ann.strId);
    EXPECT_EQ(strPath + "odd_uid__1.vcf", odd.strId);
    EXPECT_NE("", ann.strVersion);

    std::vector<CCardVersion> vListed = m_lpSide->List();
    ASSERT_EQ((std::vector<std::string>{ann.strId, odd.strId}), Ids(vListed));
    for (const CCardVersion& listed : vListed)
        EXPECT_EQ(listed.strId == ann.strId ? ann.strVersion : odd.strVersion, listed.strVersion);

    // A card that is gone is left out of a read.
    const std::vector<CCard> vRead = m_lpSide->Read({ann.strId, strPath + "missing.vcf"});
    ASSERT_EQ(1u, vRead.size());
    EXPECT_EQ(ann.strId, vRead[0].strId);
    EXPECT_EQ(ann.strVersion, vRead[0].strVersion);
    EXPECT_THAT(vRead[0].strBytes, HasSubstr("FN:Ann Lee"));

    const std::string strNew =
        m_lpSide->Replace(ann.strId, ann.strVersion, Card("ann-lee", "Ann B. Lee"));
    EXPECT_NE(ann.strVersion, strNew);
    EXPECT_THAT(m_lpSide->Read({ann.strId}).at(0).strBytes, HasSubstr("FN:Ann B. Lee"));
    m_lpSide->Remove(ann.strId, strNew);
    m_lpSide->Remove(ann.strId, strNew);  // gone already: not an error
    EXPECT_EQ(std::vector<std::string>{odd.strId}, Ids(m_lpSide->List()));
}

TEST_F(CardDav, ReadingManyCardsTakesSeveralBatches)
{
    std::vector<std::string> vIds;
    for (size_t i = 0; i < CCardDavSide::READ_BATCH + 5; ++i) {
        const std::string strUid = "c" + std::to_string(i);
        vIds.push_back(m_lpSide->Create(strUid, Card(strUid, "N" + strUid)).strId);
    }
    std::vector<CCard> vCards = m_lpSide->Read(vIds);
    ASSERT_EQ(vIds.size(), vCards.size());
    // In any order, each with its own bytes, lines ending in CR LF as stored.
    for (const CCard& card : vCards) {
        const std::string strUid = card.strId.substr(card.strId.rfind('/') + 1,
                                                     card.strId.size() - card.strId.rfind('/') - 5);
        EXPECT_EQ(Card(strUid, "N" + strUid), card.strBytes);
    }
    std::vector<std::string> vRead;
    for (const CCard& card : vCards) vRead.push_back(card.strId);
    std::sort(vRead.begin(), vRead.end());
    std::sort(vIds.begin(), vIds.end());
    EXPECT_EQ(vIds, vRead);
}

TEST_F(CardDav, AChangeByAnotherClientMeanwhileMakesEveryWriteAConflict)
{
    const CCardVersion ann = m_lpSide->Create("ann", Card("ann", "Ann Lee"));
    ASSERT_EQ(201, Server().Curl("PUT", UrlOf(ann.strId), Card("ann", "Ann Other"),
                                 "Content-Type: text/vcard"))
        << "the other client's unconditional PUT";
    EXPECT_THAT(
        ErrorOf([&] { m_lpSide->Replace(ann.strId, ann.strVersion, Card("ann", "Ann X")); }),
        HasSubstr("conflict: PUT"));
    EXPECT_THAT(ErrorOf([&] { m_lpSide->Remove(ann.strId, ann.strVersion); }),
                HasSubstr("conflict: DELETE"));
    EXPECT_THAT(ErrorOf([&] { m_lpSide->Create("ann", Card("ann", "Ann Y")); }),
                HasSubstr("conflict: PUT"));
    // The other client's card is still there, untouched.
    EXPECT_THAT(m_lpSide->Read({ann.strId}).at(0).strBytes, HasSubstr("FN:Ann Other"));

    ASSERT_EQ(200, Server().Curl("DELETE", UrlOf(ann.strId)));
    EXPECT_THAT(
        ErrorOf([&] { m_lpSide->Replace(ann.strId, ann.strVersion, Card("ann", "Ann Z")); }),
        HasSubstr("conflict: PUT"));
    EXPECT_EQ(0u, m_lpSide->List().size());
}

TEST_F(CardDav, TheSyncReportSaysWhatChangedSinceAToken)
{
    const CCardVersion a = m_lpSide->Create("a", Card("a", "A"));
    const CCardVersion b = m_lpSide->Create("b", Card("b", "B"));
    const std::string strToken = m_lpSide->SyncToken();
    ASSERT_NE("", strToken);
    const std::string strPath = CUrl::Parse(m_strBook).strPath;
    ASSERT_EQ(201, Server().Curl("PUT", UrlOf(strPath + "c.vcf"), Card("c", "C"),
                                 "Content-Type: text/vcard"));
    ASSERT_EQ(201,
              Server().Curl("PUT", UrlOf(a.strId), Card("a", "A2"), "Content-Type: text/vcard"));
    ASSERT_EQ(200, Server().Curl("DELETE", UrlOf(b.strId)));

    const std::optional<CCardChanges> changes = m_lpSide->ChangesSince(strToken);
    ASSERT_TRUE(changes);
    EXPECT_EQ((std::vector<std::string>{a.strId, strPath + "c.vcf"}), Ids(changes->vChanged));
    EXPECT_EQ(std::vector<std::string>{b.strId}, changes->vRemoved);
    for (const CCardVersion& listed : m_lpSide->List())
        for (const CCardVersion& changed : changes->vChanged)
            if (listed.strId == changed.strId) {
                EXPECT_EQ(listed.strVersion, changed.strVersion);
            }
    EXPECT_NE(strToken, changes->strToken);

    const std::optional<CCardChanges> none = m_lpSide->ChangesSince(changes->strToken);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->vChanged.empty() && none->vRemoved.empty());
    EXPECT_FALSE(m_lpSide->ChangesSince("http://radicale.org/ns/sync/unknown"));
}

TEST_F(CardDav, AKeptListingIsBroughtUpToDateWithTheSyncReport)
{
    char szTemp[MAX_PATH];
    GetTempPathA(MAX_PATH, szTemp);
    const std::string strListing =
        std::string(szTemp) + "carddav-listing-" + std::to_string(GetCurrentProcessId());
    DeleteFileA(strListing.c_str());
    CCardDavSide side(*m_lpClient, CUrl::Parse(m_strBook));
    side.KeepListingIn(strListing);
    const CCardVersion a = side.Create("a", Card("a", "A"));
    const CCardVersion b = side.Create("b", Card("b", "B"));
    EXPECT_EQ((std::vector<std::string>{a.strId, b.strId}), Ids(side.List()));

    // What the report says is applied to the kept listing: a card only the
    // listing knows stays, which a full listing would not show.
    const std::string strGhost = CUrl::Parse(m_strBook).strPath + "ghost.vcf";
    {
        std::ofstream(strListing, std::ios::binary | std::ios::app) << strGhost << "\t\"1\"\n";
    }
    ASSERT_EQ(201, Server().Curl("PUT", UrlOf(CUrl::Parse(m_strBook).strPath + "c.vcf"),
                                 Card("c", "C"), "Content-Type: text/vcard"));
    ASSERT_EQ(200, Server().Curl("DELETE", UrlOf(a.strId)));
    std::vector<CCardVersion> vListed = side.List();
    const std::string strC = CUrl::Parse(m_strBook).strPath + "c.vcf";
    EXPECT_EQ((std::vector<std::string>{b.strId, strC, strGhost}), Ids(vListed));

    // A token the server no longer knows, or a file cut short: the full listing again.
    {
        std::ofstream(strListing, std::ios::binary)
            << "DOZA_ZOZuz CardDAV listing 1\nhttp://radicale.org/ns/sync/gone\n"
            << strGhost << "\t\"1\"\n";
    }
    EXPECT_EQ((std::vector<std::string>{b.strId, strC}), Ids(side.List()));
    {
        std::ofstream(strListing, std::ios::binary | std::ios::app) << strGhost << "\t\"1\"";
    }
    EXPECT_EQ((std::vector<std::string>{b.strId, strC}), Ids(side.List()));
    const std::vector<CCardVersion> vFull = m_lpSide->List();
    vListed = side.List();
    ASSERT_EQ(vFull.size(), vListed.size());
    for (const CCardVersion& card : vFull)
        EXPECT_EQ(1, std::count_if(vListed.begin(), vListed.end(), [&](const CCardVersion& other) {
                      return other.strId == card.strId && other.strVersion == card.strVersion;
                  }));
    DeleteFileA(strListing.c_str());
}

TEST_F(CardDav, AStoppedServerIsAClearErrorAndARestartCarriesOn)
{
    const CCardVersion ann = m_lpSide->Create("ann", Card("ann", "Ann Lee"));
    Server().Stop();
    EXPECT_THAT(
        ErrorOf([&] { m_lpSide->List(); }),
        HasSubstr(": cannot connect to http://127.0.0.1:" + std::to_string(Server().Port())));
    Server().Start();
    EXPECT_EQ(std::vector<std::string>{ann.strId}, Ids(m_lpSide->List()));
}

TEST_F(CardDav, AWrongPasswordIsRefusedWithItsStatus)
{
    auto lpClient = NewClient("wrong password");
    CCardDavSide side(*lpClient, CUrl::Parse(m_strBook));
    const std::string strError = ErrorOf([&] { side.List(); });
    EXPECT_THAT(strError, HasSubstr("did not accept the user name and password (401"));
    EXPECT_THAT(strError, Not(HasSubstr("wrong password")));
}

TEST_F(CardDav, LoginKeepsAWorkingPasswordInTheCredentialManagerOnly)
{
    const CUrl url = CUrl::Parse(m_strBook);
    CRunResult result =
        Contacts({"login", m_strBook, "--user", "ann", "--password-stdin"}, "not the password\r\n");
    EXPECT_EQ(1u, result.nExitCode);
    EXPECT_THAT(result.strErr, HasSubstr("did not accept user 'ann' with that password (401"));
    EXPECT_THAT(result.strErr, HasSubstr("nothing was stored"));
    EXPECT_THAT(result.strErr + result.strOut, Not(HasSubstr("not the password")));
    EXPECT_FALSE(ReadLogin(url));

    result = Contacts({"login", m_strBook, "--user", "ann", "--password-stdin"},
                      std::string(CRadicale::PASSWORD) + "\r\nnext line\r\n");
    ASSERT_EQ(0u, result.nExitCode) << result.strErr;
    EXPECT_EQ("logged in to " + url.Origin() +
                  " as ann; the password is kept in the Windows Credential Manager as "
                  "DOZA_ZOZuz.contacts:" +
                  url.Origin() + "\n",
              result.strOut);
    EXPECT_THAT(result.strErr + result.strOut, Not(HasSubstr(CRadicale::PASSWORD)));
    const std::optional<CLogin> login = ReadLogin(url);
    ASSERT_TRUE(login);
    EXPECT_EQ(L"ann", login->wstrUser);
    EXPECT_EQ(Utf8ToWide(CRadicale::PASSWORD), login->password.Text());

    // Standard input that is no console and no --password-stdin: nothing is read from it.
    result = Contacts({"login", m_strBook, "--user", "ann"}, CRadicale::PASSWORD);
    EXPECT_EQ(2u, result.nExitCode);
    EXPECT_THAT(result.strErr, HasSubstr("give --password-stdin"));

    result = Contacts({"logout", Server().Url("/elsewhere/")});
    EXPECT_EQ(0u, result.nExitCode) << result.strErr;
    EXPECT_EQ("removed the login for " + url.Origin() + "\n", result.strOut);
    EXPECT_FALSE(ReadLogin(url));
    EXPECT_EQ("no login was stored for " + url.Origin() + "\n",
              Contacts({"logout", m_strBook}).strOut);
}

TEST_F(CardDav, UnsafeUrlsAreRefusedBeforeAnyConnection)
{
    struct
    {
        std::vector<std::string> vArgs;
        unsigned nExitCode;
        const char* pszMessage;
    } const rgCases[] = {
        {{"http://contacts.example.org/dav/"}, 2, "is plain HTTP"},
        {{"http://127.0.0.2:1/dav/"}, 2, "is plain HTTP"},
        {{"https://ann:hunter2@contacts.example.org/"}, 2, "with a user name or password in it"},
        {{"ftp://contacts.example.org/"}, 2, "is not an http:// or https:// URL"},
        // Asked for: then it is tried (and nothing listens there).
        {{"http://127.0.0.2:1/dav/", "--insecure-http"}, 1, "cannot connect to http://127.0.0.2:1"},
    };
    for (const auto& c : rgCases) {
        std::vector<std::string> vArgs = {"login", "--user", "ann", "--password-stdin"};
        vArgs.insert(vArgs.begin() + 1, c.vArgs.begin(), c.vArgs.end());
        const CRunResult result = Contacts(vArgs, "hunter2\n");
        EXPECT_EQ(c.nExitCode, result.nExitCode) << c.vArgs[0];
        EXPECT_THAT(result.strErr, HasSubstr(c.pszMessage)) << c.vArgs[0];
        EXPECT_THAT(result.strErr, Not(HasSubstr("hunter2"))) << c.vArgs[0];
    }
}

TEST(CardDavTls, ACertificateTheSystemDoesNotTrustIsRefused)
{
    CRadicale server(true);
    server.Start();
    CHttpClient client(CUrl::Parse(server.Url()), false);
    // Windows names the reason; Wine 8 only says that the secure channel failed.
    EXPECT_THAT(ErrorOf([&] { FindAddressBook(client, CUrl::Parse(server.Url())); }),
                testing::AnyOf(HasSubstr("PROPFIND " + server.Url() +
                                         ": the certificate of 127.0.0.1 is refused: issued by "
                                         "an authority the system does not trust"),
                               HasSubstr("PROPFIND " + server.Url() +
                                         ": the secure connection to 127.0.0.1 failed: its "
                                         "certificate is not trusted")));
}

TEST(CardDavFaults, AnAnswerThatCannotBeTrustedStopsWithAClearMessage)
{
    CFaultServer server;
    server.Start();
    struct
    {
        const char* pszPath;
        std::string strMessage;
    } const rgCases[] = {
        {"/truncated/", "the connection broke off after"},
        {"/bad-xml/", "the server's answer is not well-formed XML"},
        {"/not-multistatus/", "the server's answer is no WebDAV multistatus"},
        {"/failure/", "the server failed (500"},
        {"/elsewhere/", "sent it on to https://attacker.example/collect/, another server; refused"},
        // Within the server a redirect is followed.
        {"/moved/",
         "PROPFIND " + server.Url("/bad-xml/") + ": the server's answer is not well-formed"},
        {"/huge/", "the answer is larger than 64 MB; refused"},
    };
    for (const auto& c : rgCases) {
        CHttpClient client(CUrl::Parse(server.Url()), false);
        CCardDavSide side(client, CUrl::Parse(server.Url(c.pszPath)));
        EXPECT_THAT(ErrorOf([&] { side.List(); }), HasSubstr(c.strMessage)) << c.pszPath;
    }
}

// A server that checks the login before it reads the body may reset the
// connection before its 401 arrives; the refusal is still told as one.
TEST(CardDavFaults, ALoginRefusedWithAResetIsToldAsRefused)
{
    CFaultServer server;
    server.Start();
    CHttpClient client(CUrl::Parse(server.Url()), false);
    client.SetCredentials(L"ann", CSecret(L"guess"));
    CCardDavSide side(client, CUrl::Parse(server.Url("/refused-login/")));
    EXPECT_THAT(ErrorOf([&] { side.List(); }),
                HasSubstr("did not accept the user name and password (401"));
}

}  // namespace
