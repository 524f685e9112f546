#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

/**
    Synthesises the default clap library: 714 takes at 96 kHz, the same on
    every run for a given seed.

    A clap is a noise burst with a few milliseconds' attack and a short
    exponential decay, coloured by a resonant band-pass whose centre and Q
    depend on how the hands meet (Peltola et al., "Synthesis of hand clapping
    sounds", IEEE TASLP 2007), plus palm body, broadband hiss and the odd
    pre-contact click. Each velocity layer and variation draws its own
    parameters. The microphones hear the same dry clap: the close ribbon and
    condenser through their own colour and a little nearby reflection, the
    ambience pair (stereo) through a small room, the echo takes through a
    chamber with one return microphone (mono) -
    the rooms are decaying, filtered noise impulse responses convolved with
    the dry clap.
*/
class ClapSynth
{
public:
    static constexpr double sampleRate = 96000.0;
    static constexpr int bitsPerSample = 16;
    static constexpr std::uint64_t defaultSeed = 0x564c4d4b34434c50ull;

    explicit ClapSynth (std::uint64_t randomSeed = defaultSeed) : seed (randomSeed) {}

    /** One take of the library (slot as in SampleLibraryLayout), before dither. */
    juce::AudioBuffer<float> render (int slot) const;

    /** Writes all 714 takes as 16-bit WAV files into dir, on several threads. */
    bool writeLibrary (const juce::File& dir, juce::String& error) const;

private:
    std::uint64_t seed;
};
