#pragma once
// Runs a program as a child process of the test, the way a shell would.
#include <functional>
#include <string>
#include <vector>

struct CRunResult
{
    unsigned long nExitCode = 0;
    std::string strOut;  // bytes as written
    std::string strErr;
};

// Quotes each argument for CommandLineToArgvW; feeds strStdin as standard input.
// A given kill is asked every few milliseconds while the child runs; when it says
// so, the child is ended at once (exit code 255), as a user's kill would end it.
CRunResult RunChild(const std::string& strProgram, const std::vector<std::string>& vArgs,
                    const std::string& strStdin = std::string(),
                    const std::function<bool()>& kill = nullptr);

// A Unix path as Wine shows it (Z:\...).
std::string WinPath(std::string strUnixPath);
