#pragma once

#include <cstddef>
#include <cstdint>

/**
    The byte-wise step that hides the sample archive in the data file. The
    store descrambles the file in memory; the packer scrambles its archive
    with the inverse step. Both use these values, so they live here only.

    Every byte of a leading stretch is visited; beyond it only every
    stride-th byte. A visited byte is XORed with an 8-bit value derived from
    its position.
*/
class DataScrambler
{
public:
    static constexpr std::size_t leadingStretch = 8192;
    static constexpr std::size_t stride = 53;

    /** The 8-bit value for the byte at this position of the file. */
    static std::uint8_t valueAt (std::uint64_t position) noexcept;

    /** Turns the file's bytes back into the archive, in place. */
    static void descramble (void* data, std::size_t size) noexcept;

    /** The same for a stretch of the file that starts at the given position,
        so that a file can be descrambled piece by piece as it is read. */
    static void descramble (void* data, std::size_t size, std::uint64_t position) noexcept;

    /** The packer's step: the inverse of descramble (XOR undoes itself). */
    static void scramble (void* data, std::size_t size) noexcept;

private:
    static void apply (std::uint8_t* bytes, std::size_t size, std::uint64_t position) noexcept;
};
