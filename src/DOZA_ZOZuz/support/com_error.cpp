#include "support/com_error.h"
#include "support/SystemMessage.h"

com_error::com_error(HRESULT hr) noexcept : std::runtime_error(std::string()), m_hr(hr) {}

com_error::com_error(HRESULT hr, const std::wstring& strDescription)
    : std::runtime_error(std::string()), m_hr(hr)
{
    if (!strDescription.empty())
        m_pDescription = std::make_shared<const CBstr>(CBstr::Attach(
            AllocBstrLen(strDescription.data(), static_cast<UINT>(strDescription.size()))));
}

com_error::com_error(const com_error& other) noexcept
    : std::runtime_error(other), m_pDescription(other.m_pDescription), m_hr(other.m_hr)
{
    try {
        m_strWhat = other.m_strWhat;
    } catch (const std::bad_alloc&) {
        // the text is rebuilt on demand
    }
}

com_error& com_error::operator=(const com_error& other) noexcept
{
    if (this != &other) {
        com_error copy(other);
        std::swap(m_strWhat, copy.m_strWhat);
        std::swap(m_pDescription, copy.m_pDescription);
        m_hr = copy.m_hr;
    }
    return *this;
}

namespace {

// Text in the ANSI code page, as what() gives it.
std::string Narrow(const std::wstring& str)
{
    return str.empty() ? std::string() : BstrToNarrow(CBstr(str.c_str()).get());
}

}  // namespace

std::string SystemMeaning(HRESULT hr)
{
    std::wstring str = SystemMessageText(static_cast<DWORD>(hr), CMessageEnd::Phrase);
    if (str.empty() && HRESULT_FACILITY(hr) == FACILITY_WIN32)
        str = SystemMessageText(HRESULT_CODE(hr), CMessageEnd::Phrase);
    return Narrow(str);
}

const char* com_error::what() const noexcept
{
    if (!m_strWhat.empty()) return m_strWhat.c_str();
    try {
        const BSTR bstrDescription = description();
        if (SysStringLen(bstrDescription)) m_strWhat = BstrToNarrow(bstrDescription);
        if (m_strWhat.empty())
            m_strWhat = Narrow(SystemMessageText(static_cast<DWORD>(m_hr), CMessageEnd::Whole));
    } catch (...) {
        // Out of memory or an unconvertible description: an empty text, never a
        // null pointer, so that whoever prints it does not crash.
        m_strWhat.clear();
    }
    return m_strWhat.c_str();
}

void RaiseOnWin32Error(LONG code)
{
    if (code != ERROR_SUCCESS) throw com_error(HResultFromWin32(code));
}

void RaiseLastWin32Error()
{
    throw com_error(HResultFromWin32(static_cast<LONG>(GetLastError())));
}

void RaiseOnFailure(HRESULT hr)
{
    if (FAILED(hr)) throw com_error(hr);
}
