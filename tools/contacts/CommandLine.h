#pragma once
// The command line: `contacts <command> [--Option value | --Option=value]... [argument]...`.
#include <string>
#include <utility>
#include <vector>

class CCommandLine
{
public:
    // vArgs without the program name. Throws a usage error for an option without a value.
    static CCommandLine Parse(const std::vector<std::string>& vArgs);

    std::string m_strCommand;  // "" when none was given
    // Name without "--", value; in order.
    std::vector<std::pair<std::string, std::string>> m_vOptions;
    std::vector<std::string> m_vFlags;  // options that take no value (see g_rgszFlags), lower case
    std::vector<std::string> m_vArguments;
    bool m_bHelp = false;

    bool HasFlag(const char* pszFlag) const;
};

// The options that take no value: --accept-replacement, --progress, ...
extern const char* const g_rgszFlags[6];

// A 1-based contact index in decimal; throws a usage error naming the command.
long ParseIndex(const std::string& strCommand, const std::string& strText);
