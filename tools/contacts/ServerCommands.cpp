// The commands that talk to a CardDAV server: login, logout, and sync with a URL.
#include "Commands.h"

#include "CardDav.h"
#include "ClientError.h"
#include "Credentials.h"
#include "DavXml.h"
#include "Io.h"
#include "Sync.h"
#include "Text.h"
#include "Utf8.h"

namespace {

std::string OptionValue(const CCommandLine& line, const char* pszName)
{
    // The first option with this name wins. An absent option and one given an empty value both
    // come back as an empty string, so callers test with empty().
    for (const auto& [strName, strValue] : line.m_vOptions)
        if (EqualNoCase(strName, pszName)) return strValue;
    return {};
}

// The stored login for the server, or --user with a password typed now; none
// when neither is there (a server may ask for none).
void UseLogin(const CCommandLine& line, const CUrl& url, CHttpClient& client)
{
    // A stored login is used when --user is missing or names the same user. With another name the
    // stored password is passed over and one is asked for, so --user can pick a second account
    // without a logout.
    const std::string strUser = OptionValue(line, "user");
    std::optional<CLogin> login = ReadLogin(url);
    if (login && (strUser.empty() || Utf8ToWide(strUser) == login->wstrUser)) {
        client.SetCredentials(login->wstrUser, std::move(login->password));
        return;
    }
    if (strUser.empty()) return;
    client.SetCredentials(Utf8ToWide(strUser),
                          ReadPassword(line.HasFlag("password-stdin"),
                                       "password for " + strUser + " at " + url.Origin() + ": "));
}

}  // namespace

bool IsServerUrl(const std::string& strArgument)
{
    // A folder path such as C:\Cards has no "://", so it goes to the folder branch of RunSync.
    return strArgument.find("://") != std::string::npos;
}

int SyncWithServer(const CCommandLine& line, const CSyncOptions& options)
{
    const CUrl url = CUrl::Parse(line.m_vArguments[0]);
    CHttpClient client(url, line.HasFlag("insecure-http"));
    // The login must be set before the next line, because FindAddressBook already works through
    // this client.
    UseLogin(line, url, client);
    CCardDavSide side(client, FindAddressBook(client, url));
    CSyncState state(BookIdentity(), side.Name(), side.Location());
    side.KeepListingIn(state.Path() + ".listing");
    return SyncBookLocked(side, state, options);
}

// Tries the password on the server before storing it: anything but a 207 answer leaves through an
// exception, so StoreLogin is reached with a login that worked.
int RunLogin(const CCommandLine& line)
{
    RequireArguments(line, 1, 1, "login URL --user NAME [--password-stdin] [--insecure-http]");
    RejectOptions(line, {"user", "password-stdin", "insecure-http"});
    const std::string strUser = OptionValue(line, "user");
    if (strUser.empty()) throw UsageError("login: give the user name with --user NAME");
    const CUrl url = CUrl::Parse(line.m_vArguments[0]);
    CHttpClient client(url, line.HasFlag("insecure-http"));

    CSecret password = ReadPassword(line.HasFlag("password-stdin"),
                                    "password for " + strUser + " at " + url.Origin() + ": ");
    // The client gets a copy of the secret, since password itself is still needed for StoreLogin
    // below.
    client.SetCredentials(Utf8ToWide(strUser), CSecret(password.Text()));
    const CHttpResponse response =
        client.Send("PROPFIND", url, {{"Depth", "0"}, {"Content-Type", "application/xml"}},
                    PropfindBody({"D:current-user-principal"}));
    // 401 and 403 get a message of their own that names the user; other unexpected answers are
    // left to ExpectStatus.
    if (response.nStatus == 401 || response.nStatus == 403)
        throw CClientError("login: " + url.Origin() + " did not accept user '" + strUser +
                           "' with that password (" + DescribeStatus(response) +
                           "); nothing was stored");
    ExpectStatus(response, "PROPFIND", {207});
    StoreLogin(url, Utf8ToWide(strUser), password);
    WriteStdout("logged in to " + url.Origin() + " as " + strUser +
                "; the password is kept in the Windows Credential Manager as " +
                WideToUtf8(CredentialTarget(url)) + "\n");
    return 0;
}

// Works on the stored login alone and sends nothing to the server. Having no login to remove is no
// failure: the exit code is 0 either way.
int RunLogout(const CCommandLine& line)
{
    RequireArguments(line, 1, 1, "logout URL");
    RejectOptions(line, {});
    const CUrl url = CUrl::Parse(line.m_vArguments[0]);
    WriteStdout(DeleteLogin(url) ? "removed the login for " + url.Origin() + "\n"
                                 : "no login was stored for " + url.Origin() + "\n");
    return 0;
}
