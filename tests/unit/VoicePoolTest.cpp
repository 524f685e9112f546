#include <gtest/gtest.h>

#include "EngineFixtures.h"
#include "LibraryFixtures.h"
#include "RealtimeGuard.h"
#include "VoicePool.h"

#include <cmath>
#include <vector>

using namespace engine_test;

using VoicePoolTest = ProbeStoreTest;

TEST_F (VoicePoolTest, ClapsRotateThroughTheEightVoices)
{
    hub->slop = 0.0f;
    VoicePool pool (hub.get());
    pool.prepareToPlay (512, 96000.0);

    const int expected[] = { 1, 2, 3, 4, 5, 6, 7, 0, 1 };

    for (const int voice : expected)
    {
        pool.clap (0, 100, 0);
        EXPECT_EQ (pool.getLastVoice(), voice);
        EXPECT_TRUE (pool.getVoice (voice).isActive());
    }

    // The rotation goes on across a new preparation.
    pool.prepareToPlay (256, 48000.0);
    pool.clap (0, 100, 0);
    EXPECT_EQ (pool.getLastVoice(), 2);

    // Out-of-range inputs are held to the tables.
    hub->voiceCount = 0;
    pool.clap (7, 100, 0);
    EXPECT_EQ (pool.getLastVoice(), 0);
    hub->voiceCount = 8;
}

TEST_F (VoicePoolTest, CompressionSetsThresholdRatioAndMakeUp)
{
    struct Case { float c; double threshold, ratio; float makeup; };

    const Case cases[] = {
        { 0.33f, -18.915, 0.139072, 1.386f },
        { 1.0f,  -36.0,   0.063291, 2.692f },
        { 0.0f,  -10.5,   1.0 / 2.95, 1.0f },
    };

    VoicePool pool (hub.get());
    pool.prepareToPlay (512, 44100.0);
    juce::AudioBuffer<float> out (2, 512);

    for (const auto c : cases)
    {
        hub->compression = c.c;
        pool.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
        EXPECT_NEAR (pool.getCompressor().getThreshold(), c.threshold, 1.0e-4) << c.c;
        EXPECT_NEAR (pool.getCompressor().getRatio(), c.ratio, 1.0e-6) << c.c;
        EXPECT_NEAR (pool.getMakeupTarget(), c.makeup, 1.0e-3f) << c.c;
    }
}

TEST_F (VoicePoolTest, CompressionZeroFromTheStartNeverSetsUpTheCompressor)
{
    hub->compression = 0.0f;
    hub->setClappers (1);
    hub->slop = 0.0f;
    update();

    VoicePool pool (hub.get());
    pool.prepareToPlay (512, 96000.0);
    pool.clap (0, 127, 0);

    const auto out = render (pool, 4000);
    EXPECT_EQ (pool.getCompressor().getThreshold(), 0.0);
    EXPECT_EQ (pool.getCompressor().getRatio(), 1.0);
    EXPECT_EQ (pool.getMakeupGain(), 1.0f);

    // The whole chain passes the voice unchanged: presence at 0 dB, no tilt, no make-up.
    const auto heard = probe::heardFrom (out, 0);
    const auto* close = find (heard, { 0, 5, 1, 1 });
    ASSERT_NE (close, nullptr);
    EXPECT_FLOAT_EQ (close->left, probe::idLevel * hub->getCloseGain() * panLeft (0.5f));
    EXPECT_FLOAT_EQ (close->right, close->left);
}

