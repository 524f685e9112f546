#pragma once

/**
    A bar's time signature as the host reports it, kept to the metres the
    sequencer and the pattern file both handle: a numerator of 1..255 (one
    byte in a MIDI file) over a power of two from 1 to 128 (a MIDI file stores
    the denominator as that power). Anything else comes from a broken host or
    project and is taken as 4/4.
*/
struct Metre
{
    int numerator = 4;
    int denominator = 4;

    static constexpr int maxNumerator = 255;
    static constexpr int maxDenominator = 128;

    static constexpr bool isUsable (int numerator, int denominator) noexcept
    {
        return numerator >= 1 && numerator <= maxNumerator
            && denominator >= 1 && denominator <= maxDenominator
            && (denominator & (denominator - 1)) == 0;
    }

    /** The host's metre when it is usable, otherwise 4/4. */
    static constexpr Metre fromHost (int numerator, int denominator) noexcept
    {
        return isUsable (numerator, denominator) ? Metre { numerator, denominator } : Metre {};
    }

    /** Quarter notes in one bar. */
    constexpr double barLength() const noexcept   { return 4.0 * numerator / denominator; }
};
