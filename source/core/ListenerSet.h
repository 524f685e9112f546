#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>

/**
    A set of non-owning listener pointers that the audio or loader thread can
    walk without ever waiting, while other threads add and remove.

    - call() never blocks and never allocates: it walks a fixed array of
      atomic slots.
    - remove() returns only once no other thread is still inside a call of
      that listener, so a listener is never called after its removal has
      returned and may then be destroyed. Only the remover waits, never a
      walker; add() and remove() take a lock, so a walk on the audio thread
      must not add or remove.
    - A callback may add or remove listeners, itself included, at any depth
      of walks within walks: remove() waits only for calls of the removed
      listener on other threads, never for the caller's own walks nor for
      walks elsewhere in other listeners. Two threads may each remove from
      inside their own walks.
    - The one case that cannot be served: two threads each removing the
      listener that the other is inside, as each would wait for the other's
      call to end. Debug builds assert; the remover then returns without
      waiting for that call, so it must not destroy the listener.
    - At most maxWalkingThreads threads walk one set at the same time
      (walks within walks on one thread count once). Beyond that a walk
      asserts in debug builds, and a removal from inside such a walk of the
      listener it is calling would wait for ever.
*/
template <typename ListenerType, int capacity = 32>
class ListenerSet
{
public:
    static constexpr int maxWalkingThreads = 16;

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

        int index = -1;

        {
            const std::lock_guard<std::mutex> writer (writeLock);

            for (int i = 0; i < capacity; ++i)
            {
                if (slots[(size_t) i].load (std::memory_order_relaxed) == listener)
                {
                    slots[(size_t) i].store (nullptr, std::memory_order_seq_cst);
                    index = i;
                }
            }
        }

        if (index >= 0)
            waitForCallsOn (index);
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

        for (int i = 0; i < capacity; ++i)
        {
            auto& slot = slots[(size_t) i];

            if (slot.load (std::memory_order_acquire) == nullptr)
                continue;

            // Marked before the second look: a remover that clears the slot
            // after that look sees the mark and waits for the call to end.
            const CallMark mark (walk.record.inside[(size_t) i]);

            if (auto* listener = slot.load (std::memory_order_seq_cst))
                fn (*listener);
        }
    }

private:
    /** Call marks: per walking thread, how many of its calls are inside each
        slot's listener. The record of a thread is taken by its outermost
        walk and given back when that ends; walks within it share it. The
        remover knows its own record by its thread, so it never waits for its
        own calls, and it waits only for marks on the slot it cleared. */
    struct CallMarks
    {
        std::atomic<std::thread::id> owner {};
        int depth = 0;                                  // owner thread only
        std::atomic<int> removing { -1 };               // the slot its owner waits on
        std::array<std::atomic<int>, (size_t) capacity> inside {};
    };

    /** One call inside a slot's listener; ends also when the call throws,
        or a later removal would wait for it for ever. */
    struct CallMark
    {
        explicit CallMark (std::atomic<int>& c) : count (c) { count.fetch_add (1, std::memory_order_seq_cst); }
        ~CallMark() { count.fetch_sub (1, std::memory_order_release); }
        CallMark (const CallMark&) = delete;
        CallMark& operator= (const CallMark&) = delete;

        std::atomic<int>& count;
    };

    struct Walk
    {
        explicit Walk (ListenerSet& s) : set (s), record (s.marksForWalk()) {}

        ~Walk()
        {
            if (&record != &set.unowned && --record.depth == 0)
                record.owner.store (std::thread::id(), std::memory_order_release);
        }

        ListenerSet& set;
        CallMarks& record;
    };

    CallMarks& marksForWalk()
    {
        const auto self = std::this_thread::get_id();

        // Only this thread writes its own id, so a plain look finds it.
        for (auto& record : walkers)
        {
            if (record.owner.load (std::memory_order_relaxed) == self)
            {
                ++record.depth;
                return record;
            }
        }

        for (auto& record : walkers)
        {
            auto expected = std::thread::id();

            if (record.owner.compare_exchange_strong (expected, self, std::memory_order_acquire))
            {
                record.depth = 1;
                return record;
            }
        }

        // More threads walk at once than the set keeps marks for.
        jassertfalse;
        return unowned;
    }

    CallMarks* ownMarks()
    {
        const auto self = std::this_thread::get_id();

        for (auto& record : walkers)
            if (record.owner.load (std::memory_order_relaxed) == self)
                return &record;

        return nullptr;
    }

    void waitForCallsOn (int index)
    {
        const auto i = (size_t) index;
        auto* own = ownMarks();

        if (own != nullptr)
            own->removing.store (index, std::memory_order_seq_cst);

        for (bool refused = false;;)
        {
            bool othersInside = unowned.inside[i].load (std::memory_order_seq_cst) != 0;

            for (auto& record : walkers)
            {
                if (&record == own || record.inside[i].load (std::memory_order_seq_cst) == 0)
                    continue;

                // That thread waits to remove a listener this one is inside.
                const auto theirs = record.removing.load (std::memory_order_seq_cst);

                if (own != nullptr && theirs >= 0 && own->inside[(size_t) theirs].load (std::memory_order_relaxed) != 0)
                {
                    if (! refused)
                        jassertfalse;

                    refused = true;
                    continue;
                }

                othersInside = true;
            }

            if (! othersInside)
                break;

            std::this_thread::yield();
        }

        if (own != nullptr)
            own->removing.store (-1, std::memory_order_seq_cst);
    }

    std::array<std::atomic<ListenerType*>, (size_t) capacity> slots {};
    std::array<CallMarks, (size_t) maxWalkingThreads> walkers {};
    CallMarks unowned;   // shared by the walks that found no record free
    std::mutex writeLock;

    static_assert (std::atomic<std::thread::id>::is_always_lock_free, "walks must not wait");
};
