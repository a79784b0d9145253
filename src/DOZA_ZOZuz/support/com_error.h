#pragma once
// The exception that carries an HRESULT, and the functions that raise it.
#include <windows.h>
#include <oaidl.h>
#include <stdexcept>
#include <string>

class com_error : public std::runtime_error
{
public:
    explicit com_error(HRESULT hr) noexcept;
    // hr with the error information to publish for it (a reference of its own).
    com_error(HRESULT hr, IErrorInfo* pErrorInfo) noexcept;
    com_error(const com_error& other) noexcept;
    com_error& operator=(const com_error& other) noexcept;
    ~com_error() override;

    // The error's text: the attached description, else the system's message for
    // m_hr (with its line break); empty when there is neither.
    const char* what() const noexcept override;

    IErrorInfo* error_info() const noexcept { return m_pErrorInfo; }

private:
    mutable std::string m_strWhat;
    IErrorInfo* m_pErrorInfo = nullptr;

public:
    HRESULT m_hr;
};

// Codes of 0 or less stay as they are (so 0 gives S_OK).
constexpr HRESULT HResultFromWin32(LONG code) noexcept
{
    return code <= 0 ? static_cast<HRESULT>(code)
                     : static_cast<HRESULT>((static_cast<ULONG>(code) & 0xFFFF) | 0x80070000);
}

// What Windows says hr means, as a phrase: the system's message without its
// line break and final full stop; for a Win32 code as an HRESULT that has no
// message of its own, the code's message. Empty when Windows has none.
std::string SystemMeaning(HRESULT hr);

void RaiseOnWin32Error(LONG code);
[[noreturn]] void RaiseLastWin32Error();
void RaiseOnFailure(HRESULT hr);
