/*
 * Checks SourceMixer against juce::MixerAudioSource sample for sample, then checks that a block
 * never allocates and how the mixer handles the empty and full cases. Each Stream makes its own
 * endless stereo signal and counts its prepare and release calls. A Rig owns the streams, so they
 * outlive the mixers that point at them.
 */
#include <gtest/gtest.h>

#include "RealtimeGuard.h"
#include "SourceMixer.h"
#include "TestSignals.h"

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
    /** An endless, distinct signal per source, so that the summing order shows in the last bits. */
    struct Stream : juce::AudioSource
    {
        explicit Stream (int s) : seed (s) {}

        void prepareToPlay (int, double) override { ++prepared; }
        void releaseResources() override          { ++released; }

        // Both channels are written from startSample, and position advances once per block, so
        // consecutive blocks continue one signal.
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                float* out = info.buffer->getWritePointer (ch, info.startSample);

                for (int i = 0; i < info.numSamples; ++i)
                    out[i] = std::sin (0.001f * (float) ((position + i) * (seed + 3) + ch * 7)) * (0.1f + 0.37f * (float) seed);
            }

            position += info.numSamples;
        }

        int seed;
        juce::int64 position = 0;
        // These counters show that the mixer forwards prepare and release exactly once to each
        // input.
        int prepared = 0, released = 0;
    };

    struct Rig
    {
        explicit Rig (int numInputs)
        {
            for (int i = 0; i < numInputs; ++i)
                streams.push_back (std::make_unique<Stream> (i));
        }

        std::vector<std::unique_ptr<Stream>> streams;
    };
}

TEST (SourceMixer, SumsInJucesOrderBitForBit)
{
    // The same inputs through juce::MixerAudioSource and through ours, block
    // lengths varying as hosts vary them, also beyond the prepared one.
    const int blocks[] = { 64, 1, 17, 64, 200, 3, 64, 130, 64 };

    // There are two rigs because each stream keeps its own position; sharing one set would advance
    // it twice per block.
    Rig a (5), b (5);
    juce::MixerAudioSource reference;
    SourceMixer mixer;

    for (int i = 0; i < 5; ++i)
    {
        // Passing false means the reference does not own the stream; the rig keeps it alive.
        reference.addInputSource (a.streams[(size_t) i].get(), false);
        EXPECT_TRUE (mixer.addInputSource (b.streams[(size_t) i].get()));
    }

    reference.prepareToPlay (64, 48000.0);
    mixer.prepareToPlay (64, 48000.0);

    for (auto& s : b.streams)
        EXPECT_EQ (s->prepared, 1);

    for (const int n : blocks)
    {
        // The 5.0 at sample 0 and the ten spare samples sit outside the region, so the comparison
        // also catches any write beyond it.
        juce::AudioBuffer<float> expected (2, n + 10), actual (2, n + 10);
        expected.clear();
        actual.clear();
        expected.setSample (0, 0, 5.0f);
        actual.setSample (0, 0, 5.0f);

        reference.getNextAudioBlock (juce::AudioSourceChannelInfo (&expected, 5, n));
        mixer.getNextAudioBlock (juce::AudioSourceChannelInfo (&actual, 5, n));

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n + 10; ++i)
                ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << "block " << n << " ch " << ch << " sample " << i;
    }

    mixer.releaseResources();

    for (auto& s : b.streams)
        EXPECT_EQ (s->released, 1);
}

TEST (SourceMixer, NeverAllocatesWhateverTheBlockLength)
{
    Rig rig (9);
    SourceMixer mixer;

    for (auto& s : rig.streams)
        mixer.addInputSource (s.get());

    const int prepared = 256;
    mixer.prepareToPlay (prepared, 44100.0);
    // The buffer is three times the prepared size, so later blocks are longer than the mixer was
    // prepared for.
    juce::AudioBuffer<float> out (2, 3 * prepared);

    for (int n = 1; n <= 3 * prepared; ++n)
    {
        // A new guard for each block, so a nonzero count points at that one block length.
        RealtimeGuard guard;
        mixer.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, n));
        ASSERT_EQ (guard.allocations(), 0) << "block of " << n;
    }
}

TEST (SourceMixer, EdgeCases)
{
    // No inputs: the region is cleared, nothing else.
    SourceMixer empty;
    empty.prepareToPlay (32, 44100.0);
    auto out = makeSignal (32, [] (int, int) { return 1.0f; });
    // The region covers samples 8 to 23, so samples 7 and 24 must keep their 1.0.
    empty.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 8, 16));
    EXPECT_EQ (out.getSample (0, 7), 1.0f);
    EXPECT_EQ (out.getMagnitude (8, 16), 0.0f);
    EXPECT_EQ (out.getSample (1, 24), 1.0f);

    // Full: the seventeenth input is refused.
    Rig rig (SourceMixer::maxInputs + 1);
    SourceMixer full;

    for (int i = 0; i < SourceMixer::maxInputs; ++i)
        EXPECT_TRUE (full.addInputSource (rig.streams[(size_t) i].get()));

    // Once the mixer is full, both the extra stream and a null pointer are refused, and the count
    // stays at capacity.
    EXPECT_FALSE (full.addInputSource (rig.streams.back().get()));
    EXPECT_FALSE (full.addInputSource (nullptr));
    EXPECT_EQ (full.getNumInputs(), SourceMixer::maxInputs);
}