TEST_F (VoicePoolTest, TurningCompressionOffRampsTheMakeUpAndStopsTheCompressor)
{
    hub->setClappers (1);
    hub->slop = 0.0f;
    update();

    const double rate = 44100.0;
    VoicePool pool (hub.get());
    pool.prepareToPlay (441, rate);

    // Compression at its initial 0.33: the first block sets it up and ramps the make-up.
    pool.clap (0, 127, 0);
    render (pool, 441 * 20, 441);
    EXPECT_NEAR (pool.getMakeupGain(), 1.386f, 1.0e-3f) << "ramped in 0.1 s";
    const double envelopeBefore = pool.getCompressor().getEnvelope();

    hub->compression = 0.0f;
    pool.clap (0, 127, 0);
    juce::AudioBuffer<float> block (2, 441);
    std::vector<float> gains;

    for (int b = 0; b < 11; ++b)
    {
        pool.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
        gains.push_back (pool.getMakeupGain());
        EXPECT_EQ (pool.getCompressor().getEnvelope(), envelopeBefore) << "the compressor is bypassed and keeps its state";
    }

    EXPECT_NEAR (pool.getCompressor().getThreshold(), -10.5, 1.0e-9);
    EXPECT_NEAR (pool.getCompressor().getRatio(), 1.0 / 2.95, 1.0e-7);

    // 4410 samples from 1.386 down to 1: linearly, 441 samples per block.
    for (size_t b = 0; b < 10; ++b)
        EXPECT_NEAR (gains[b], 1.386f - (1.386f - 1.0f) * (float) (b + 1) / 10.0f, 2.0e-3f) << "block " << b;

    EXPECT_EQ (gains[9], 1.0f);
    EXPECT_EQ (gains[10], 1.0f);

    // The same value again changes nothing; a preparation puts the gain on its target.
    hub->compression = 0.5f;
    pool.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
    const float midRamp = pool.getMakeupGain();
    pool.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
    EXPECT_GT (pool.getMakeupGain(), midRamp) << "one ramp, not restarted";
    pool.prepareToPlay (441, rate);
    EXPECT_FLOAT_EQ (pool.getMakeupGain(), juce::Decibels::decibelsToGain (8.6f * 0.5f));
}

TEST_F (VoicePoolTest, CompressorComesBackToRestAfterALoudClap)
{
    // At rest again, idle blocks skip the compressor's per-sample work.
    hub->setClappers (8);
    hub->compression = 1.0f;
    hub->midGain = 1.0f;
    update();

    VoicePool pool (hub.get());
    pool.prepareToPlay (512, 48000.0);
    pool.clap (0, 127, 0);
    render (pool, 4800);
    ASSERT_GT (pool.getCompressor().getEnvelope(), 0.1) << "loud enough to compress";

    render (pool, 48000 * 8);
    EXPECT_FALSE (pool.getVoice (1).isActive());
    EXPECT_EQ (pool.getCompressor().getEnvelope(), chunkware_simple::SimpleComp::floorValue);
}

TEST_F (VoicePoolTest, PresenceFollowsItsSettingAndThePitch)
{
    const double rate = 48000.0;
    VoicePool pool (hub.get());
    pool.prepareToPlay (256, rate);
    juce::AudioBuffer<float> out (2, 256);

    struct Case { float presence, pitch; };
    const Case cases[] = { { 0.0f, 0.0f }, { 1.0f, 0.0f }, { 0.5f, 7.0f }, { 1.0f, -7.0f } };

    for (const auto c : cases)
    {
        hub->midGain = c.presence;
        hub->setPitch (c.pitch);
        hub->updateForBlock();
        pool.getNextAudioBlock (juce::AudioSourceChannelInfo (out));

        Biquad expected;
        expected.set (Biquad::peaking, 12.0 * c.presence, (double) (3150.0f * hub->getPitchRatio()), rate, 5.0);
        const auto& section = pool.getPresenceFilter().getLeft();
        EXPECT_DOUBLE_EQ (section.getB0(), expected.getB0()) << c.presence << " " << c.pitch;
        EXPECT_DOUBLE_EQ (section.getA1(), expected.getA1()) << c.presence << " " << c.pitch;
        EXPECT_DOUBLE_EQ (section.getB2(), expected.getB2()) << c.presence << " " << c.pitch;
    }

    EXPECT_NEAR (3150.0f * hub->getPitchRatio(), 3150.0f / 1.4983f, 0.5f);
}

