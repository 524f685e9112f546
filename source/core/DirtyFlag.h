#pragma once

#include <atomic>

/**
    "Something this flag covers has changed": set by a writer after it has
    stored the new values, taken by the one reader before it reads them.

    mark() publishes (release) and take() acquires, so a reader that takes
    the flag sees every value stored before the mark, also on weakly ordered
    CPUs. A mark made while the reader works leaves the flag set for its
    next take: no change is lost. Lock-free; nothing waits.
*/
class DirtyFlag
{
public:
    constexpr explicit DirtyFlag (bool initiallySet = false) noexcept : flag (initiallySet) {}
    DirtyFlag (const DirtyFlag&) = delete;
    DirtyFlag& operator= (const DirtyFlag&) = delete;

    void mark() noexcept            { flag.store (true, std::memory_order_release); }

    /** True once per run of marks; clears the flag. */
    bool take() noexcept            { return flag.exchange (false, std::memory_order_acquire); }

    bool isSet() const noexcept     { return flag.load (std::memory_order_acquire); }

private:
    std::atomic<bool> flag;
    static_assert (std::atomic<bool>::is_always_lock_free, "must be lock-free on the audio thread");
};
