#pragma once
// The one exception the client raises: a message for the user and the exit code.
#include <stdexcept>
#include <string>

enum : int
{
    EXIT_CODE_FAILURE = 1,  // bad input data, unreadable file, the server failed
    EXIT_CODE_USAGE = 2,    // the command line itself is wrong
};

class CClientError : public std::runtime_error
{
public:
    explicit CClientError(const std::string& strMessage, int nExitCode = EXIT_CODE_FAILURE)
        : std::runtime_error(strMessage), m_nExitCode(nExitCode)
    {}
    int ExitCode() const noexcept { return m_nExitCode; }

private:
    int m_nExitCode;
};

// Wrong command line: exit code 2.
inline CClientError UsageError(const std::string& strMessage)
{
    return CClientError(strMessage, EXIT_CODE_USAGE);
}
