#include <gtest/gtest.h>

#include "SimpleComp.h"

#include <cmath>
#include <limits>

using chunkware_simple::AttRelEnvelope;
using chunkware_simple::EnvelopeDetector;
using chunkware_simple::SimpleComp;

namespace
{
    double dbToGain (double dB) { return std::pow (10.0, dB / 20.0); }
    double gainToDb (double g)  { return 20.0 * std::log10 (g); }

    // Feeds a constant frame n times; returns the gain of the last frame (left channel).
    double feed (SimpleComp& comp, double level, int n)
    {
        double gain = 1.0;

        for (int i = 0; i < n; ++i)
        {
            double l = level, r = level;
            comp.process (l, r);
            gain = l / level;
        }

        return gain;
    }

    // As the voice pool sets it up, at 48 kHz.
    void setUpLikeThePool (SimpleComp& comp, double threshold, double ratio)
    {
        comp.setAttack (10.0);
        comp.setRelease (40.0);
        comp.setSampleRate (48000.0);
        comp.resetEnvelope();
        comp.setThreshold (threshold);
        comp.setRatio (ratio);
    }
}

TEST (SimpleComp, CoefficientsFromTimeConstants)
{
    struct Case { double ms, rate, coefficient; };
    const Case cases[] = {
        { 10.0, 44100.0, 0.997735 },
        { 100.0, 44100.0, 0.999773 },
        { 40.0, 48000.0, 0.999479 },
        { 0.0, 48000.0, 0.0 },      // no smoothing
    };

    for (const auto& c : cases)
    {
        EnvelopeDetector d (c.ms, c.rate);
        EXPECT_NEAR (d.getCoefficient(), c.coefficient, 1e-6) << c.ms << " ms at " << c.rate;
        EXPECT_EQ (d.getCoefficient(), std::exp (-1000.0 / (c.ms * c.rate)));
    }

    // The defaults of the compressor, then a change of rate reaches both detectors.
    SimpleComp comp;
    EXPECT_EQ (comp.getAttack(), 10.0);
    EXPECT_EQ (comp.getRelease(), 100.0);
    EXPECT_EQ (comp.getSampleRate(), 44100.0);
    EXPECT_EQ (comp.getThreshold(), 0.0);
    EXPECT_EQ (comp.getRatio(), 1.0);
    EXPECT_EQ (comp.getEnvelope(), 1e-25);

    comp.setRelease (40.0);
    comp.setSampleRate (48000.0);
    EXPECT_EQ (comp.getSampleRate(), 48000.0);
    EXPECT_EQ (comp.getRelease(), 40.0);

    EnvelopeDetector d (40.0, 44100.0);
    d.setSampleRate (48000.0);
    EXPECT_NEAR (d.getCoefficient(), 0.999479, 1e-6);
    d.setTimeConstant (10.0);
    EXPECT_NEAR (d.getCoefficient(), std::exp (-1000.0 / 480000.0), 1e-15);
}

TEST (SimpleComp, RatioOneNeverChangesTheSignal)
{
    SimpleComp comp;
    setUpLikeThePool (comp, -40.0, 1.0);

    for (const double x : { 0.0, 1e-6, 0.01, 0.5, 1.0, 8.0, -3.0, 1000.0 })
    {
        double l = x, r = -0.5 * x;
        comp.process (l, r);
        EXPECT_EQ (l, x);
        EXPECT_EQ (r, -0.5 * x);
    }
}

TEST (SimpleComp, BelowThresholdAndSilenceLeaveTheEnvelopeAtRest)
{
    SimpleComp comp;
    setUpLikeThePool (comp, -18.915, 0.139072);

    for (const double x : { 0.0, 1e-30, 1e-3, 0.1, dbToGain (-19.0) })
    {
        double l = x, r = -x;
        comp.process (l, r);
        EXPECT_EQ (l, x);
        EXPECT_EQ (r, -x);
        EXPECT_EQ (comp.getEnvelope(), 1e-25);
    }
}

