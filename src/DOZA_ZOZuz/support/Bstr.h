#pragma once
// BSTR ownership and the only conversions between narrow text and BSTR.
#include <windows.h>
#include <oleauto.h>
#include <cwchar>
#include <new>
#include <string>
#include <string_view>
#include <utility>

// Every BSTR allocation goes through these: a null result raises std::bad_alloc.
inline BSTR AllocBstrLen(const wchar_t* p, UINT cch)
{
    BSTR bstr = SysAllocStringLen(p, cch);
    if (!bstr) throw std::bad_alloc();
    return bstr;
}

inline BSTR AllocBstr(const wchar_t* psz)
{
    BSTR bstr = SysAllocString(psz);
    if (!bstr) throw std::bad_alloc();
    return bstr;
}

// Owns at most one BSTR. Null (no string) and empty (length 0) are different values.
class CBstr
{
public:
    CBstr() noexcept = default;
    // SysAllocString; null gives null.
    explicit CBstr(const wchar_t* psz) : m_bstr(psz ? AllocBstr(psz) : nullptr) {}
    // Exactly bstr's length, embedded NULs too.
    static CBstr Copy(BSTR bstr)
    {
        return Attach(bstr ? AllocBstrLen(bstr, SysStringLen(bstr)) : nullptr);
    }
    // Takes ownership.
    static CBstr Attach(BSTR bstr) noexcept
    {
        CBstr r;
        r.m_bstr = bstr;
        return r;
    }
    CBstr(const CBstr& other) : CBstr(Copy(other.m_bstr)) {}
    CBstr(CBstr&& other) noexcept : m_bstr(std::exchange(other.m_bstr, nullptr)) {}
    CBstr& operator=(const CBstr& other)
    {
        CBstr copy(other);  // before the old string goes: self-assignment is harmless
        std::swap(m_bstr, copy.m_bstr);
        return *this;
    }
    CBstr& operator=(CBstr&& other) noexcept
    {
        std::swap(m_bstr, other.m_bstr);
        return *this;
    }
    ~CBstr()
    {
        if (m_bstr) SysFreeString(m_bstr);
    }

    BSTR get() const noexcept { return m_bstr; }
    // For out-parameters: frees what is held and gives the slot to fill.
    BSTR* put() noexcept
    {
        if (BSTR old = std::exchange(m_bstr, nullptr)) SysFreeString(old);
        return &m_bstr;
    }
    BSTR Detach() noexcept { return std::exchange(m_bstr, nullptr); }
    UINT Length() const noexcept { return SysStringLen(m_bstr); }
    bool IsEmpty() const noexcept { return Length() == 0; }

    // Never null: two empty or null operands give an empty string.
    CBstr operator+(const CBstr& right) const { return Join(m_bstr, right.m_bstr, right.Length()); }
    CBstr operator+(const wchar_t* pszRight) const
    {
        return Join(m_bstr, pszRight, pszRight ? static_cast<UINT>(wcslen(pszRight)) : 0);
    }

private:
    static CBstr Join(BSTR left, const wchar_t* pRight, UINT cchRight)
    {
        UINT cchLeft = SysStringLen(left);
        CBstr r = Attach(AllocBstrLen(nullptr, cchLeft + cchRight));
        if (cchLeft) wmemcpy(r.m_bstr, left, cchLeft);
        if (cchRight) wmemcpy(r.m_bstr + cchLeft, pRight, cchRight);
        return r;
    }

    BSTR m_bstr = nullptr;
};

// nLength: -1 for a NUL-terminated text, size() + 1 for a std::string.
// Null text gives null.
CBstr NarrowToBstr(const char* pszText, int nLength);
CBstr NarrowToBstr(const std::string& str);
// The same conversion of text that need not end in a NUL.
CBstr NarrowToBstr(std::string_view text);
// The whole BSTR, embedded NULs included; null or empty gives "".
std::string BstrToNarrow(BSTR bstr);
