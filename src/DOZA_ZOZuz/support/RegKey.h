#pragma once
#include <windows.h>

// Owns one open registry key.
class CRegKey
{
public:
    CRegKey() noexcept = default;
    CRegKey(const CRegKey&) = delete;
    CRegKey& operator=(const CRegKey&) = delete;
    ~CRegKey() { if (m_h) RegCloseKey(m_h); }

    HKEY* put() noexcept { return &m_h; }
    HKEY get() const noexcept { return m_h; }

private:
    HKEY m_h = nullptr;
};
