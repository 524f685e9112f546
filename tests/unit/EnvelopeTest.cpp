/*
 * Drives Envelope over a constant input of 1, so every output sample is the gain it applied.
 * EnvelopeRig wires a BufferSource, a store-less KV4Settings hub that supplies the decay step and
 * curve, and the envelope, then restarts and renders on each run. The tests pin down a hold of the
 * delay plus 50 ms at the envelope's own prepared rate, then a decay shaped by the hub's curve,
 * then silence. They also cover a zero step that never ends, restarting mid-decay, a negative
 * delay, and running with no source.
 */
#include <gtest/gtest.h>

#include "Envelope.h"
#include "KV4Settings.h"
#include "TestSignals.h"

namespace
{
    juce::AudioBuffer<float> ones (int n)
    {
        return makeSignal (n, [] (int, int) { return 1.0f; });
    }

    // The gain the envelope applies, read off a constant input of 1.
    struct EnvelopeRig
    {
        EnvelopeRig (double sampleRate, int total)
            : input (ones (total))
        {
            envelope.setSource (&input);
            envelope.setSettings (&hub);
            envelope.prepareToPlay (512, sampleRate);
        }

        juce::AudioBuffer<float> run (int delay, int total, int blockSize)
        {
            input.rewind();
            envelope.start (delay);
            return renderBlocks (envelope, total, blockSize);
        }

        KV4Settings hub { nullptr };
        BufferSource input;
        Envelope envelope;
    };
}

TEST (Envelope, HoldCoversTheDelayPlusFiftyMilliseconds)
{
    struct Case { double rate; int delay; int hold; };
    // The hold is delay + 50 ms: 44100 * 0.05 = 2205, 1000 + 2400 = 3400, and 17 + 2205 = 2222.
    const Case cases[] = {
        { 44100.0, 0, 2205 },
        { 48000.0, 0, 2400 },
        { 96000.0, 0, 4800 },
        { 48000.0, 1000, 3400 },
        { 44100.0, 17, 2222 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        SCOPED_TRACE (c.delay);
        EnvelopeRig rig (c.rate, 20000);
        rig.hub.setSampleRate (c.rate);
        rig.hub.setDecay (0.1f);

        // In 256-sample blocks the hold ends inside a block, since 2205 is not a multiple of 256.
        const auto out = rig.run (c.delay, c.hold + 10, 256);

        for (int i = 0; i < c.hold; ++i)
            ASSERT_EQ (out.getSample (0, i), 1.0f) << i;

        EXPECT_EQ (out.getSample (0, c.hold), 1.0f);     // first decay sample, phase 0
        EXPECT_LT (out.getSample (0, c.hold + 1), 1.0f); // the decay has begun
        EXPECT_EQ (rig.envelope.getState(), Envelope::Decay);
    }
}

TEST (Envelope, LinearDecayAtCurveOneHalf)
{
    // The hub at 1000 Hz and 1 s gives step 0.001 and curve 0.5; the envelope runs at 48 kHz.
    EnvelopeRig rig (48000.0, 6000);
    rig.hub.setSampleRate (1000.0);
    rig.hub.setDecay (1.0f);
    ASSERT_FLOAT_EQ (rig.hub.getDecayStep(), 0.001f);
    ASSERT_EQ (rig.hub.getDecayCurve(), 0.5f);

    const auto out = rig.run (0, 6000, 480);

    // The decay starts at 2400, the 50 ms hold at 48 kHz, and falls by 0.001 a sample: sample 2900
    // expects 0.5.
    for (int j = 0; j <= 1000; ++j)
        ASSERT_NEAR (out.getSample (0, 2400 + j), 1.0f - 0.001f * (float) j, 5e-5f) << j;

    // The phase passes 1 after about 1000 samples; then silence.
    EXPECT_LE (out.getMagnitude (0, 2400 + 1002, 6000 - 3402), 0.0f);
    EXPECT_LE (out.getMagnitude (1, 2400 + 1002, 6000 - 3402), 0.0f);
    EXPECT_EQ (rig.envelope.getState(), Envelope::Finished);
}

TEST (Envelope, ShortDecaysFollowTheHubsCurve)
{
    struct Case { float seconds; float curve; };
    const Case cases[] = { { 0.1f, 0.23f }, { 0.5f, 0.35f }, { 0.9f, 0.47f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seconds);
        const double rate = 48000.0;
        const int decaySamples = (int) std::lround (c.seconds * rate);
        const int total = 2400 + decaySamples + 200;

        EnvelopeRig rig (rate, total);
        rig.hub.setSampleRate (rate);
        rig.hub.setDecay (c.seconds);
        ASSERT_NEAR (rig.hub.getDecayCurve(), c.curve, 1e-6f);

        const auto out = rig.run (0, total, 512);
        // At the midpoint p = 0.5 the formula gives 1 - curve, so a curve of 0.23 expects 0.77
        // halfway; a curve of 0.5 makes k -1 and the straight line of the linear test.
        const double k = 1.0 - 1.0 / c.curve;

        for (const double p : { 0.1, 0.25, 0.5, 0.75, 0.9, 0.99 })
        {
            const int j = (int) std::lround (p * decaySamples);
            const double expected = 1.0 - p / (p + k * (p - 1.0));
            EXPECT_NEAR (out.getSample (0, 2400 + j), expected, 3e-3) << "p " << p;
            // Curves below 0.5 must keep the gain above the linear ramp at every checked point.
            EXPECT_GE (out.getSample (0, 2400 + j), 1.0 - p - 1e-4) << "stays above the straight line";
        }

        float previous = 1.0f;
        // The gain must never rise anywhere from the start of the decay to the end.
        for (int i = 2400; i < total; ++i)
        {
            ASSERT_LE (out.getSample (0, i), previous) << i;
            previous = out.getSample (0, i);
        }

        EXPECT_EQ (out.getMagnitude (0, 2400 + decaySamples + 100, 100), 0.0f);
        EXPECT_EQ (rig.envelope.getState(), Envelope::Finished);
    }
}

TEST (Envelope, StepZeroHoldsFullLevelForEver)
{
    EnvelopeRig rig (48000.0, 48000 * 20);
    rig.hub.setSampleRate (48000.0);
    rig.hub.setDecay (5.0f);
    ASSERT_EQ (rig.hub.getDecayStep(), 0.0f);

    // Noise in place of ones makes the comparison show a bit-exact pass-through, not just a gain
    // of 1.
    rig.input.setContent (makeNoise (48000 * 20, 0.8f));
    const auto out = rig.run (100, 48000 * 20, 512);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), rig.input.content.getSample (ch, i)) << i;

    EXPECT_EQ (rig.envelope.getState(), Envelope::Decay);
}

