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
    - remove() returns only once no walk that might still see the listener is
      running, so a listener is never called after its removal has returned.
      The waiting is done by the remover (message thread), never by a walker.
    - A listener must not remove itself from inside one of its callbacks.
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
        // pointer: wait until every such walk has ended.
        while (activeWalks.load (std::memory_order_seq_cst) != 0)
            std::this_thread::yield();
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
        activeWalks.fetch_add (1, std::memory_order_seq_cst);

        for (auto& slot : slots)
            if (auto* listener = slot.load (std::memory_order_seq_cst))
                fn (*listener);

        activeWalks.fetch_sub (1, std::memory_order_seq_cst);
    }

private:
    std::array<std::atomic<ListenerType*>, (size_t) capacity> slots {};
    std::atomic<int> activeWalks { 0 };
    std::mutex writeLock;
};
