#include "RealtimeGuard.h"

#include <cstddef>
#include <cstdlib>
#include <new>

// Sanitizers bring their own allocator and interceptors; there only operator new is replaced.
#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
 #define VELMORA_GUARD_SANITIZED 1
#elif defined (__has_feature)
 #if __has_feature (address_sanitizer) || __has_feature (thread_sanitizer) || __has_feature (memory_sanitizer)
  #define VELMORA_GUARD_SANITIZED 1
 #endif
#endif

#if defined (__GLIBC__) && ! defined (VELMORA_GUARD_SANITIZED)
 #define VELMORA_GUARD_COUNTS_MALLOC 1
#else
 #define VELMORA_GUARD_COUNTS_MALLOC 0
#endif

namespace
{
    // Plain thread-locals without constructors: static TLS, no lazy initialisation,
    // so reading them inside an allocation function never allocates.
    thread_local long allocationCount = 0;
    thread_local long freeCount = 0;

    inline void countAllocation() noexcept  { ++allocationCount; }
    inline void countFree (void* p) noexcept { if (p != nullptr) ++freeCount; }
}

#if VELMORA_GUARD_COUNTS_MALLOC
extern "C"
{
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

    void* aligned_alloc (size_t alignment, size_t size) noexcept
    {
        countAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL

        countAllocation();
        void* p = __libc_memalign (alignment, size);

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

    inline void* rawAligned (size_t alignment, size_t size) noexcept
    {
        // aligned_alloc wants a size that is a multiple of the alignment
        return std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);
    }

    inline void rawFree (void* p) noexcept { std::free (p); }
}
#endif

namespace
{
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

RealtimeGuard::RealtimeGuard() noexcept
    : allocationsAtStart (allocationCount), freesAtStart (freeCount)
{
}

long RealtimeGuard::allocations() const noexcept  { return allocationCount - allocationsAtStart; }
long RealtimeGuard::frees() const noexcept        { return freeCount - freesAtStart; }
bool RealtimeGuard::countsMalloc() noexcept       { return VELMORA_GUARD_COUNTS_MALLOC != 0; }
