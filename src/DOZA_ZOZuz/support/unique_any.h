#pragma once
// Owns one handle that is given back through one close function: move-only,
// closed when the owner goes or is reset. A closer with state (the allocator
// that a block came from, say) is stored beside the handle. The value that
// means "no handle" is part of the type: null unless another is given, such
// as CreateFile's INVALID_HANDLE_VALUE (-1).
#include <cstdint>
#include <type_traits>
#include <utility>

template <class THandle, class TCloser, auto invalid = 0>
class unique_any
{
public:
    static THandle Invalid() noexcept
    {
        if constexpr (std::is_pointer_v<THandle>)
            return reinterpret_cast<THandle>(static_cast<intptr_t>(invalid));
        else
            return static_cast<THandle>(invalid);
    }

    unique_any() noexcept = default;
    explicit unique_any(THandle h, TCloser closer = {}) noexcept : m_h(h), m_closer(closer) {}
    unique_any(const unique_any&) = delete;
    unique_any& operator=(const unique_any&) = delete;
    unique_any(unique_any&& o) noexcept : m_h(o.release()), m_closer(o.m_closer) {}
    unique_any& operator=(unique_any&& o) noexcept
    {
        if (this != &o) {
            reset(o.release());
            m_closer = o.m_closer;
        }
        return *this;
    }
    ~unique_any() { reset(); }

    THandle get() const noexcept { return m_h; }
    explicit operator bool() const noexcept { return m_h != Invalid(); }
    // For out-parameters: closes what is held and gives the slot to fill.
    THandle* put() noexcept
    {
        reset();
        return &m_h;
    }
    // Gives up ownership without closing.
    THandle release() noexcept { return std::exchange(m_h, Invalid()); }
    void reset(THandle h = Invalid()) noexcept
    {
        if (THandle old = std::exchange(m_h, h); old != Invalid()) m_closer(old);
    }

private:
    THandle m_h = Invalid();
    TCloser m_closer{};
};

// The closer of a handle that one plain function closes; its result is of no use.
template <auto fnClose>
struct close_with
{
    template <class THandle>
    void operator()(THandle h) const noexcept
    {
        fnClose(h);
    }
};