TEST (SimpleComp, StaticCurve)
{
    // Steady-state gain for a constant input: over * (ratio - 1) dB above the threshold, 0 below.
    struct Case { double threshold, ratio, inputDb, expectedGainDb; };
    const Case cases[] = {
        { -20.0, 0.25,       0.0,  -15.0 },
        { -20.0, 0.25,     -10.0,   -7.5 },
        { -20.0, 0.25,     -30.0,    0.0 },
        { -18.915, 0.139072,  0.0, -18.915 * (1.0 - 0.139072) },
        { -36.0, 0.063291,  -6.0, -30.0 * (1.0 - 0.063291) },
        { -36.0, 0.063291, -40.0,    0.0 },
        { -10.5, 1.0 / 2.95, -4.5, -6.0 * (1.0 - 1.0 / 2.95) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.inputDb);
        SimpleComp comp;
        setUpLikeThePool (comp, c.threshold, c.ratio);
        const double gain = feed (comp, dbToGain (c.inputDb), 48000 * 2);
        EXPECT_NEAR (gainToDb (gain), c.expectedGainDb, 1e-6);
    }
}

TEST (SimpleComp, AttackAndReleaseTimeConstants)
{
    const double rate = 48000.0;
    SimpleComp comp;
    setUpLikeThePool (comp, -20.0, 0.25);

    // Attack: one time constant (10 ms) after a step 20 dB over, the envelope is at 1 - 1/e of it.
    const int attackSamples = 480;
    const double attackCoefficient = std::exp (-1000.0 / (10.0 * rate));
    double gain = feed (comp, 1.0, attackSamples);
    double envelope = 20.0 * (1.0 - std::pow (attackCoefficient, attackSamples));
    EXPECT_NEAR (gainToDb (gain), -0.75 * envelope, 1e-6);
    EXPECT_NEAR (envelope, 20.0 * (1.0 - std::exp (-1.0)), 1e-2);

    // Settle, then drop below the threshold: the release constant (40 ms), not the attack one.
    feed (comp, 1.0, 48000);
    EXPECT_NEAR (comp.getEnvelope(), 20.0, 1e-9);

    const int releaseSamples = 1920;
    const double releaseCoefficient = std::exp (-1000.0 / (40.0 * rate));
    gain = feed (comp, 0.01, releaseSamples); // -40 dB
    envelope = 20.0 * std::pow (releaseCoefficient, releaseSamples);
    EXPECT_NEAR (gainToDb (gain), -0.75 * envelope, 1e-6);
    EXPECT_NEAR (envelope, 20.0 * std::exp (-1.0), 1e-2);

    // A change of time constant keeps the envelope.
    const double before = comp.getEnvelope();
    comp.setRelease (100.0);
    comp.setSampleRate (44100.0);
    EXPECT_EQ (comp.getEnvelope(), before);
}

TEST (SimpleComp, StereoLinkedOnTheLouderChannel)
{
    struct Case { double left, right, key; };
    const Case cases[] = {
        { 0.9, 0.1, 0.9 },
        { 0.1, -0.9, 0.9 },
        { -0.5, 0.5, 0.5 },
        { 0.0, 0.7, 0.7 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.left);
        SimpleComp linked, reference;
        setUpLikeThePool (linked, -30.0, 0.1);
        setUpLikeThePool (reference, -30.0, 0.1);

        double l = 0, r = 0;
        for (int i = 0; i < 500; ++i)
        {
            l = c.left;
            r = c.right;
            linked.process (l, r);
        }

        const double referenceGain = feed (reference, c.key, 500);
        ASSERT_LT (referenceGain, 0.5);

        if (c.left != 0.0)
        {
            EXPECT_DOUBLE_EQ (l / c.left, referenceGain);
        }

        EXPECT_DOUBLE_EQ (r / c.right, referenceGain);
    }

    // An external key sets the gain whatever the signal.
    SimpleComp keyed, reference;
    setUpLikeThePool (keyed, -30.0, 0.1);
    setUpLikeThePool (reference, -30.0, 0.1);
    double l = 0.001, r = 0.002;
    for (int i = 0; i < 500; ++i)
    {
        l = 0.001;
        r = 0.002;
        keyed.processWithKey (l, r, -0.8);
    }
    EXPECT_DOUBLE_EQ (l / 0.001, feed (reference, 0.8, 500));
}

