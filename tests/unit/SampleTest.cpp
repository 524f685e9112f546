/*
 * Tests the Sample player against recordings that end in `Sample::paddingFrames` zero frames. The
 * tests cover how long playback lasts at each rate, linear interpolation with gain, the start
 * delay, mono input, rejected buffers and rates, writing into a region, and output that must not
 * depend on block length. Each test gives the player a buffer, an optional rate and gain, and a
 * start delay, then renders and compares against values worked out by hand. A player stops once
 * its read position passes the last content frame. For 16 content frames at rate 1, it plays
 * positions 0 to 16, so the last frame it produces is the first zero frame.
 */
#include <gtest/gtest.h>

#include "Sample.h"
#include "TestSignals.h"

#include <cmath>
#include <limits>

namespace
{
    // A recording as the store keeps it: `frames` frames of content, then 4 zero frames.
    juce::AudioBuffer<float> makeRecording (int frames, int channels = 2)
    {
        // The extra padding frames are what `interpolate` reads as frame i + 1 when the position
        // lies on the last content frame.
        juce::AudioBuffer<float> b (channels, frames + Sample::paddingFrames);
        b.clear();

        // Frame i holds (i + 1) × 0.01 on channel 0 and (i + 1) × -0.02 on other channels, so
        // frame 0 is not silent and channels can be told apart; frame 2 on channel 0 is 0.03.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                b.setSample (ch, i, (float) (i + 1) * (ch == 0 ? 0.01f : -0.02f));

        return b;
    }

    // Renders one sample per block and counts the samples produced before the player stops.
    int countSamplesPlayed (Sample& player, int limit = 100000)
    {
        // A one-frame block makes each call produce exactly one frame. `limit` ends the loop if
        // the player never stops.
        juce::AudioBuffer<float> out (2, 1);
        int produced = 0;

        while (player.isPlaying() && produced < limit)
        {
            juce::AudioSourceChannelInfo info (&out, 0, 1);
            player.getNextAudioBlock (info);
            ++produced;
        }

        return produced;
    }

    // Blends frame i and frame i + 1 by the fractional part of the position. Position 1.5 on
    // channel 0 gives 0.5 × 0.02 + 0.5 × 0.03 = 0.025.
    float interpolate (const juce::AudioBuffer<float>& rec, int ch, double position)
    {
        const int i = (int) position;
        const float t = (float) (position - i);
        return rec.getSample (ch, i) * (1.0f - t) + rec.getSample (ch, i + 1) * t;
    }
}

TEST (Sample, LengthOfPlaybackFollowsTheRate)
{
    const int content = 16;
    const int n = content + Sample::paddingFrames; // N includes the zero frames
    const auto rec = makeRecording (content);

    struct Case { float rate; int expected; };
    // Playback covers positions 0, rate, 2 × rate, … while they stay at or below the content
    // length 16. At rate 0.5 that is 0 to 16 in halves, 33 frames; at rate 2 it is 0 to 16 in
    // steps of 2, 9 frames.
    const Case cases[] = {
        { 1.0f,  n - 3 },
        { 0.5f,  2 * (n - 4) + 1 },
        { 2.0f,  (n - 4) / 2 + 1 },
        { 0.75f, 22 },            // positions 0, 0.75, ..., 15.75 <= 16
        { 3.0f,  6 },             // 0, 3, ..., 15
        { 100.0f, 1 },            // one frame, then past the end
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        Sample player;
        player.setBuffer (&rec);
        player.setPlaybackRate (c.rate);
        player.start (0);
        EXPECT_EQ (countSamplesPlayed (player), c.expected);
        EXPECT_FALSE (player.isPlaying());
    }
}

