/*
 * Counts, per thread, the heap allocations, frees, lock acquisitions that may block, and waits
 * made while a RealtimeGuard is open. It does so by replacing the global operator new and delete
 * and, on glibc builds without a sanitizer, the C allocation functions and the pthread, semaphore,
 * yield and sleep calls. Each replacement bumps a thread-local counter and then forwards to the
 * real function: glibc's __libc_ entry points for memory, and the RTLD_NEXT definition for locks
 * and waits. A guard snapshots the counters when it is built, and its accessors return the
 * differences, so guards can nest. Compile-time flags choose which groups are replaced, and the
 * static queries report that choice to the tests.
 */
#include "RealtimeGuard.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

// Sanitizers bring their own allocator and interceptors; there only operator new is replaced.
#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define VELMORA_GUARD_SANITIZED 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer) || __has_feature (memory_sanitizer)
  // Any value would do here, because the later checks only ask whether the name is defined.
  #define VELMORA_GUARD_SANITIZED 1
 #endif
#endif

#if defined (__GLIBC__) && ! defined (VELMORA_GUARD_SANITIZED)
 // glibc lets a program define malloc and its relatives itself. Without glibc, or under a
 // sanitizer, the C functions stay unreplaced and countsMalloc reports false.
 #define VELMORA_GUARD_COUNTS_MALLOC 1
#else
 #define VELMORA_GUARD_COUNTS_MALLOC 0
#endif

// ThreadSanitizer's runtime defines operator new and delete itself (linked
// whole, so a second definition does not link): nothing is counted there.
#if defined (__SANITIZE_THREAD__)
 #define VELMORA_GUARD_REPLACES_NEW 0
#elif defined (__has_feature)
 #if __has_feature (thread_sanitizer)
  #define VELMORA_GUARD_REPLACES_NEW 0
 #endif
#endif

#ifndef VELMORA_GUARD_REPLACES_NEW
 // The default applies whenever no ThreadSanitizer check set the flag to zero, so AddressSanitizer
 // and MemorySanitizer builds still count operator new.
 #define VELMORA_GUARD_REPLACES_NEW 1
#endif

namespace
{
    // Plain thread-locals without constructors: static TLS, no lazy initialisation,
    // so reading them inside an allocation function never allocates.
    thread_local long allocationCount = 0;
    thread_local long freeCount = 0;

    // Every counted lock call adds one to lockCount. waitCount grows for a contended try and for
    // every condition wait, semaphore wait, yield or sleep.
    thread_local long lockCount = 0;
    thread_local long waitCount = 0;

    // Per thread and null by default. It is set only through observeAllocations, so other threads
    // never see this thread's observer.
    thread_local void (*allocationObserver)() noexcept = nullptr;

    inline void countAllocation() noexcept
    {
        // The count is taken before the memory is requested, so a request that later fails or
        // throws is still counted once.
        ++allocationCount;

        if (allocationObserver != nullptr)
            allocationObserver();
    }
    // Freeing null does nothing in C or C++, so it is not counted as a free.
    inline void countFree (void* p) noexcept { if (p != nullptr) ++freeCount; }
}

#if defined (__GLIBC__) && ! defined (VELMORA_GUARD_SANITIZED)
 #define VELMORA_GUARD_COUNTS_LOCKS 1
#else
 #define VELMORA_GUARD_COUNTS_LOCKS 0
#endif

#if VELMORA_GUARD_COUNTS_LOCKS
namespace
{
    // The next definition of a libc function, looked up once. A version is
    // named where glibc keeps an old one for binary compatibility.
    template <typename Function>
    Function next (Function& cached, const char* name, const char* version = nullptr) noexcept
    {
        // Two threads may both find the cache empty and both look the symbol up; each stores the
        // same pointer, so the race costs only a repeated lookup.
        auto f = __atomic_load_n (&cached, __ATOMIC_ACQUIRE);

        if (f == nullptr)
        {
            // RTLD_NEXT finds the definition after this file's one, which is libc's own, so the
            // replacement does not call itself.
            void* symbol = version != nullptr ? dlvsym (RTLD_NEXT, name, version) : dlsym (RTLD_NEXT, name);

            // With no real function to forward to, the call cannot be carried out at all, so the
            // process stops.
            if (symbol == nullptr)
                abort();

            f = reinterpret_cast<Function> (symbol);
            __atomic_store_n (&cached, f, __ATOMIC_RELEASE);
        }

        return f;
    }

