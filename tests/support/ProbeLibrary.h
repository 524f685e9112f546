#pragma once

// The probe library: 714 recordings that tell, in the plug-in's output, what
// played. Each is silent but for two impulses: an onset of onsetLevel at
// frame 0 and an identity impulse of idLevel at frame idOffset + idStride x
// its code, the code naming type, velocity layer, microphone and variation.
// Mono, 32-bit float, at the library's 96 kHz, so that a host at 96 kHz
// plays every frame 1:1 and the impulses come out exactly.
//
// tests/tools/make-probe-wavs.cpp writes it; the ctest fixture packs it into
// the data file that the test build's plug-in reads.

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cmath>
#include <vector>

namespace probe
{
    constexpr double rate = 96000.0;
    constexpr int length = 8000;          // frames of every recording
    constexpr float onsetLevel = 0.5f;
    constexpr float idLevel = 0.25f;
    constexpr int idOffset = 32;
    constexpr int idStride = 4;
    constexpr int numRecordings = 714;

    struct Recording
    {
        int type = 0, layer = 1, mic = 0, variation = 1;

        bool operator== (const Recording& o) const noexcept
        {
            return type == o.type && layer == o.layer && mic == o.mic && variation == o.variation;
        }
    };

    /** The library's recordings: which layers, microphones and variations each type has. */
    inline bool exists (int type, int layer, int mic, int variation) noexcept
    {
        if (layer < 1 || layer > 5 || variation < 1)
            return false;

        if (type >= 0 && type <= 2)
            return mic >= 0 && mic <= 2 && variation <= 13;

        if (type == 3)
            return (layer == 3 || layer == 5) && mic >= 0 && mic <= 3 && variation <= 13;

        if (type == 4)
            return mic == 3 && variation <= 5;

        return false;
    }

    /** All recordings in code order. */
    inline const std::vector<Recording>& all()
    {
        static const std::vector<Recording> list = []
        {
            std::vector<Recording> l;

            for (int type = 0; type <= 4; ++type)
                for (int layer = 1; layer <= 5; ++layer)
                    for (int variation = 1; variation <= 13; ++variation)
                        for (int mic = 0; mic <= 3; ++mic)
                            if (exists (type, layer, mic, variation))
                                l.push_back ({ type, layer, mic, variation });

            return l;
        }();

        return list;
    }

    /** Code 0..713 of a recording, or -1 when the library has no such recording. */
    inline int codeOf (const Recording& r)
    {
        const auto& l = all();

        for (size_t i = 0; i < l.size(); ++i)
            if (l[i] == r)
                return (int) i;

        return -1;
    }

    inline int idPosition (const Recording& r)      { return idOffset + idStride * codeOf (r); }

    inline const char* typeCode (int type)
    {
        static const char* const codes[] = { "Ba", "Cl", "So", "Sn", "Ec" };
        return codes[type];
    }

    inline const char* micCode (int mic)
    {
        static const char* const codes[] = { "R", "C", "A", "E" };
        return codes[mic];
    }

    /** "Ba_V1_R_1.wav" and so on. */
    inline juce::String entryName (const Recording& r)
    {
        return juce::String (typeCode (r.type)) + "_V" + juce::String (r.layer) + "_" + micCode (r.mic)
               + "_" + juce::String (r.variation) + ".wav";
    }

    inline juce::AudioBuffer<float> audioOf (const Recording& r)
    {
        juce::AudioBuffer<float> b (1, length);
        b.clear();
        b.setSample (0, 0, onsetLevel);
        b.setSample (0, idPosition (r), idLevel);
        return b;
    }

    //==========================================================================
    // Reading an output back.

    /** A recording heard in an output: which one, where its identity impulse
        fell, and at what level in each channel. */
    struct Heard
    {
        Recording recording;
        int onset = 0;           // sample of the recording's frame 0 in the output
        float left = 0.0f, right = 0.0f;
    };

    /** Samples whose magnitude in either channel exceeds threshold. */
    inline std::vector<int> nonZeroSamples (const juce::AudioBuffer<float>& out, int start, int end, float threshold = 0.0f)
    {
        std::vector<int> at;
        end = std::min (end, out.getNumSamples());

        for (int i = std::max (0, start); i < end; ++i)
            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                if (std::abs (out.getSample (ch, i)) > threshold)
                {
                    at.push_back (i);
                    break;
                }

        return at;
    }

    /** First sample at or after start that is not silent, or -1. */
    inline int firstSound (const juce::AudioBuffer<float>& out, int start = 0, float threshold = 0.0f)
    {
        const auto at = nonZeroSamples (out, start, out.getNumSamples(), threshold);
        return at.empty() ? -1 : at.front();
    }

    /** The recordings whose identity impulse lies where a clap that began at
        onset would put it; every recording is assumed to start at onset. */
    inline std::vector<Heard> heardFrom (const juce::AudioBuffer<float>& out, int onset, float threshold = 1.0e-6f)
    {
        std::vector<Heard> heard;
        const auto& l = all();

        for (int code = 0; code < (int) l.size(); ++code)
        {
            const int at = onset + idOffset + idStride * code;

            if (at >= out.getNumSamples())
                break;

            const float left = out.getSample (0, at);
            const float right = out.getNumChannels() > 1 ? out.getSample (1, at) : left;

            if (std::abs (left) > threshold || std::abs (right) > threshold)
                heard.push_back ({ l[(size_t) code], onset, left, right });
        }

        return heard;
    }
}
