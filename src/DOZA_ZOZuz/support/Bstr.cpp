#include "support/Bstr.h"
#include "support/com_error.h"
#include <climits>
#include <new>
#include <stdexcept>
#include <utility>

BSTR AllocBstrLen(const wchar_t* p, UINT cch)
{
    BSTR bstr = SysAllocStringLen(p, cch);
    if (!bstr) throw std::bad_alloc();
    return bstr;
}

BSTR AllocBstr(const wchar_t* psz)
{
    BSTR bstr = SysAllocString(psz);
    if (!bstr) throw std::bad_alloc();
    return bstr;
}

CBstr::CBstr(const wchar_t* psz) : m_bstr(psz ? AllocBstr(psz) : nullptr) {}

CBstr CBstr::Copy(BSTR bstr)
{
    return Attach(bstr ? AllocBstrLen(bstr, SysStringLen(bstr)) : nullptr);
}

CBstr CBstr::Attach(BSTR bstr) noexcept
{
    CBstr r;
    r.m_bstr = bstr;
    return r;
}

CBstr::CBstr(const CBstr& other) : CBstr(Copy(other.m_bstr)) {}
CBstr::CBstr(CBstr&& other) noexcept : m_bstr(std::exchange(other.m_bstr, nullptr)) {}

CBstr& CBstr::operator=(const CBstr& other)
{
    CBstr copy(other);  // before the old string goes: self-assignment is harmless
    std::swap(m_bstr, copy.m_bstr);
    return *this;
}

CBstr& CBstr::operator=(CBstr&& other) noexcept
{
    std::swap(m_bstr, other.m_bstr);
    return *this;
}

CBstr::~CBstr()
{
    if (m_bstr) SysFreeString(m_bstr);
}

BSTR CBstr::Detach() noexcept
{
    return std::exchange(m_bstr, nullptr);
}

CBstr CBstr::Join(BSTR left, const wchar_t* pRight, UINT cchRight)
{
    UINT cchLeft = SysStringLen(left);
    CBstr r = Attach(AllocBstrLen(nullptr, cchLeft + cchRight));
    if (cchLeft) wmemcpy(r.m_bstr, left, cchLeft);
    if (cchRight) wmemcpy(r.m_bstr + cchLeft, pRight, cchRight);
    return r;
}

CBstr CBstr::operator+(const CBstr& right) const
{
    return Join(m_bstr, right.m_bstr, right.Length());
}

CBstr CBstr::operator+(const wchar_t* pszRight) const
{
    return Join(m_bstr, pszRight, pszRight ? static_cast<UINT>(wcslen(pszRight)) : 0);
}

BSTR NarrowToBstr(const char* pszText, int nLength)
{
    if (!pszText) return nullptr;
    int cch = MultiByteToWideChar(CP_ACP, 0, pszText, nLength, nullptr, 0);
    // A failed size query would ask for 0xFFFFFFFF characters, which cannot be had.
    if (cch <= 0) throw std::bad_alloc();
    CBstr bstr = CBstr::Attach(AllocBstrLen(nullptr, static_cast<UINT>(cch - 1)));
    if (MultiByteToWideChar(CP_ACP, 0, pszText, nLength, bstr.get(), cch) == 0)
        throw std::runtime_error("MultiByteToWideChar has failed");
    return bstr.Detach();
}

BSTR NarrowToBstr(const std::string& str)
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

BSTR NarrowToBstr(std::string_view text)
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
        return bstr.Detach();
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