TEST (Envelope, FinishedOrSourcelessEnvelopeIsSilent)
{
    // Never started: Finished, still pulls its source.
    EnvelopeRig rig (48000.0, 1000);
    const int pullsBefore = rig.input.pullCount;
    auto out = renderBlocks (rig.envelope, 1000, 100);
    EXPECT_EQ (out.getMagnitude (0, 0, 1000), 0.0f);
    EXPECT_EQ (out.getMagnitude (1, 0, 1000), 0.0f);
    // 1000 samples in blocks of 100 make 10 pulls, so a finished envelope keeps pulling its
    // source.
    EXPECT_EQ (rig.input.pullCount - pullsBefore, 10);

    KV4Settings hub (nullptr);
    Envelope lonely;
    lonely.setSettings (&hub);
    lonely.prepareToPlay (64, 48000.0);
    // With no source, the started envelope must overwrite the buffer's ones with silence.
    lonely.start (0);

    juce::AudioBuffer<float> buffer = ones (3000);
    juce::AudioSourceChannelInfo info (&buffer, 0, 3000);
    lonely.getNextAudioBlock (info);
    EXPECT_EQ (buffer.getMagnitude (0, 0, 3000), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 3000), 0.0f);
}

TEST (Envelope, RestartDuringDecayHoldsAgainAndResetsThePhase)
{
    EnvelopeRig rig (48000.0, 20000);
    rig.hub.setSampleRate (48000.0);
    rig.hub.setDecay (0.1f);

    // The 0.1 s decay lasts 4800 samples, so 1600 samples into it the phase is about 0.33.
    rig.run (0, 4000, 256);
    ASSERT_EQ (rig.envelope.getState(), Envelope::Decay);
    ASSERT_GT (rig.envelope.getPhase(), 0.1f);

    // The restart holds for the full 2400 samples again, not for the rest of the earlier decay.
    const auto out = rig.run (0, 2402, 256);
    EXPECT_EQ (out.getMagnitude (0, 0, 2401), 1.0f);
    EXPECT_EQ (out.getSample (0, 2400), 1.0f);
    EXPECT_LT (out.getSample (0, 2401), 1.0f);
}

TEST (Envelope, NegativeDelayDoesNotHoldForEver)
{
    EnvelopeRig rig (48000.0, 100000);
    rig.hub.setSampleRate (48000.0);
    rig.hub.setDecay (0.1f);

    // A huge negative delay must still reach Finished within 10000 samples.
    rig.run (-1000000, 10000, 512);
    EXPECT_EQ (rig.envelope.getState(), Envelope::Finished);
}
