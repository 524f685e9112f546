#pragma once

#include <array>
#include <cstdint>

/**
    The pseudo-random source of the clap voices: glibc's additive feedback
    generator (what rand() is on Linux), but owned by one plug-in instance
    rather than shared by the whole process, so that instances on different
    audio threads never touch each other's state. Yields 0 .. 2^31 - 1 like
    rand(); with the default seed 1 it repeats an unseeded process's rand()
    sequence. No allocation, no locking.
*/
class ClapRandom
{
public:
    static constexpr std::uint32_t defaultSeed = 1;
    static constexpr int maxValue = 0x7fffffff;

    explicit ClapRandom (std::uint32_t seed = defaultSeed) noexcept { setSeed (seed); }

    void setSeed (std::uint32_t seed) noexcept
    {
        // A seed of 0 is taken as 1, as glibc does.
        std::int32_t word = seed == 0 ? 1 : (std::int32_t) seed;
        table[0] = word;

        for (int i = 1; i < degree; ++i)
        {
            // 16807 * word mod (2^31 - 1) without overflowing 31 bits (Schrage).
            const std::int32_t hi = word / 127773;
            const std::int32_t lo = word % 127773;
            word = 16807 * lo - 2836 * hi;

            if (word < 0)
                word += 2147483647;

            table[(size_t) i] = word;
        }

        front = separation;
        rear = 0;

        for (int i = 0; i < 10 * degree; ++i)
            next();
    }

    /** The next value, 0 .. 2^31 - 1. */
    int next() noexcept
    {
        const std::uint32_t sum = (std::uint32_t) table[(size_t) front] + (std::uint32_t) table[(size_t) rear];
        table[(size_t) front] = (std::int32_t) sum;

        if (++front >= degree)
            front = 0;

        if (++rear >= degree)
            rear = 0;

        return (int) (sum >> 1);
    }

private:
    static constexpr int degree = 31;
    static constexpr int separation = 3;

    std::array<std::int32_t, degree> table {};
    int front = separation;
    int rear = 0;
};
