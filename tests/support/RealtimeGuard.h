#pragma once

/**
    Counts the heap allocations and frees made on the opening thread while
    the scope is open:

        { RealtimeGuard guard; stage.getNextAudioBlock (info); EXPECT_EQ (guard.allocations(), 0); }

    RealtimeGuard.cpp replaces the global operator new and delete (all forms,
    aligned and nothrow included) and, in non-sanitizer glibc builds, the C
    allocation functions too, since JUCE's HeapBlock (AudioBuffer::setSize)
    allocates with malloc. Counting is a thread-local increment; nothing is
    printed from inside an allocation. Guards may be nested.
*/
class RealtimeGuard
{
public:
    RealtimeGuard() noexcept;
    ~RealtimeGuard() = default;

    RealtimeGuard (const RealtimeGuard&) = delete;
    RealtimeGuard& operator= (const RealtimeGuard&) = delete;

    /** Allocations (new, new[], malloc, calloc, realloc, aligned forms) since the guard opened. */
    long allocations() const noexcept;

    /** Frees of non-null pointers (delete, delete[], free, aligned forms) since the guard opened. */
    long frees() const noexcept;

    /** Lock acquisitions that may block (mutex, read-write and spin locks) since the guard opened. */
    long locks() const noexcept;

    /** Times the thread waited or gave up the core: a lock found held by
        another thread, a condition-variable or semaphore wait, a yield or a sleep. */
    long waits() const noexcept;

    /** True when the C allocation functions are counted as well as operator new. */
    static bool countsMalloc() noexcept;

    /** True when lock and wait calls are counted. */
    static bool countsLocks() noexcept;

    /** True when operator new is counted (not under ThreadSanitizer). */
    static bool countsNew() noexcept;

    /** Calls observer on this thread at every counted allocation it makes
        from now on, until called again with nullptr. The observer runs inside
        the allocation, so it must neither allocate nor lock. */
    static void observeAllocations (void (*observer)() noexcept) noexcept;

private:
    long allocationsAtStart;
    long freesAtStart;
    long locksAtStart;
    long waitsAtStart;
};
