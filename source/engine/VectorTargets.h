#pragma once

#include <cstdint>   // defines __GLIBC__ where the C library is glibc

/*
    The plug-in is built for baseline x86-64 (SSE2), because hosts run it on
    whatever CPU they have. A few hot loops instead get one extra copy compiled
    for AVX2, and the dynamic loader picks the copy that the CPU runs once,
    when the library is loaded (GNU ifunc): VELMORA_VECTOR_CLONES goes before
    such a function's definition.

    Only "avx2": it brings 256-bit vectors and no FMA, so the wide copy does
    the same IEEE operations in the same order and its output is bit for bit
    that of the baseline copy (clang would fuse a * b + c where the target has
    FMA, and avx512f implies FMA in clang).

    Nothing elsewhere: ifunc needs ELF and glibc (not macOS, Windows or musl),
    the attribute is GCC's and clang's, and ThreadSanitizer's runtime is not
    yet set up when the loader calls the resolver, which then crashes.
    A cloned function is never inlined into its callers: clone whole loops,
    not the small functions called per sample. What a cloned function calls
    is compiled for the wider target only where it is inlined into it, which
    VELMORA_INLINE_INTO_CLONES makes sure of. Clang wants the attribute on
    the first declaration: define a cloned function before its first use.
*/
#if defined (__has_feature)
 #if __has_feature (thread_sanitizer)
  #define VELMORA_VECTOR_CLONES_TSAN 1
 #endif
#endif

#if defined (__SANITIZE_THREAD__)
 #define VELMORA_VECTOR_CLONES_TSAN 1
#endif

#if (defined (__GNUC__) || defined (__clang__)) && defined (__x86_64__) && defined (__ELF__) \
      && defined (__linux__) && defined (__GLIBC__) && ! defined (VELMORA_VECTOR_CLONES_TSAN)
 #define VELMORA_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
 #define VELMORA_HAS_VECTOR_CLONES 1
#else
 #define VELMORA_VECTOR_CLONES
 #define VELMORA_HAS_VECTOR_CLONES 0
#endif

#if defined (__GNUC__) || defined (__clang__)
 #define VELMORA_INLINE_INTO_CLONES inline __attribute__ ((always_inline))
#else
 #define VELMORA_INLINE_INTO_CLONES inline
#endif
