#pragma once
// Runs a program as a child process of the test, the way a shell would.
#include <string>
#include <vector>

struct CRunResult
{
    unsigned long nExitCode = 0;
    std::string strOut;  // bytes as written
    std::string strErr;
};

// Quotes each argument for CommandLineToArgvW; feeds strStdin as standard input.
CRunResult RunChild(const std::string& strProgram, const std::vector<std::string>& vArgs,
                    const std::string& strStdin = std::string());

// A Unix path as Wine shows it (Z:\...).
std::string WinPath(std::string strUnixPath);
