// The scripting component through Wine's VBScript and JScript engines: each
// script prints a PASS or FAIL line per check and DONE at its end; what the
// scripts change is read back from the stand-in's store here.
#include "ScriptTesting.h"
#include <fstream>

namespace {

using namespace script_testing;
using namespace wabstub;

std::string FileBytes(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// cscript reads scripts as Windows-1252 only, so VBScript gets its Unicode
// text from a UTF-16 file, one text a line.
std::string UnicodeDataFile(const std::wstring& strLines)
{
    std::string strPath = NewStorePath() + ".txt";
    std::ofstream file(strPath, std::ios::binary);
    std::wstring strAll = L"\uFEFF" + strLines;
    file.write(reinterpret_cast<const char*>(strAll.data()), static_cast<std::streamsize>(strAll.size() * 2));
    return strPath;
}

const wchar_t g_szTestTexts[] = L"ZO\u00CB\r\n\u0161\u00E1rka\r\n\u4E2D\r\n";

class Reading : public ScriptTest, public testing::WithParamInterface<const char*>
{
};

TEST_P(Reading, ChangesNothing)
{
    const std::string strData = UnicodeDataFile(g_szTestTexts);
    const std::string strBefore = FileBytes(m_strStore);
    RunAndExpectPassed(GetParam(), {strData});
    EXPECT_EQ(strBefore, FileBytes(m_strStore));
    DeleteFileA(strData.c_str());
}

INSTANTIATE_TEST_SUITE_P(Scripts, Reading, testing::Values("read.vbs", "read.js"));

}  // namespace
