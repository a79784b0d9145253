#pragma once
// One function per command; each returns the exit code or raises CClientError.
#include "CommandLine.h"
#include "ContactFields.h"
#include "ContactFile.h"

#include <string>
#include <vector>

int RunList(const CCommandLine& line);
int RunShow(const CCommandLine& line);
int RunAdd(const CCommandLine& line);
int RunSet(const CCommandLine& line);
int RunDelete(const CCommandLine& line);
int RunExport(const CCommandLine& line);
int RunImport(const CCommandLine& line);
int RunSync(const CCommandLine& line);
int RunLogin(const CCommandLine& line);
int RunLogout(const CCommandLine& line);

// Shared by the commands.
void RequireArguments(const CCommandLine& line, size_t nMin, size_t nMax, const char* pszUsage);
// Options and flags beyond vAllowed are a usage error; bFieldOptions leaves the
// --Field options to the command.
void RejectOptions(const CCommandLine& line, const std::vector<std::string>& vAllowed,
                   bool bFieldOptions = false);
void Warn(const std::string& strMessage);
// The server keeps text in the system's ANSI code page and writes '?' for a character
// that the code page lacks. Refuses (CClientError naming strContact, the field and the
// character) unless --accept-replacement is given; returns how many fields would change.
size_t CheckAnsiText(const CCommandLine& line, const CContactValues& values,
                     const std::string& strContact);
// One line of what the address book did not take, by kind and count ("" for nothing).
std::string DescribeNotStored(const CReadReport& report, size_t nReplaced);