TEST (SimpleComp, ResetEnvelopeStartsFromRest)
{
    SimpleComp comp;
    setUpLikeThePool (comp, -20.0, 0.25);
    feed (comp, 1.0, 10000);
    ASSERT_GT (comp.getEnvelope(), 19.0);

    comp.resetEnvelope();
    EXPECT_EQ (comp.getEnvelope(), 1e-25);

    double l = 0.05, r = 0.05; // below the threshold
    comp.process (l, r);
    EXPECT_EQ (l, 0.05);
}

TEST (SimpleComp, NaNKeyDoesNotPoisonTheEnvelope)
{
    SimpleComp comp;
    setUpLikeThePool (comp, -20.0, 0.25);
    feed (comp, 1.0, 2000);
    const double before = comp.getEnvelope();

    double l = std::numeric_limits<double>::quiet_NaN(), r = 0.0;
    comp.processWithKey (l, r, l);
    EXPECT_TRUE (std::isfinite (comp.getEnvelope()));
    EXPECT_LT (comp.getEnvelope(), before); // counted as below the threshold: releasing

    EXPECT_TRUE (std::isfinite (feed (comp, 1.0, 10)));
}

TEST (SimpleComp, ReleaseComesBackToRestAndTheGainsStayAsTheyWere)
{
    // After gain reduction, input below the threshold must bring the envelope
    // back to exactly its resting value (where the pool can skip silence), and
    // on the way every gain must be what the plain recursion gives: a burst,
    // a quiet stretch, silence, then another burst from rest.
    struct Case { double release, rate, threshold, ratio, burst; };
    const Case cases[] = {
        { 40.0, 48000.0, -18.915, 0.139072, 1.0 },
        { 40.0, 44100.0, -36.0, 0.063291, 8.0 },
        { 40.0, 192000.0, -23.25, 0.1086, 0.3 },
        { 100.0, 22050.0, -10.5, 1.0 / 2.95, 0.5 },
        { 1000.0, 96000.0, -30.0, 0.5, 2.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.release);
        SCOPED_TRACE (c.rate);
        SimpleComp comp;
        setUpLikeThePool (comp, c.threshold, c.ratio);
        comp.setRelease (c.release);
        comp.setSampleRate (c.rate);

        // The recursion as written out, without any notion of rest.
        const double attack = std::exp (-1000.0 / (10.0 * c.rate));
        const double release = std::exp (-1000.0 / (c.release * c.rate));
        double envelope = 1e-25;

        auto frame = [&] (double x)
        {
            const double over = std::max (0.0, std::log (1e-25 + std::abs (x)) * 8.685889638065037 - c.threshold) + 1e-25;
            envelope = over + (over > envelope ? attack : release) * (envelope - over);
            const double expected = x * std::exp (0.11512925464970228 * (envelope - 1e-25) * (c.ratio - 1.0));

            double l = x, r = -x;
            comp.process (l, r);
            return l == expected && r == -expected;
        };

        const auto seconds = [&c] (double s) { return (int) (s * c.rate); };
        int mismatches = 0;

        for (int i = 0; i < seconds (0.2); ++i)
            mismatches += frame (c.burst * std::sin (i * 0.05)) ? 0 : 1;

        ASSERT_GT (comp.getEnvelope(), 1.0);

        for (int i = 0; i < seconds (0.1); ++i)
            mismatches += frame (1.0e-4 * std::sin (i * 0.05)) ? 0 : 1;

        // Silence for long enough to fall from any overshoot to its floor.
        for (int i = 0; i < seconds (110.0 * c.release / 1000.0); ++i)
            mismatches += frame (0.0) ? 0 : 1;

        EXPECT_EQ (comp.getEnvelope(), SimpleComp::floorValue);

        for (int i = 0; i < seconds (0.05); ++i)
            mismatches += frame (c.burst * std::sin (i * 0.05)) ? 0 : 1;

        EXPECT_EQ (mismatches, 0);
    }
}
