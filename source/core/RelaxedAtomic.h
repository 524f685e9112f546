#pragma once

#include <atomic>

/**
    A single value written by one thread and read by others, stored and loaded
    whole. Readers may see a value one block old; nothing waits. Used for the
    fields that the engine, the routing and the editor share.
*/
template <typename T>
class RelaxedAtomic
{
public:
    constexpr RelaxedAtomic (T initial = T()) noexcept : value (initial) {}
    RelaxedAtomic (const RelaxedAtomic&) = delete;

    RelaxedAtomic& operator= (T newValue) noexcept
    {
        value.store (newValue, std::memory_order_relaxed);
        return *this;
    }

    RelaxedAtomic& operator= (const RelaxedAtomic& other) noexcept
    {
        return *this = other.get();
    }

    operator T() const noexcept                { return get(); }
    T get() const noexcept                     { return value.load (std::memory_order_relaxed); }
    void set (T newValue) noexcept             { value.store (newValue, std::memory_order_relaxed); }
    T exchange (T newValue) noexcept           { return value.exchange (newValue, std::memory_order_acq_rel); }

private:
    std::atomic<T> value;
    static_assert (std::atomic<T>::is_always_lock_free, "must be lock-free on the audio thread");
};
