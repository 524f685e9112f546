#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <thread>

/**
    A set of non-owning listener pointers that the audio or loader thread can
    walk without ever waiting, while the message thread adds and removes.

    - call() never blocks and never allocates: it walks a fixed array of
      atomic slots.
    - remove() returns only once no walk on another thread that might still
      see the listener is running, so a listener is never called after its
      removal has returned. The waiting is done by the remover (message
      thread), never by a walker.
    - A callback may add or remove listeners, itself included: the remover's
      own walks cannot end while it waits, so they are not waited for, and
      the walk in progress skips a slot cleared before it gets there.
*/
template <typename ListenerType, int capacity = 32>
class ListenerSet
{
public:
    ListenerSet() = default;
    ListenerSet (const ListenerSet&) = delete;
    ListenerSet& operator= (const ListenerSet&) = delete;

    /** Adds a listener once; returns false when the set is full. */
    bool add (ListenerType* listener)
    {
        if (listener == nullptr)
            return false;

        const std::lock_guard<std::mutex> writer (writeLock);

        for (auto& slot : slots)
            if (slot.load (std::memory_order_relaxed) == listener)
                return true;

        for (auto& slot : slots)
        {
            if (slot.load (std::memory_order_relaxed) == nullptr)
            {
                slot.store (listener, std::memory_order_release);
                return true;
            }
        }

        return false;
    }

    void remove (ListenerType* listener)
    {
        if (listener == nullptr)
            return;

        {
            const std::lock_guard<std::mutex> writer (writeLock);

            for (auto& slot : slots)
                if (slot.load (std::memory_order_relaxed) == listener)
                    slot.store (nullptr, std::memory_order_seq_cst);
        }

        // A walk that began before the slot was cleared may still hold the
        // pointer: wait until every such walk on another thread has ended.
        const auto self = std::this_thread::get_id();

        for (;;)
        {
            bool othersWalking = overflowWalks.load (std::memory_order_seq_cst) != 0;

            for (auto& walker : walkers)
            {
                const auto id = walker.load (std::memory_order_seq_cst);
                othersWalking = othersWalking || (id != std::thread::id() && id != self);
            }

            if (! othersWalking)
                return;

            std::this_thread::yield();
        }
    }

    bool contains (ListenerType* listener) const
    {
        for (auto& slot : slots)
            if (slot.load (std::memory_order_acquire) == listener)
                return true;

        return false;
    }

    int size() const
    {
        int n = 0;

        for (auto& slot : slots)
            if (slot.load (std::memory_order_acquire) != nullptr)
                ++n;

        return n;
    }

    /** Calls fn (listener&) on every listener. Wait-free for the caller. */
    template <typename Fn>
    void call (Fn&& fn)
    {
        const Walk walk (*this);

        for (auto& slot : slots)
            if (auto* listener = slot.load (std::memory_order_seq_cst))
                fn (*listener);
    }

private:
    /** Marks a walk in progress with its thread, in a free walker entry (or
        the overflow count when all are taken), for remove() to tell the
        caller's own walks from the others. */
    struct Walk
    {
        explicit Walk (ListenerSet& s) : set (s)
        {
            const auto self = std::this_thread::get_id();

            for (auto& walker : set.walkers)
            {
                auto expected = std::thread::id();

                if (walker.compare_exchange_strong (expected, self, std::memory_order_seq_cst))
                {
                    entry = &walker;
                    return;
                }
            }

            set.overflowWalks.fetch_add (1, std::memory_order_seq_cst);
        }

        ~Walk()
        {
            if (entry != nullptr)
                entry->store (std::thread::id(), std::memory_order_seq_cst);
            else
                set.overflowWalks.fetch_sub (1, std::memory_order_seq_cst);
        }

        ListenerSet& set;
        std::atomic<std::thread::id>* entry = nullptr;
    };

    static constexpr int maxTrackedWalks = 8;

    std::array<std::atomic<ListenerType*>, (size_t) capacity> slots {};
    std::array<std::atomic<std::thread::id>, (size_t) maxTrackedWalks> walkers {};
    std::atomic<int> overflowWalks { 0 };
    std::mutex writeLock;

    static_assert (std::atomic<std::thread::id>::is_always_lock_free, "walks must not wait");
};
