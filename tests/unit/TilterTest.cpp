/*
 * Tests Tilter, an audio source that filters a BufferSource's blocks through a lowpass for
 * negative tilt or a highpass for positive tilt and blends that wet signal with the dry input. The
 * mix ramps linearly to its target across each block. TiltRig wires the source in and prepares it,
 * and each run sets the tilt, loads the input and renders it in fixed-size blocks. Outputs are
 * checked bit for bit against the dry input or other rigs, and against the analytic response of a
 * TPT state-variable filter.
 */
#include <gtest/gtest.h>

#include "RealtimeGuard.h"
#include "Tilter.h"
#include "TestSignals.h"

#include <complex>

namespace
{
    const double pi = juce::MathConstants<double>::pi;

    struct TiltRig
    {
        // The source is set before prepareToPlay because Tilter forwards preparation to it; the
        // prepareCount of 2 checked later counts this call.
        explicit TiltRig (double rate = 48000.0, int prepared = 512)
        {
            tilter.setSource (&input);
            tilter.prepareToPlay (prepared, rate);
        }

        juce::AudioBuffer<float> run (float tilt, const juce::AudioBuffer<float>& signal, int blockSize)
        {
            tilter.setTilt (tilt);
            input.setContent (signal);
            return renderBlocks (tilter, signal.getNumSamples(), blockSize);
        }

        BufferSource input;
        Tilter tilter;
    };

    // The TPT state-variable filter is the trapezoidal (bilinear) image of the analog one,
    // with the cutoff warped by tanApprox.
    double tptMagnitudeDb (bool lowpass, double cutoffHz, double f, double rate)
    {
        // g is the prewarped cutoff, so s is the bilinear-mapped frequency normalised to the
        // cutoff; the 2s term gives Q = 0.5. At f equal to the cutoff s is j, den = -1 + 2j + 1 =
        // 2j, and the lowpass magnitude is 1/2, or -6.02 dB.
        const double g = tanApprox ((float) (cutoffHz / rate));
        const std::complex<double> s (0.0, std::tan (pi * f / rate) / g);
        const std::complex<double> den = s * s + 2.0 * s + 1.0;
        return toDb (std::abs ((lowpass ? std::complex<double> (1.0) : s * s) / den));
    }

    bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        // Only two channels and a's length are compared, so b must be at least as long as a.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (a.getSample (ch, i) != b.getSample (ch, i))
                    return false;

        return true;
    }
}

TEST (Tilter, TanApproxIsCloseToTanInItsRange)
{
    // The tolerance is 0.2 % of the true tangent, over normalised frequencies up to 0.15 of the
    // rate.
    for (const double f : { 0.001, 0.01, 0.0265, 0.05, 0.1, 0.15 })
        EXPECT_NEAR (tanApprox ((float) f), std::tan (pi * f), 2e-3 * std::tan (pi * f)) << f;
}

TEST (Tilter, DeadZonePassesTheInputUntouched)
{
    // Tilts of ±0.0016 still fall in the dead zone: the output is the input bit for bit, the mix
    // stays 0 and the filter never runs.
    for (const float tilt : { 0.0f, 0.0016f, -0.0016f })
    {
        SCOPED_TRACE (tilt);
        TiltRig rig;
        const auto noise = makeNoise (3000, 0.8f);
        const auto out = rig.run (tilt, noise, 512);
        EXPECT_TRUE (sameSamples (out, noise));
        EXPECT_EQ (rig.tilter.getWetMix(), 0.0f);
        EXPECT_EQ (rig.tilter.getLeftFilter().s1, 0.0f);
    }
}

TEST (Tilter, WetTargetFollowsTheTilt)
{
    struct Case { float t; float target; };
    // Tilts are listed on a ±0.6 scale and divided by 0.6 below, so -0.6 becomes -1. One
    // 512-sample block is enough to reach each target; note -0.13 and 0.12 give 0.8 and 0.7.
    const Case cases[] = {
        { -0.03f, 0.0f }, { 0.04f, 0.0f },
        { -0.1f, 0.5f }, { 0.1f, 0.5f },
        { -0.13f, 0.8f }, { 0.12f, 0.7f },
        { -0.2f, 1.0f }, { 0.2f, 1.0f },
        { -0.6f, 1.0f }, { 0.6f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.t);
        TiltRig rig;
        rig.run (c.t / 0.6f, makeNoise (512, 0.5f), 512);
        EXPECT_NEAR (rig.tilter.getWetMix(), c.target, 1e-5f);
    }
}

