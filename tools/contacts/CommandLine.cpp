#include "CommandLine.h"

#include "ClientError.h"
#include "Text.h"

#include <cerrno>
#include <cstring>
#include <climits>
#include <cstdlib>

const char* const g_rgszFlags[6] = {"accept-replacement", "progress", "password-stdin",
                                    "insecure-http",      "dry-run",  "force-delete"};

namespace {

const char* FindFlag(const std::string& strName)
{
    for (const char* pszFlag : g_rgszFlags)
        if (EqualNoCase(pszFlag, strName)) return pszFlag;
    return nullptr;
}

}  // namespace

bool CCommandLine::HasFlag(const char* pszFlag) const
{
    for (const std::string& strFlag : m_vFlags)
        if (strFlag == pszFlag) return true;
    return false;
}

CCommandLine CCommandLine::Parse(const std::vector<std::string>& vArgs)
{
    CCommandLine line;
    bool bOptionsEnded = false;
    for (size_t i = 0; i < vArgs.size(); ++i) {
        const std::string& strArg = vArgs[i];
        if (!bOptionsEnded && (strArg == "--help" || strArg == "-h" || strArg == "/?"))
            line.m_bHelp = true;
        else if (!bOptionsEnded && strArg == "--")
            bOptionsEnded = true;
        else if (!bOptionsEnded && strArg.size() > 2 && strArg.compare(0, 2, "--") == 0) {
            const size_t nEqual = strArg.find('=');
            if (const char* pszFlag =
                    nEqual == std::string::npos ? FindFlag(strArg.substr(2)) : nullptr)
                line.m_vFlags.push_back(pszFlag);
            else if (nEqual != std::string::npos)
                line.m_vOptions.emplace_back(strArg.substr(2, nEqual - 2),
                                             strArg.substr(nEqual + 1));
            // A value that looks like an option is more likely a forgotten value.
            else if (i + 1 < vArgs.size() && vArgs[i + 1].compare(0, 2, "--") != 0)
                line.m_vOptions.emplace_back(strArg.substr(2), vArgs[++i]);
            else
                throw UsageError("option " + strArg + " needs a value (write " + strArg +
                                 "= for an empty one)");
        } else if (line.m_strCommand.empty() && line.m_vOptions.empty() &&
                   line.m_vArguments.empty())
            line.m_strCommand = strArg;
        else
            line.m_vArguments.push_back(strArg);
    }
    return line;
}

long ParseIndex(const std::string& strCommand, const std::string& strText)
{
    char* pEnd = nullptr;
    errno = 0;
    const long long n = std::strtoll(strText.c_str(), &pEnd, 10);
    const bool bDigits =
        !strText.empty() && strText.find_first_not_of("+-0123456789") == std::string::npos;
    if (!bDigits || *pEnd != '\0' || errno != 0 || n < LONG_MIN || n > LONG_MAX)
        throw UsageError(strCommand + ": '" + strText +
                         "' is not a contact number (see contacts list)");
    return static_cast<long>(n);
}
