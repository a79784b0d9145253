#include "support/Bstr.h"
#include "support/com_error.h"
#include <climits>
#include <stdexcept>

CBstr NarrowToBstr(const char* pszText, int nLength)
{
    if (!pszText) return CBstr();
    int cch = MultiByteToWideChar(CP_ACP, 0, pszText, nLength, nullptr, 0);
    // A failed size query would ask for 0xFFFFFFFF characters, which cannot be had.
    if (cch <= 0) throw std::bad_alloc();
    CBstr bstr = CBstr::Attach(AllocBstrLen(nullptr, static_cast<UINT>(cch - 1)));
    if (MultiByteToWideChar(CP_ACP, 0, pszText, nLength, bstr.get(), cch) == 0)
        throw std::runtime_error("MultiByteToWideChar has failed");
    return bstr;
}

CBstr NarrowToBstr(const std::string& str)
{
    return NarrowToBstr(std::string_view(str));
}

namespace {

bool IsSingleByteCodePage()
{
    CPINFO info;
    return GetCPInfo(CP_ACP, &info) && info.MaxCharSize == 1;
}

}  // namespace

CBstr NarrowToBstr(std::string_view text)
{
    if (text.size() >= static_cast<size_t>(INT_MAX)) throw std::length_error("string too long");
    int cch = static_cast<int>(text.size());
    // Where every byte is one character, the length is known and one pass
    // does: the size query would double the cost of every record.
    static const bool s_bSingleByte = IsSingleByteCodePage();
    if (s_bSingleByte) {
        CBstr bstr = CBstr::Attach(AllocBstrLen(nullptr, static_cast<UINT>(cch)));
        if (cch && MultiByteToWideChar(CP_ACP, 0, text.data(), cch, bstr.get(), cch) != cch)
            throw std::runtime_error("MultiByteToWideChar has failed");
        return bstr;
    }
    std::string str(text);  // with the NUL the conversion counts
    return NarrowToBstr(str.c_str(), cch + 1);
}

std::string BstrToNarrow(BSTR bstr)
{
    UINT n = SysStringLen(bstr);
    if (n == 0) return std::string();
    int cb =
        WideCharToMultiByte(CP_ACP, 0, bstr, static_cast<int>(n + 1), nullptr, 0, nullptr, nullptr);
    // A failed size query would ask for the largest size.
    if (cb <= 0) throw std::length_error("string too long");
    std::string str(static_cast<size_t>(cb) - 1, '\0');
    if (WideCharToMultiByte(CP_ACP, 0, bstr, static_cast<int>(n + 1), &str[0], cb, nullptr,
                            nullptr) == 0)
        RaiseLastWin32Error();
    return str;
}
