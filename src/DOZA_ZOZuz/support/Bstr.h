#pragma once
// BSTR ownership and the only conversions between narrow text and BSTR.
#include <windows.h>
#include <oleauto.h>
#include <string>
#include <string_view>

// Owns at most one BSTR. Null (no string) and empty (length 0) are different values.
class CBstr
{
public:
    CBstr() noexcept = default;
    explicit CBstr(const wchar_t* psz);       // SysAllocString; null gives null
    static CBstr Copy(BSTR bstr);             // exactly bstr's length, embedded NULs too
    static CBstr Attach(BSTR bstr) noexcept;  // takes ownership
    CBstr(const CBstr& other);
    CBstr(CBstr&& other) noexcept;
    CBstr& operator=(const CBstr& other);
    CBstr& operator=(CBstr&& other) noexcept;
    ~CBstr();

    BSTR get() const noexcept { return m_bstr; }
    BSTR Detach() noexcept;
    UINT Length() const noexcept { return SysStringLen(m_bstr); }
    bool IsEmpty() const noexcept { return Length() == 0; }

    // Never null: two empty or null operands give an empty string.
    CBstr operator+(const CBstr& right) const;
    CBstr operator+(const wchar_t* pszRight) const;

private:
    static CBstr Join(BSTR left, const wchar_t* pRight, UINT cchRight);
    BSTR m_bstr = nullptr;
};

// Every BSTR allocation goes through these: a null result raises std::bad_alloc.
BSTR AllocBstrLen(const wchar_t* p, UINT cch);
BSTR AllocBstr(const wchar_t* psz);

// nLength: -1 for a NUL-terminated text, size() + 1 for a std::string.
// Returns a new BSTR owned by the caller; null text gives null.
BSTR NarrowToBstr(const char* pszText, int nLength);
BSTR NarrowToBstr(const std::string& str);
// The same conversion of text that need not end in a NUL.
BSTR NarrowToBstr(std::string_view text);
// The whole BSTR, embedded NULs included; null or empty gives "".
std::string BstrToNarrow(BSTR bstr);
