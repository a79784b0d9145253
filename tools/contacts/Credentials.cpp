#include "Credentials.h"

#include "ClientError.h"
#include "Io.h"
#include "Utf8.h"
#include "support/unique_any.h"

#include <windows.h>
#include <wincred.h>

namespace {

constexpr size_t MAX_PASSWORD_BYTES = 4096;

using COwnedCredential = unique_any<PCREDENTIALW, close_with<CredFree>>;

std::string Describe(DWORD nError)
{
    return SystemMessage(HRESULT_FROM_WIN32(nError));
}

// Echo off for as long as the password is typed.
class CConsoleEchoOff
{
public:
    explicit CConsoleEchoOff(HANDLE hConsole) : m_hConsole(hConsole)
    {
        GetConsoleMode(hConsole, &m_nMode);
        SetConsoleMode(hConsole, (m_nMode | ENABLE_LINE_INPUT) & ~ENABLE_ECHO_INPUT);
    }
    ~CConsoleEchoOff() { SetConsoleMode(m_hConsole, m_nMode); }
    CConsoleEchoOff(const CConsoleEchoOff&) = delete;
    CConsoleEchoOff& operator=(const CConsoleEchoOff&) = delete;

private:
    HANDLE m_hConsole;
    DWORD m_nMode = 0;
};

CSecret ReadConsoleLine(HANDLE hConsole)
{
    CConsoleEchoOff echoOff(hConsole);
    std::wstring wstr;
    wstr.reserve(MAX_PASSWORD_BYTES);  // no reallocation leaves a copy behind
    wchar_t ch = 0;
    DWORD nRead = 0;
    while (ReadConsoleW(hConsole, &ch, 1, &nRead, nullptr) && nRead == 1 && ch != L'\n')
        if (ch != L'\r' && wstr.size() < MAX_PASSWORD_BYTES) wstr += ch;
    SecureZeroMemory(&ch, sizeof ch);
    WriteStderr("\n");
    return CSecret(std::move(wstr));
}

CSecret ReadStdinLine(HANDLE hInput)
{
    std::string str;
    str.reserve(MAX_PASSWORD_BYTES);  // no reallocation leaves a copy behind
    char ch = 0;
    DWORD nRead = 0;
    while (ReadFile(hInput, &ch, 1, &nRead, nullptr) && nRead == 1 && ch != '\n') {
        if (str.size() == MAX_PASSWORD_BYTES) {
            SecureZeroMemory(str.data(), str.size());
            throw CClientError("the password on standard input is longer than " +
                               std::to_string(MAX_PASSWORD_BYTES) + " bytes");
        }
        str += ch;
    }
    if (!str.empty() && str.back() == '\r') str.pop_back();
    const bool bUtf8 = !FindInvalidUtf8(str);
    CSecret password(bUtf8 ? Utf8ToWide(str) : std::wstring());
    SecureZeroMemory(str.data(), str.size());
    SecureZeroMemory(&ch, sizeof ch);
    if (!bUtf8) throw CClientError("the password on standard input is not UTF-8 text");
    return password;
}

}  // namespace

std::wstring CredentialTarget(const CUrl& url)
{
    return L"DOZA_ZOZuz.contacts:" + Utf8ToWide(url.Origin());
}

void StoreLogin(const CUrl& url, const std::wstring& wstrUser, const CSecret& password)
{
    std::wstring wstrTarget = CredentialTarget(url);
    std::wstring wstrComment = L"contacts sync: CardDAV login";
    std::wstring wstrUserName = wstrUser;
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = wstrTarget.data();
    credential.Comment = wstrComment.data();
    credential.CredentialBlobSize = static_cast<DWORD>(password.Text().size() * sizeof(wchar_t));
    credential.CredentialBlob =
        reinterpret_cast<BYTE*>(const_cast<wchar_t*>(password.Text().data()));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.UserName = wstrUserName.data();
    if (!CredWriteW(&credential, 0))
        throw CClientError("cannot store the login in the Credential Manager: " +
                           Describe(GetLastError()));
}

std::optional<CLogin> ReadLogin(const CUrl& url)
{
    COwnedCredential credential;
    if (!CredReadW(CredentialTarget(url).c_str(), CRED_TYPE_GENERIC, 0, credential.put())) {
        const DWORD nError = GetLastError();
        if (nError == ERROR_NOT_FOUND) return std::nullopt;
        throw CClientError("cannot read the login for " + url.Origin() +
                           " from the Credential Manager: " + Describe(nError));
    }
    const PCREDENTIALW lpCredential = credential.get();
    CLogin login;
    login.wstrUser = lpCredential->UserName ? lpCredential->UserName : L"";
    login.password =
        CSecret(std::wstring(reinterpret_cast<const wchar_t*>(lpCredential->CredentialBlob),
                             lpCredential->CredentialBlobSize / sizeof(wchar_t)));
    SecureZeroMemory(lpCredential->CredentialBlob, lpCredential->CredentialBlobSize);
    return login;
}

bool DeleteLogin(const CUrl& url)
{
    if (CredDeleteW(CredentialTarget(url).c_str(), CRED_TYPE_GENERIC, 0)) return true;
    const DWORD nError = GetLastError();
    if (nError == ERROR_NOT_FOUND) return false;
    throw CClientError("cannot remove the login for " + url.Origin() +
                       " from the Credential Manager: " + Describe(nError));
}

CSecret ReadPassword(bool bFromStdin, const std::string& strPrompt)
{
    const HANDLE hInput = GetStdHandle(STD_INPUT_HANDLE);
    DWORD nMode = 0;
    CSecret password;
    if (bFromStdin) {
        password = ReadStdinLine(hInput);
    } else {
        if (!GetConsoleMode(hInput, &nMode))
            throw UsageError("standard input is no console to type the password on; give "
                             "--password-stdin to read it from there");
        WriteStderr(strPrompt);
        password = ReadConsoleLine(hInput);
    }
    if (password.Text().empty()) throw UsageError("no password was given");
    return password;
}