    // Each use expands to its own lambda with its own static cache, so each function is resolved
    // once at each call site. The optional extra argument is the symbol version handed to dlvsym.
    #define VELMORA_NEXT(name, ...) \
        ([]() noexcept { static decltype (&::name) cached = nullptr; return next (cached, #name, ##__VA_ARGS__); }())

    // A lock that may block: tried first, so that finding it held by another
    // thread also counts as a wait.
    template <typename Try, typename Take, typename Object, typename... Extra>
    int takeLock (Try tryLock, Take take, Object* object, Extra... extra) noexcept
    {
        // Every call counts as a lock, whether or not the lock turns out to be held.
        ++lockCount;

        // A zero result means the lock was taken without blocking. For example, with an
        // uncontended mutex, locks goes up by 1 and waits stays at 0. If another thread holds it,
        // trylock fails, waits also goes up by 1, and the blocking call follows.
        if (tryLock (object) == 0)
            return 0;

        ++waitCount;
        // Timeouts and clock ids pass through unchanged to the real call, which reports its own
        // result, including a timeout.
        return take (object, extra...);
    }
}

extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* m) noexcept
    {
        return takeLock (VELMORA_NEXT (pthread_mutex_trylock), VELMORA_NEXT (pthread_mutex_lock), m);
    }

    int pthread_mutex_timedlock (pthread_mutex_t* m, const struct timespec* t) noexcept
    {
        return takeLock (VELMORA_NEXT (pthread_mutex_trylock), VELMORA_NEXT (pthread_mutex_timedlock), m, t);
    }

    int pthread_mutex_clocklock (pthread_mutex_t* m, clockid_t c, const struct timespec* t) noexcept
    {
        return takeLock (VELMORA_NEXT (pthread_mutex_trylock), VELMORA_NEXT (pthread_mutex_clocklock), m, c, t);
    }

    int pthread_rwlock_rdlock (pthread_rwlock_t* l) noexcept
    {
        return takeLock (VELMORA_NEXT (pthread_rwlock_tryrdlock), VELMORA_NEXT (pthread_rwlock_rdlock), l);
    }

    int pthread_rwlock_wrlock (pthread_rwlock_t* l) noexcept
    {
        return takeLock (VELMORA_NEXT (pthread_rwlock_trywrlock), VELMORA_NEXT (pthread_rwlock_wrlock), l);
    }

    int pthread_rwlock_timedrdlock (pthread_rwlock_t* l, const struct timespec* t) noexcept
    {
        return takeLock (VELMORA_NEXT (pthread_rwlock_tryrdlock), VELMORA_NEXT (pthread_rwlock_timedrdlock), l, t);
    }

    int pthread_rwlock_timedwrlock (pthread_rwlock_t* l, const struct timespec* t) noexcept
    {
        return takeLock (VELMORA_NEXT (pthread_rwlock_trywrlock), VELMORA_NEXT (pthread_rwlock_timedwrlock), l, t);
    }

    int pthread_rwlock_clockrdlock (pthread_rwlock_t* l, clockid_t c, const struct timespec* t) noexcept
    {
        return takeLock (VELMORA_NEXT (pthread_rwlock_tryrdlock), VELMORA_NEXT (pthread_rwlock_clockrdlock), l, c, t);
    }

    int pthread_rwlock_clockwrlock (pthread_rwlock_t* l, clockid_t c, const struct timespec* t) noexcept
    {
        return takeLock (VELMORA_NEXT (pthread_rwlock_trywrlock), VELMORA_NEXT (pthread_rwlock_clockwrlock), l, c, t);
    }

    int pthread_spin_lock (pthread_spinlock_t* l) noexcept
    {
        return takeLock (VELMORA_NEXT (pthread_spin_trylock), VELMORA_NEXT (pthread_spin_lock), l);
    }

    // A condition wait always sleeps until it is signalled, so it counts as a wait without first
    // trying, and adds nothing to lockCount.
    int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m) noexcept
    {
        ++waitCount;
        return VELMORA_NEXT (pthread_cond_wait, "GLIBC_2.3.2") (c, m);
    }