TEST (Tilter, InsideTheFadeInTheOutputReturnsToDry)
{
    // Tilt -0.05: the lowpass runs, but the target is 0.
    TiltRig rig;
    const auto noise = makeNoise (1024, 0.5f);
    // Unlike the cases above, -0.05 is passed unscaled.
    rig.run (-0.05f, noise, 512);
    EXPECT_EQ (rig.tilter.getWetMix(), 0.0f);
    EXPECT_NE (rig.tilter.getLeftFilter().s1, 0.0f);

    const auto again = makeNoise (512, 0.5f, 77);
    const auto out = rig.run (-0.05f, again, 512);
    // With the mix at 0 the filtered signal is fully faded out, so the output equals the new input
    // exactly even though the filter state is nonzero.
    EXPECT_TRUE (sameSamples (out, again));
}

TEST (Tilter, MeasuredResponseAtBothEnds)
{
    const double rate = 48000.0;
    // At 48 kHz, 4800 samples is 0.1 s and 12000 is 0.25 s; for example, 100 Hz completes 25
    // periods in the window.
    const int settle = 4800, window = 12000; // whole periods of every frequency below

    struct Case { float tilt; bool lowpass; double cutoff; };
    const Case cases[] = {
        { -1.0f, true,  440.0 + 13000.0 * 0.064 },  // 1272 Hz
        {  1.0f, false, 440.0 + 5000.0 * 0.216 },   // 1520 Hz
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tilt);

        // Q = 0.5: -6.02 dB at the cutoff.
        EXPECT_NEAR (tptMagnitudeDb (c.lowpass, c.cutoff, c.cutoff, rate), -6.0206, 0.01);

        for (const double f : { 100.0, 500.0, 1272.0, 1520.0, 5000.0, 15000.0 })
        {
            TiltRig rig (rate);
            // 16800 samples in 480-sample blocks is 35 blocks, enough for the mix to reach 1.
            const auto out = rig.run (c.tilt, makeSine (f, rate, settle + window, 0.5f), 480);
            EXPECT_NEAR (rig.tilter.getWetMix(), 1.0f, 1e-4f);

            // The mix sits at 1 up to the rounding of its ramp, which lets about -100 dB
            // of the dry signal through: it shows only deep in the stop band.
            const double measured = sineAmplitude (out.getReadPointer (0), settle, window, f, rate) / 0.5;
            const double measuredRight = sineAmplitude (out.getReadPointer (1), settle, window, f, rate) / 0.5;
            const double expected = std::pow (10.0, tptMagnitudeDb (c.lowpass, c.cutoff, f, rate) / 20.0);
            // The 3e-5 absolute term is about -90 dB and covers the dry leak in the stop band.
            EXPECT_NEAR (measured, expected, 1e-3 * expected + 3e-5) << f << " Hz";
            EXPECT_NEAR (measuredRight, expected, 1e-3 * expected + 3e-5) << f << " Hz";
        }
    }
}

TEST (Tilter, MixRampsLinearlyAcrossTheBlock)
{
    // A: fresh, ramps 0 -> 1. B: already fully wet with untouched (zero) filter states.
    TiltRig a, b;
    // A silent block lets b's mix reach 1 while its filter states stay at zero.
    b.run (-1.0f, makeSignal (64, [] (int, int) { return 0.0f; }), 64);
    ASSERT_EQ (b.tilter.getWetMix(), 1.0f);
    ASSERT_EQ (b.tilter.getLeftFilter().s1, 0.0f);

    // No sample is zero, so the wet-minus-dry denominator below never vanishes on these inputs.
    const auto impulse = makeSignal (4, [] (int ch, int i) { return ch == 0 ? (i == 0 ? 1.0f : 0.3f) : (i == 0 ? -0.5f : 0.2f); });
    const auto outA = a.run (-1.0f, impulse, 4);
    const auto outB = b.run (-1.0f, impulse, 4);

    const float expected[] = { 0.25f, 0.5f, 0.75f, 1.0f };

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4; ++i)
        {
            const float dry = impulse.getSample (ch, i);
            // Both filters start from zero states and get the same input, so their wet parts
            // match. The ratio isolates A's mix, which is (i + 1) / 4 at sample i.
            const float m = (outA.getSample (ch, i) - dry) / (outB.getSample (ch, i) - dry);
            EXPECT_NEAR (m, expected[i], 1e-4f) << ch << ", " << i;
        }

    EXPECT_NEAR (a.tilter.getWetMix(), 1.0f, 1e-6f);
}

