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

void DataScrambler::apply (std::uint8_t* bytes, std::size_t size) noexcept
{
    const auto lead = size < leadingStretch ? size : leadingStretch;

    for (std::size_t i = 0; i < lead; ++i)
        bytes[i] ^= valueAt (i);

    for (std::size_t i = leadingStretch; i < size; i += stride)
        bytes[i] ^= valueAt (i);
}

void DataScrambler::descramble (void* data, std::size_t size) noexcept
{
    if (data != nullptr)
        apply (static_cast<std::uint8_t*> (data), size);
}

void DataScrambler::scramble (void* data, std::size_t size) noexcept
{
    descramble (data, size);
}