    int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t) noexcept
    {
        ++waitCount;
        return VELMORA_NEXT (pthread_cond_timedwait, "GLIBC_2.3.2") (c, m, t);
    }

    int pthread_cond_clockwait (pthread_cond_t* c, pthread_mutex_t* m, clockid_t k, const struct timespec* t) noexcept
    {
        ++waitCount;
        return VELMORA_NEXT (pthread_cond_clockwait) (c, m, k, t);
    }

    int sem_wait (sem_t* s) noexcept
    {
        return takeLock (VELMORA_NEXT (sem_trywait), VELMORA_NEXT (sem_wait), s);
    }

    int sem_timedwait (sem_t* s, const struct timespec* t) noexcept
    {
        return takeLock (VELMORA_NEXT (sem_trywait), VELMORA_NEXT (sem_timedwait), s, t);
    }

    // Yielding and sleeping give up the core, so each counts as a wait but never as a lock.
    int sched_yield() noexcept
    {
        ++waitCount;
        return VELMORA_NEXT (sched_yield)();
    }

    int nanosleep (const struct timespec* t, struct timespec* remaining)
    {
        ++waitCount;
        return VELMORA_NEXT (nanosleep) (t, remaining);
    }

    int clock_nanosleep (clockid_t c, int flags, const struct timespec* t, struct timespec* remaining)
    {
        ++waitCount;
        return VELMORA_NEXT (clock_nanosleep) (c, flags, t, remaining);
    }

    int usleep (useconds_t microseconds)
    {
        ++waitCount;
        return VELMORA_NEXT (usleep) (microseconds);
    }
}
#endif

#if VELMORA_GUARD_COUNTS_MALLOC
extern "C"
{
    // These are glibc's own allocator entry points. Calling them directly keeps the replacements
    // below from re-entering themselves.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void* __libc_valloc (size_t);
    void* __libc_pvalloc (size_t);
    void __libc_free (void*);
}

namespace
{
    // operator new goes through these helpers rather than through malloc, so one new counts once
    // and not a second time as a malloc.
    inline void* rawMalloc (size_t size) noexcept                    { return __libc_malloc (size); }
    inline void* rawAligned (size_t alignment, size_t size) noexcept { return __libc_memalign (alignment, size); }
    inline void rawFree (void* p) noexcept                            { __libc_free (p); }
}

// glibc supports replacing its allocator by defining these in the program;
// they all forward to glibc's own, so every pointer stays freeable by either.
extern "C"
{
    void* malloc (size_t size) noexcept
    {
        countAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size) noexcept
    {
        countAllocation();
        return __libc_calloc (count, size);
    }

    // A realloc counts as one allocation whatever the size, shrinking and zero included, and the
    // old block is not counted as a free.
    void* realloc (void* p, size_t size) noexcept
    {
        countAllocation();
        return __libc_realloc (p, size);
    }

    void free (void* p) noexcept
    {
        countFree (p);
        __libc_free (p);
    }

    void* memalign (size_t alignment, size_t size) noexcept
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    // This forwards to memalign, so the rule that the size be a multiple of the alignment is not
    // checked here.
    void* aligned_alloc (size_t alignment, size_t size) noexcept
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        // These are posix_memalign's rules: a power of two no smaller than a pointer. For example,
        // 16 passes (16 & 15 is 0), while 24 fails (24 & 23 is 16) and returns the error number
        // before anything is counted; errno is left untouched.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL

        countAllocation();
        void* p = __libc_memalign (alignment, size);

        // A zero-size request may yield null without failing; the call then stores null and
        // returns success.
        if (p == nullptr && size != 0)
            return 12; // ENOMEM

        *result = p;
        return 0;
    }

    void* valloc (size_t size) noexcept
    {
        countAllocation();
        return __libc_valloc (size);
    }

    void* pvalloc (size_t size) noexcept
    {
        countAllocation();
        return __libc_pvalloc (size);
    }
}
#else
namespace
{
    inline void* rawMalloc (size_t size) noexcept { return std::malloc (size); }

    // For example, alignment 64 and size 100 become (100 + 63) / 64 * 64, which is 128.
    inline void* rawAligned (size_t alignment, size_t size) noexcept
    {
        // aligned_alloc wants a size that is a multiple of the alignment
        return std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);
    }

    inline void rawFree (void* p) noexcept { std::free (p); }
}
#endif

