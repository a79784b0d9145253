#pragma once
// The exception that carries an HRESULT and, where the raiser has one, the
// description its caller is to see; and the functions that raise it.
#include "support/Bstr.h"
#include <windows.h>
#include <memory>
#include <stdexcept>
#include <string>

class com_error : public std::runtime_error
{
public:
    explicit com_error(HRESULT hr) noexcept;
    com_error(HRESULT hr, const std::wstring& strDescription);
    com_error(const com_error& other) noexcept;
    com_error& operator=(const com_error& other) noexcept;

    // The error's text: the description, else the system's message for m_hr
    // (with its line break); empty when there is neither.
    const char* what() const noexcept override;

    // The description to publish with m_hr; null when there is none.
    BSTR description() const noexcept { return m_pDescription ? m_pDescription->get() : nullptr; }

private:
    // Shared, so that copying the exception cannot fail.
    std::shared_ptr<const CBstr> m_pDescription;
    mutable std::string m_strWhat;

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
