/*
 * Masks bytes in place by XORing them with a value derived from each byte's absolute position in
 * the file. Every byte of the leading stretch is masked, and after it only every stride-th
 * position counted from the stretch's end. A piece starting anywhere therefore masks the same
 * bytes as the whole file would.
 */
#include "DataScrambler.h"

std::uint8_t DataScrambler::valueAt (std::uint64_t position) noexcept
{
    // A cheap integer hash of the position (murmur-style finaliser).
    auto x = (std::uint32_t) (position ^ (position >> 32)) * 0x9E3779B1u + 0x6A09E667u;
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return (std::uint8_t) (x ^ (x >> 8) ^ 0x5Au);
}

void DataScrambler::apply (std::uint8_t* bytes, std::size_t size, std::uint64_t position) noexcept
{
    const std::uint64_t end = position + size;
    std::uint64_t p = position;

    for (; p < end && p < leadingStretch; ++p)
        bytes[p - position] ^= valueAt (p);

    // The first visited position beyond the stretch at or after p.
    if (p < end)
        p = leadingStretch + (p - leadingStretch + stride - 1) / stride * stride;

    // For a piece starting at 9000, p rounds up to 8192 + 16 × 53 = 9040, the next visited
    // position after 8192, 8245 and so on; bytes in between stay unchanged.
    for (; p < end; p += stride)
        bytes[p - position] ^= valueAt (p);
}

void DataScrambler::descramble (void* data, std::size_t size) noexcept
{
    descramble (data, size, 0);
}

void DataScrambler::descramble (void* data, std::size_t size, std::uint64_t position) noexcept
{
    if (data != nullptr)
        apply (static_cast<std::uint8_t*> (data), size, position);
}

void DataScrambler::scramble (void* data, std::size_t size) noexcept
{
    descramble (data, size);
}