#if VELMORA_GUARD_REPLACES_NEW
namespace
{
    // This keeps operator new's contract. A zero size becomes one byte, so each call returns its
    // own pointer. On failure the new-handler runs and the request is retried, and bad_alloc is
    // thrown only when no handler is set. Retries add no further counts.
    void* allocate (size_t size)
    {
        countAllocation();

        if (size == 0)
            size = 1;

        for (;;)
        {
            if (void* p = rawMalloc (size))
                return p;

            if (auto handler = std::get_new_handler())
                handler();
            else
                throw std::bad_alloc();
        }
    }

    void* allocateAligned (size_t size, std::align_val_t al)
    {
        countAllocation();

        const auto alignment = static_cast<size_t> (al);

        if (size == 0)
            size = 1;

        for (;;)
        {
            if (void* p = rawAligned (alignment, size))
                return p;

            if (auto handler = std::get_new_handler())
                handler();
            else
                throw std::bad_alloc();
        }
    }

    // The nothrow forms reuse the throwing path and turn bad_alloc, or whatever a handler throws,
    // into a null result.
    void* allocateNoThrow (size_t size) noexcept
    {
        try { return allocate (size); }
        catch (...) { return nullptr; }
    }

    void* allocateAlignedNoThrow (size_t size, std::align_val_t al) noexcept
    {
        try { return allocateAligned (size, al); }
        catch (...) { return nullptr; }
    }

    // Every delete form ends here. Size and alignment are ignored because rawFree releases both
    // plain and aligned blocks.
    void release (void* p) noexcept
    {
        countFree (p);
        rawFree (p);
    }
}

void* operator new (size_t size)                                            { return allocate (size); }
void* operator new[] (size_t size)                                          { return allocate (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept            { return allocateNoThrow (size); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept          { return allocateNoThrow (size); }
void* operator new (size_t size, std::align_val_t al)                       { return allocateAligned (size, al); }
void* operator new[] (size_t size, std::align_val_t al)                     { return allocateAligned (size, al); }
void* operator new (size_t size, std::align_val_t al, const std::nothrow_t&) noexcept   { return allocateAlignedNoThrow (size, al); }
void* operator new[] (size_t size, std::align_val_t al, const std::nothrow_t&) noexcept { return allocateAlignedNoThrow (size, al); }

void operator delete (void* p) noexcept                                     { release (p); }
void operator delete[] (void* p) noexcept                                   { release (p); }
void operator delete (void* p, size_t) noexcept                             { release (p); }
void operator delete[] (void* p, size_t) noexcept                           { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept              { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept            { release (p); }
void operator delete (void* p, std::align_val_t) noexcept                   { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                 { release (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept           { release (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept         { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept   { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
#endif

// The snapshot is of the constructing thread's counters, and each nested guard keeps its own
// starting values.
RealtimeGuard::RealtimeGuard() noexcept
    : allocationsAtStart (allocationCount), freesAtStart (freeCount),
      locksAtStart (lockCount), waitsAtStart (waitCount)
{
}

// The differences are taken against the calling thread's counters, so they are meaningful only
// when read on the thread that opened the guard.
long RealtimeGuard::locks() const noexcept        { return lockCount - locksAtStart; }
long RealtimeGuard::waits() const noexcept        { return waitCount - waitsAtStart; }
// This is fixed at compile time, so a test can skip a lock check on builds where nothing is
// counted.
bool RealtimeGuard::countsLocks() noexcept        { return VELMORA_GUARD_COUNTS_LOCKS != 0; }

long RealtimeGuard::allocations() const noexcept  { return allocationCount - allocationsAtStart; }
long RealtimeGuard::frees() const noexcept        { return freeCount - freesAtStart; }
bool RealtimeGuard::countsMalloc() noexcept       { return VELMORA_GUARD_COUNTS_MALLOC != 0; }
bool RealtimeGuard::countsNew() noexcept          { return VELMORA_GUARD_REPLACES_NEW != 0; }

// This replaces any observer set earlier on this thread. It is then called for every counted
// allocation, whether it came from operator new or from malloc.
void RealtimeGuard::observeAllocations (void (*observer)() noexcept) noexcept
{
    allocationObserver = observer;
}