TEST (Sample, RateOneEndsOnAZeroFrameAndStopsWithinTheBlock)
{
    const auto rec = makeRecording (16);
    const int n = rec.getNumSamples();

    Sample player;
    player.setBuffer (&rec);
    player.start (0);

    // No rate is set, so this relies on the player's default rate giving one frame per output
    // frame.
    juce::AudioBuffer<float> out (2, 64);
    out.clear();
    juce::AudioSourceChannelInfo info (&out, 0, 64);
    player.getNextAudioBlock (info);

    EXPECT_FALSE (player.isPlaying());

    // The comparisons are exact: at a whole-number position the output must be the recorded frame,
    // with no blending.
    for (int i = 0; i < n - 3; ++i)
    {
        EXPECT_EQ (out.getSample (0, i), rec.getSample (0, i)) << i;
        EXPECT_EQ (out.getSample (1, i), rec.getSample (1, i)) << i;
    }

    EXPECT_EQ (out.getSample (0, n - 4), 0.0f); // the last sample produced is a zero frame

    // The player stopped partway through the block, so the rest of the block must still be written
    // with silence.
    for (int i = n - 3; i < 64; ++i)
        EXPECT_EQ (out.getSample (0, i), 0.0f);
}

TEST (Sample, InterpolatesLinearlyAndAppliesTheGain)
{
    const auto rec = makeRecording (40);

    for (const float rate : { 0.25f, 0.5f, 1.5f, 96000.0f / 44100.0f })
    {
        SCOPED_TRACE (rate);
        Sample player;
        player.setBuffer (&rec);
        player.setPlaybackRate (rate);
        player.setGain (0.5f);
        player.start (0);

        const auto out = renderBlocks (player, 64, 13);

        double position = 0.0;

        // The expected position is summed in double precision. At 96000/44100 it is never a whole
        // number after frame 0, so every frame is a blend.
        for (int i = 0; i < 10; ++i, position += rate)
        {
            EXPECT_FLOAT_EQ (out.getSample (0, i), 0.5f * interpolate (rec, 0, position)) << i;
            EXPECT_FLOAT_EQ (out.getSample (1, i), 0.5f * interpolate (rec, 1, position)) << i;
        }
    }

    // Exact midpoints at half speed.
    Sample half;
    half.setBuffer (&rec);
    half.setPlaybackRate (0.5f);
    half.start (0);
    const auto out = renderBlocks (half, 8, 8);
    // `half` has no gain set, so positions 0, 0.5 and 1.0 give frame 0, the midpoint (0.01 + 0.02)
    // / 2, and frame 1.
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.01f);
    EXPECT_FLOAT_EQ (out.getSample (0, 1), 0.015f);
    EXPECT_FLOAT_EQ (out.getSample (0, 2), 0.02f);
}

TEST (Sample, StartDelayCarriesAcrossBlocks)
{
    const auto rec = makeRecording (2000);

    Sample player;
    player.setBuffer (&rec);
    // A delay of 1000 frames fills three 256-frame blocks (768 frames), leaving 232 silent frames
    // in the fourth block.
    player.start (1000);

    juce::AudioBuffer<float> out (2, 256);

    for (int block = 0; block < 3; ++block)
    {
        out.applyGain (0.0f);
        // The 99 marks a delayed frame that the player left unwritten.
        out.setSample (0, 0, 99.0f); // must be overwritten
        juce::AudioSourceChannelInfo info (&out, 0, 256);
        player.getNextAudioBlock (info);

        EXPECT_TRUE (player.isPlaying());
        EXPECT_EQ (out.getMagnitude (0, 0, 256), 0.0f) << "block " << block;
        EXPECT_EQ (out.getMagnitude (1, 0, 256), 0.0f) << "block " << block;
    }

    juce::AudioSourceChannelInfo info (&out, 0, 256);
    player.getNextAudioBlock (info);

    EXPECT_EQ (out.getMagnitude (0, 0, 232), 0.0f);
    // Frame 0 appears at offset 1000 - 768 = 232 and is followed by frame 1.
    EXPECT_EQ (out.getSample (0, 232), rec.getSample (0, 0));
    EXPECT_EQ (out.getSample (1, 232), rec.getSample (1, 0));
    EXPECT_EQ (out.getSample (0, 233), rec.getSample (0, 1));
}

TEST (Sample, MonoRecordingFeedsBothChannels)
{
    const auto mono = makeRecording (100, 1);

    Sample player;
    player.setBuffer (&mono);
    // A fractional rate and a start delay make the output differ from frame to frame, so equal
    // channels cannot happen by chance.
    player.setPlaybackRate (0.7f);
    player.start (3);

    const auto out = renderBlocks (player, 200, 64);

    for (int i = 0; i < 200; ++i)
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i)) << i;

    EXPECT_GT (out.getMagnitude (0, 0, 200), 0.0f);
}

