#pragma once
// Owns one handle that is given back through one close function: move-only,
// closed when the owner goes or is reset. A closer with state (the allocator
// that a block came from, say) is stored beside the handle.
#include <utility>

template <class THandle, class TCloser>
class unique_any
{
public:
    unique_any() noexcept = default;
    explicit unique_any(THandle h, TCloser closer = {}) noexcept : m_h(h), m_closer(closer) {}
    unique_any(const unique_any&) = delete;
    unique_any& operator=(const unique_any&) = delete;
    unique_any(unique_any&& o) noexcept : m_h(std::exchange(o.m_h, THandle{})), m_closer(o.m_closer)
    {}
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
    explicit operator bool() const noexcept { return m_h != THandle{}; }
    // For out-parameters: closes what is held and gives the slot to fill.
    THandle* put() noexcept
    {
        reset();
        return &m_h;
    }
    // Gives up ownership without closing.
    THandle release() noexcept { return std::exchange(m_h, THandle{}); }
    void reset(THandle h = THandle{}) noexcept
    {
        if (THandle old = std::exchange(m_h, h); old != THandle{}) m_closer(old);
    }

private:
    THandle m_h{};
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