TEST (Tilter, DeadZoneKeepsTheMixAndTheStates)
{
    const auto x1 = makeNoise (512, 0.5f, 1);
    const auto x2 = makeNoise (512, 0.5f, 2);
    const auto x3 = makeNoise (512, 0.5f, 3);

    // With a dead-zone block in the middle...
    TiltRig a;
    a.run (-1.0f, x1, 512);
    const float s1 = a.tilter.getLeftFilter().s1, s2 = a.tilter.getRightFilter().s2;
    // A tilt of 0 is a dead-zone block: dry output, with the mix and both filter states frozen.
    const auto passed = a.run (0.0f, x2, 512);
    EXPECT_TRUE (sameSamples (passed, x2));
    EXPECT_EQ (a.tilter.getWetMix(), 1.0f);
    EXPECT_EQ (a.tilter.getLeftFilter().s1, s1);
    EXPECT_EQ (a.tilter.getRightFilter().s2, s2);
    // 0.1 / 0.6 sets a target of 0.5, so this block ramps the mix down from the held 1.
    const auto third = a.run (0.1f / 0.6f, x3, 512);

    // ...the next block continues as if the dead-zone block had never been there.
    TiltRig b;
    b.run (-1.0f, x1, 512);
    const auto second = b.run (0.1f / 0.6f, x3, 512);
    EXPECT_TRUE (sameSamples (third, second));
    EXPECT_NEAR (a.tilter.getWetMix(), 0.5f, 1e-5f);

    // A tilter without that history ramps from 0 and sounds different.
    TiltRig fresh;
    EXPECT_FALSE (sameSamples (fresh.run (0.1f / 0.6f, x3, 512), second));
}

TEST (Tilter, BlocksLongerThanPreparedGiveTheSameResultWithoutAllocating)
{
    for (const float tilt : { -1.0f, -0.2f, 0.15f, 1.0f })
    {
        SCOPED_TRACE (tilt);
        const auto noise = makeNoise (5000, 0.7f, 5);

        // Each rig gets 1000-sample blocks, larger than the small and tiny prepared sizes. The
        // guard wraps only those two, so any allocation made for the oversized blocks would be
        // caught.
        TiltRig big (48000.0, 1000), small (48000.0, 64), tiny (48000.0, 1);
        big.tilter.setTilt (tilt);
        small.tilter.setTilt (tilt);
        tiny.tilter.setTilt (tilt);
        big.input.setContent (noise);
        small.input.setContent (noise);
        tiny.input.setContent (noise);

        juce::AudioBuffer<float> outBig (2, 5000), outSmall (2, 5000), outTiny (2, 5000);

        for (int start = 0; start < 5000; start += 1000)
        {
            big.tilter.getNextAudioBlock (juce::AudioSourceChannelInfo (&outBig, start, 1000));

            RealtimeGuard guard;
            small.tilter.getNextAudioBlock (juce::AudioSourceChannelInfo (&outSmall, start, 1000));
            tiny.tilter.getNextAudioBlock (juce::AudioSourceChannelInfo (&outTiny, start, 1000));
            EXPECT_EQ (guard.allocations(), 0);
            EXPECT_EQ (guard.frees(), 0);
        }

        EXPECT_TRUE (sameSamples (outBig, outSmall));
        EXPECT_TRUE (sameSamples (outBig, outTiny));
        EXPECT_EQ (big.tilter.getWetMix(), small.tilter.getWetMix());
    }
}

TEST (Tilter, PrepareAndReleaseClearTheStatesButNotTheMix)
{
    TiltRig rig;
    rig.run (-1.0f, makeNoise (512, 0.5f), 512);
    ASSERT_NE (rig.tilter.getLeftFilter().s1, 0.0f);

    // Re-preparing at a new rate zeroes both filters and forwards the preparation to the source,
    // but keeps the mix at 1.
    rig.tilter.prepareToPlay (256, 44100.0);
    EXPECT_EQ (rig.tilter.getLeftFilter().s1, 0.0f);
    EXPECT_EQ (rig.tilter.getRightFilter().s2, 0.0f);
    EXPECT_EQ (rig.tilter.getWetMix(), 1.0f);
    EXPECT_EQ (rig.input.prepareCount, 2);

    // A tilt of 1 selects the highpass, which leaves s2 nonzero for the release check.
    rig.run (1.0f, makeNoise (512, 0.5f), 256);
    ASSERT_NE (rig.tilter.getLeftFilter().s2, 0.0f);
    rig.tilter.releaseResources();
    EXPECT_EQ (rig.tilter.getLeftFilter().s2, 0.0f);
    EXPECT_EQ (rig.input.releaseCount, 1);
}

TEST (Tilter, WithoutSourceOutputsSilence)
{
    Tilter tilter;
    tilter.prepareToPlay (64, 48000.0);
    tilter.setTilt (-1.0f);

    // The buffer starts full of noise, so all-zero magnitudes show Tilter cleared it rather than
    // leaving it untouched.
    juce::AudioBuffer<float> buffer = makeNoise (64, 1.0f);
    tilter.getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, 64));
    EXPECT_EQ (buffer.getMagnitude (0, 0, 64), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 64), 0.0f);
}
