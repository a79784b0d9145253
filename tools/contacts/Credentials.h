#pragma once
// Logins to CardDAV servers, kept in the Windows Credential Manager as generic
// credentials named after the server's scheme, host and port, and the
// password as the user types it: without echo, or one line of standard input.
#include "Http.h"

#include <optional>
#include <string>

struct CLogin
{
    std::wstring wstrUser;
    CSecret password;
};

// "DOZA_ZOZuz.contacts:https://host:443": one login per server.
std::wstring CredentialTarget(const CUrl& url);
void StoreLogin(const CUrl& url, const std::wstring& wstrUser, const CSecret& password);
std::optional<CLogin> ReadLogin(const CUrl& url);
// False when there was none.
bool DeleteLogin(const CUrl& url);

// From the console without echo, after a prompt on standard error; with
// bFromStdin one line of standard input, its line end not part of it.
// Standard input that is no console needs bFromStdin (a usage error else).
CSecret ReadPassword(bool bFromStdin, const std::string& strPrompt);