TEST (Sample, AbsentRecordingPlaysNothing)
{
    Sample player;
    player.start (0);
    EXPECT_FALSE (player.isPlaying());
    EXPECT_FALSE (player.hasRecording());

    juce::AudioBuffer<float> out (2, 32);
    // Channel 0 is filled with ones so the test can see that a player with no recording writes
    // silence over it.
    out.applyGain (0.0f);
    for (int i = 0; i < 32; ++i)
        out.setSample (0, i, 1.0f);

    juce::AudioSourceChannelInfo info (&out, 0, 32);
    player.getNextAudioBlock (info);
    EXPECT_EQ (out.getMagnitude (0, 0, 32), 0.0f);
    EXPECT_EQ (out.getMagnitude (1, 0, 32), 0.0f);

    // Taking the recording away while sounding silences it at once.
    const auto rec = makeRecording (1000);
    player.setBuffer (&rec);
    player.start (0);
    player.getNextAudioBlock (info);
    EXPECT_TRUE (player.isPlaying());

    // Removing the buffer stops playback at once, and `start` cannot resume without a recording.
    player.setBuffer (nullptr);
    EXPECT_FALSE (player.isPlaying());
    player.start (0);
    EXPECT_FALSE (player.isPlaying());

    // Channel 1 is now filled with ones, so both channels are checked for silence again.
    for (int i = 0; i < 32; ++i)
        out.setSample (1, i, 1.0f);

    player.getNextAudioBlock (info);
    EXPECT_EQ (out.getMagnitude (0, 0, 32), 0.0f);
    EXPECT_EQ (out.getMagnitude (1, 0, 32), 0.0f);
}

TEST (Sample, ReleaseResourcesDropsTheRecording)
{
    const auto rec = makeRecording (1000);

    Sample player;
    player.setBuffer (&rec);
    player.start (0);
    // After the release the recording is gone, so a later `start` plays nothing.
    player.releaseResources();

    EXPECT_FALSE (player.isPlaying());
    EXPECT_FALSE (player.hasRecording());
    player.start (0);
    EXPECT_FALSE (player.isPlaying());
}

TEST (Sample, RestartAndNewBufferRewindToTheFirstFrame)
{
    const auto rec = makeRecording (100);
    const auto other = makeRecording (50, 1);

    Sample player;
    player.setBuffer (&rec);
    player.start (0);
    renderBlocks (player, 30, 30);

    // After 30 frames of playback, a restart with delay 2 gives two silent frames and then frame 0
    // again.
    player.start (2);
    auto out = renderBlocks (player, 4, 4);
    EXPECT_EQ (out.getSample (0, 1), 0.0f);
    EXPECT_EQ (out.getSample (0, 2), rec.getSample (0, 0));
    EXPECT_EQ (out.getSample (0, 3), rec.getSample (0, 1));

    // Changing the buffer rewinds to frame 0 without calling `start`. The mono recording's single
    // channel feeds output channel 1 too.
    player.setBuffer (&other);
    out = renderBlocks (player, 2, 2);
    EXPECT_EQ (out.getSample (0, 0), other.getSample (0, 0));
    EXPECT_EQ (out.getSample (1, 1), other.getSample (0, 1));
}

TEST (Sample, RendersOnlyItsRegion)
{
    const auto rec = makeRecording (100);

    Sample player;
    player.setBuffer (&rec);
    player.start (0);

    juce::AudioBuffer<float> out (2, 30);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 30; ++i)
            out.setSample (ch, i, 7.0f);

    // Only frames 10 to 19 may be written; the 7s on either side must survive.
    juce::AudioSourceChannelInfo info (&out, 10, 10);
    player.getNextAudioBlock (info);

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ (out.getSample (ch, i), 7.0f);
        for (int i = 10; i < 20; ++i)
            EXPECT_EQ (out.getSample (ch, i), rec.getSample (ch, i - 10));
        for (int i = 20; i < 30; ++i)
            EXPECT_EQ (out.getSample (ch, i), 7.0f);
    }
}

