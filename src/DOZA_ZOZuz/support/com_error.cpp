#include "support/com_error.h"
#include "support/Bstr.h"

com_error::com_error(HRESULT hr) noexcept : std::runtime_error(std::string()), m_hr(hr) {}

com_error::com_error(HRESULT hr, IErrorInfo* pErrorInfo) noexcept
    : std::runtime_error(std::string()), m_pErrorInfo(pErrorInfo), m_hr(hr)
{
    if (m_pErrorInfo) m_pErrorInfo->AddRef();
}

com_error::com_error(const com_error& other) noexcept
    : std::runtime_error(other), m_pErrorInfo(other.m_pErrorInfo), m_hr(other.m_hr)
{
    try {
        m_strWhat = other.m_strWhat;
    } catch (const std::bad_alloc&) {
        // the text is rebuilt on demand
    }
    if (m_pErrorInfo) m_pErrorInfo->AddRef();
}

com_error& com_error::operator=(const com_error& other) noexcept
{
    if (this != &other) {
        com_error copy(other);
        std::swap(m_strWhat, copy.m_strWhat);
        std::swap(m_pErrorInfo, copy.m_pErrorInfo);
        m_hr = copy.m_hr;
    }
    return *this;
}

com_error::~com_error()
{
    if (m_pErrorInfo) m_pErrorInfo->Release();
}

namespace {

std::string SystemMessage(HRESULT hr)
{
    char* pszBuffer = nullptr;
    DWORD cch = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, static_cast<DWORD>(hr), LANG_USER_DEFAULT,
                               reinterpret_cast<char*>(&pszBuffer), 0, nullptr);
    if (cch == 0 || !pszBuffer) return std::string();
    struct Free
    {
        char* p;
        ~Free() { LocalFree(p); }
    } guard{pszBuffer};
    return std::string(pszBuffer, cch);
}

}  // namespace

std::string SystemMeaning(HRESULT hr)
{
    std::string str = SystemMessage(hr);
    if (str.empty() && HRESULT_FACILITY(hr) == FACILITY_WIN32)
        str = SystemMessage(static_cast<HRESULT>(HRESULT_CODE(hr)));
    while (!str.empty() &&
           (str.back() == '\r' || str.back() == '\n' || str.back() == ' ' || str.back() == '.'))
        str.pop_back();
    return str;
}

const char* com_error::what() const noexcept
{
    if (!m_strWhat.empty()) return m_strWhat.c_str();
    try {
        BSTR bstrDescription = nullptr;
        if (m_pErrorInfo && SUCCEEDED(m_pErrorInfo->GetDescription(&bstrDescription))) {
            CBstr description = CBstr::Attach(bstrDescription);
            if (!description.IsEmpty()) m_strWhat = BstrToNarrow(description.get());
        }
        if (m_strWhat.empty()) m_strWhat = SystemMessage(m_hr);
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