TEST_F (VoicePoolTest, OutputDoesNotDependOnTheBlockLengths)
{
    // The same claps rendered in one-sample blocks, in the prepared length and
    // in host-varied lengths up to three times it come out bit for bit the same.
    auto run = [] (const std::vector<int>& pattern)
    {
        // A fresh hub each time: its round robins are part of the sound.
        KV4Settings settings (store.get());
        settings.setClappers (8);
        settings.setEchoLevel (0.8f);
        settings.setDecay (0.3f);
        settings.midGain = 0.5f;   // the tilt EQ is left out: it ramps its mix across each block by design
        settings.updateForBlock();

        VoicePool pool (&settings);
        pool.seedRandom (42);
        pool.prepareToPlay (128, 48000.0);

        const int total = 24000;
        juce::AudioBuffer<float> out (2, total);
        out.clear();
        int done = 0;
        size_t k = 0;

        while (done < total)
        {
            const int n = std::min (pattern[k++ % pattern.size()], total - done);

            // A clap of each type early on, at fixed absolute positions.
            for (int sound = 0; sound < 4; ++sound)
            {
                const int at = 100 + sound * 1500;

                if (at >= done && at < done + n)
                    pool.clap (sound, 60 + 20 * sound, at - done);
            }

            pool.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, done, n));
            done += n;
        }

        return out;
    };

    const auto reference = run ({ 128 });
    EXPECT_GT (reference.getMagnitude (0, reference.getNumSamples()), 0.01f);

    for (const auto& pattern : { std::vector<int> { 1 }, std::vector<int> { 7, 128, 300, 1, 64, 384 } })
    {
        const auto other = run (pattern);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < reference.getNumSamples(); ++i)
                ASSERT_EQ (other.getSample (ch, i), reference.getSample (ch, i)) << "ch " << ch << " sample " << i;
    }
}

TEST_F (VoicePoolTest, ClapsAndRenderingAllocateNothing)
{
    hub->setClappers (8);
    hub->setEchoLevel (1.0f);
    hub->setDecay (0.5f);
    hub->tilt = -0.6f;
    hub->midGain = 0.3f;
    update();

    const int prepared = 512;
    VoicePool pool (hub.get());
    pool.prepareToPlay (prepared, 48000.0);
    juce::AudioBuffer<float> out (2, prepared);

    for (int n = 1; n <= prepared; ++n)
    {
        RealtimeGuard guard;

        if (n % 3 == 1)
            pool.clap ((n / 3) % 4, 1 + n % 127, n / 2);

        pool.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, n));
        ASSERT_EQ (guard.allocations(), 0) << "block of " << n;
    }

    EXPECT_GT (out.getMagnitude (0, prepared), 0.0f);
}

TEST (VoicePool, PresenceTailAfterTheLastVoiceGetsTheMakeUpAndCompressor)
{
    // A library of short recordings that stop on loud frames: when a soft
    // clap's voice falls idle the presence EQ still rings. That tail must come
    // out as it does while a voice is still active (here one whose clap starts
    // long after the render): through the make-up gain and the compressor.
    fixtures::TempDir temp;
    const auto dataFile = fixtures::writeFile (temp["abrupt.bin"], fixtures::dataFileBytes (fixtures::libraryEntries()));
    SampleManager abrupt (dataFile);
    abrupt.load (0);
    ASSERT_EQ (abrupt.getState(), SampleManager::Loaded) << abrupt.getErrorMessage();

    struct Case { int sound; double rate; float presence, compression, pitch; int velocity; };

    const Case cases[] = {
        { 3, 44100.0, 1.0f, 0.33f, 0.0f, 1 },
        { 3, 48000.0, 0.6f, 0.5f, 7.0f, 1 },
        { 0, 96000.0, 0.8f, 0.33f, -5.0f, 1 },
    };

    auto run = [&abrupt] (const Case& c, bool keepAVoiceActive)
    {
        KV4Settings settings (&abrupt);
        settings.setClappers (1);
        settings.slop = 0.0f;
        settings.midGain = c.presence;
        settings.compression = c.compression;
        settings.setPitch (c.pitch);
        settings.updateForBlock();

        VoicePool pool (&settings);
        pool.prepareToPlay (64, c.rate);
        render (pool, (int) (0.2 * c.rate), 64);   // the make-up gain settles on its target
        pool.clap (c.sound, c.velocity, 5);

        if (keepAVoiceActive)
            pool.clap (c.sound, 1, 1 << 30);

        const auto out = render (pool, 8192, 64);
        EXPECT_EQ (pool.getCompressor().getEnvelope(), chunkware_simple::SimpleComp::floorValue)
            << "soft enough to leave the compressor at rest";
        return out;
    };

    for (const auto& c : cases)
    {
        const auto plain = run (c, false);
        const auto reference = run (c, true);
        ASSERT_GT (reference.getMagnitude (0, reference.getNumSamples()), 0.0f);

        for (int i = 0; i < reference.getNumSamples(); ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                ASSERT_EQ (plain.getSample (ch, i), reference.getSample (ch, i))
                    << "rate " << c.rate << ", ch " << ch << " sample " << i;
            }
        }
    }
}