// Inputs that would make the read loop leave the recording.
TEST (Sample, UnusableBuffersAndRatesAreRejected)
{
    juce::AudioBuffer<float> noChannels (0, 100);
    // One frame shorter than the padding, so no frame i + 1 could be read safely.
    juce::AudioBuffer<float> tooShort (2, Sample::paddingFrames - 1);
    tooShort.clear();

    for (auto* b : { &noChannels, &tooShort })
    {
        Sample player;
        player.setBuffer (b);
        player.start (0);
        EXPECT_FALSE (player.hasRecording());
        EXPECT_FALSE (player.isPlaying());
    }

    // The shortest store recording: nothing but its padding.
    juce::AudioBuffer<float> padding (1, Sample::paddingFrames);
    padding.clear();
    Sample shortest;
    shortest.setBuffer (&padding);
    shortest.start (0);
    // With no content, the last start is 0: it plays position 0, then position 1 passes the end.
    EXPECT_EQ (countSamplesPlayed (shortest), 1);

    const auto rec = makeRecording (100);

    // Each bad rate is ignored and 2.0 stays in force, so 100 content frames play at positions 0,
    // 2, …, 100, which is 51 frames.
    for (const float bad : { -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (bad);
        Sample player;
        player.setBuffer (&rec);
        player.setPlaybackRate (2.0f);
        player.setPlaybackRate (bad);
        EXPECT_EQ (player.getPlaybackRate(), 2.0);
        player.start (0);
        EXPECT_EQ (countSamplesPlayed (player), 100 / 2 + 1);
    }
}

TEST (Sample, BlocksOfAnyLengthMatchAPositionSummedFrameByFrame)
{
    // The player works out each block's positions at once; they must be the
    // running sum of the rate, frame for frame, to the last bit and the last
    // frame, across block boundaries, whole and fractional rates, rates too
    // fine for that (summed instead) and a rate change while playing.
    juce::AudioBuffer<float> rec (2, 3001 + Sample::paddingFrames);
    rec.clear();
    juce::Random random (5);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 3001; ++i)
            rec.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    // This is the largest position that is still played; the value matches the stop rule in
    // `countSamplesPlayed`'s cases.
    const double lastStart = (double) (rec.getNumSamples() - Sample::paddingFrames);
    const int lengths[] = { 512, 1, 7, 64, 333, 2, 511 };

    // The rates 0.001 and 1e-9 skip the rate change at block 30. At 1e-9 the position barely moves
    // during the test.
    for (const float rate : { 1.0f, 2.0f, 3.0f, 0.5f, 96000.0f / 44100.0f, 2.0f * 1.1892071f, 0.001f, 1.0e-9f, 0.3f })
    {
        Sample player;
        player.setBuffer (&rec);
        player.setGain (0.7f);
        player.setPlaybackRate (rate);
        player.start (3);

        double position = 0.0;
        float step = rate;
        bool playing = true;
        // Mirrors `start (3)`: the first three output frames are silent.
        int delay = 3;
        juce::AudioBuffer<float> out (2, 512);

        for (int b = 0; b < 60 && playing; ++b)
        {
            // Halfway, the rate changes under a sounding clap: no longer a whole multiple of it.
            if (b == 30 && rate >= 0.001f)
            {
                step = rate * 1.37f;
                player.setPlaybackRate (step);
            }

            // The block lengths cycle, so block boundaries fall on different frames for each rate.
            const int n = lengths[b % std::size (lengths)];
            out.clear();
            player.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, n));

            for (int i = 0; i < n; ++i)
            {
                float expected[2] = { 0.0f, 0.0f };

                if (delay > 0)
                    --delay;
                else if (playing)
                {
                    for (int ch = 0; ch < 2; ++ch)
                        expected[ch] = 0.7f * interpolate (rec, ch, position);

                    // The expected position adds the float step as a double each frame. The player
                    // must match this sum exactly, not a product of rate and frame count.
                    position += (double) step;
                    playing = ! (position > lastStart);
                }

                // `ASSERT_EQ` demands bit-for-bit equality, and stops at the first mismatch
                // instead of reporting thousands of them.
                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_EQ (out.getSample (ch, i), expected[ch]) << "rate " << rate << ", block " << b << ", frame " << i;
            }

            ASSERT_EQ (player.isPlaying(), playing) << "rate " << rate << ", block " << b;
        }
    }
}
