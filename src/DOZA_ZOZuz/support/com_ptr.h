#pragma once
// Owns one reference to a COM (or address-book) interface.
#include <unknwn.h>
#include <utility>

template <class T>
class com_ptr
{
public:
    com_ptr() noexcept = default;
    com_ptr(std::nullptr_t) noexcept {}
    // Takes over a reference the caller already owns.
    static com_ptr attach(T* p) noexcept
    {
        com_ptr r;
        r.m_lp = p;
        return r;
    }
    com_ptr(const com_ptr& o) noexcept : m_lp(o.m_lp)
    {
        if (m_lp) m_lp->AddRef();
    }
    com_ptr(com_ptr&& o) noexcept : m_lp(std::exchange(o.m_lp, nullptr)) {}
    com_ptr& operator=(com_ptr o) noexcept
    {
        std::swap(m_lp, o.m_lp);
        return *this;
    }
    ~com_ptr() { reset(); }

    void reset() noexcept
    {
        if (T* p = std::exchange(m_lp, nullptr)) p->Release();
    }
    T* get() const noexcept { return m_lp; }
    T* operator->() const noexcept { return m_lp; }
    explicit operator bool() const noexcept { return m_lp != nullptr; }
    // Hands the reference to an out-parameter.
    T* detach() noexcept { return std::exchange(m_lp, nullptr); }

    // For out-parameters: releases what is held and gives the slot to fill.
    T** put() noexcept
    {
        reset();
        return &m_lp;
    }
    // For out-parameters typed as a base or as void.
    template <class U>
    U** put_as() noexcept
    {
        reset();
        return reinterpret_cast<U**>(&m_lp);
    }

private:
    T* m_lp = nullptr;
};
