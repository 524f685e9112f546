/*
 * Checks the Biquad section against its transfer function, evaluated directly from its normalised
 * coefficients. It then checks ParametricEQ, StereoSpread and Panner as audio sources fed from a
 * BufferSource and pulled through renderBlocks. magnitude evaluates the response on the unit
 * circle, and crossing finds band edges in it by bisection. The EQ tests compare measured sine
 * gains with that response and check when the sections are redesigned: a setter marks them dirty
 * only on a real change, and the next enabled block or prepareToPlay redesigns them.
 */
#include <gtest/gtest.h>

#include "Biquad.h"
#include "Panner.h"
#include "ParametricEQ.h"
#include "StereoSpread.h"
#include "TestSignals.h"

#include <complex>
#include <limits>

namespace
{
    const double pi = juce::MathConstants<double>::pi;

    // |H(e^jw)| from the section's normalised coefficients.
    double magnitude (const Biquad& b, double frequency, double sampleRate)
    {
        // z^-1 at angular frequency w = 2 pi f / fs; a0 is taken as normalised to 1, hence the
        // leading 1 in the denominator.
        const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * frequency / sampleRate);
        const std::complex<double> z2 = z1 * z1;
        return std::abs ((b.getB0() + b.getB1() * z1 + b.getB2() * z2) / (1.0 + b.getA1() * z1 + b.getA2() * z2));
    }

    double magnitudeDb (const Biquad& b, double frequency, double sampleRate)
    {
        return toDb (magnitude (b, frequency, sampleRate));
    }

    // The frequency between lo and hi where the response crosses `level` (linear), by bisection.
    double crossing (const Biquad& b, double sampleRate, double lo, double hi, double level)
    {
        // Remembers which side of the level lo starts on; each step moves whichever end keeps the
        // crossing between lo and hi.
        const bool loAbove = magnitude (b, lo, sampleRate) > level;

        for (int i = 0; i < 200; ++i)
        {
            // The geometric mean bisects in log frequency, and 200 halvings narrow the ratio hi /
            // lo far below double precision. lo must be above 0, or mid stays at 0.
            const double mid = std::sqrt (lo * hi);
            if ((magnitude (b, mid, sampleRate) > level) == loAbove)
                lo = mid;
            else
                hi = mid;
        }

        return std::sqrt (lo * hi);
    }

    const char* typeName (int type)
    {
        // Indexed by the type value, so this order must follow Biquad's type numbering, and the
        // type must be from 0 to 6.
        static const char* names[] = { "lowPass", "highPass", "bandPass", "notch", "peaking", "lowShelf", "highShelf" };
        return names[type];
    }
}

//==============================================================================
TEST (Biquad, CookbookGainsAtCentreDcAndNyquist)
{
    // Marks an expected null; it is compared as a linear magnitude under 1e-7, since the dB value
    // would be minus infinity.
    const double silent = -std::numeric_limits<double>::infinity();

    struct Case { int type; double gainDb, f0, bw, rate; double atCentre, atDc, atNyquist; };
    // NaN skips a check; the low and high pass gains at the corner depend on the bandwidth and are
    // tested separately. A shelf has half its gain in dB at f0: 6 dB gives 3 dB there.
    const Case cases[] = {
        { Biquad::peaking,    6.0, 1000.0, 1.5, 48000.0,   6.0,  0.0, 0.0 },
        { Biquad::peaking,   -9.0, 5000.0, 1.5, 44100.0,  -9.0,  0.0, 0.0 },
        { Biquad::peaking,   12.0, 3150.0, 5.0, 48000.0,  12.0,  0.0, 0.0 },
        { Biquad::peaking,    0.0, 5000.0, 1.0, 44100.0,   0.0,  0.0, 0.0 },
        { Biquad::lowShelf,   6.0, 1000.0, 1.0, 48000.0,   3.0,  6.0, 0.0 },
        { Biquad::lowShelf, -10.0,  200.0, 3.0, 44100.0,  -5.0, -10.0, 0.0 },
        { Biquad::highShelf,  6.0, 2000.0, 1.0, 48000.0,   3.0,  0.0, 6.0 },
        { Biquad::highShelf, -6.0, 8000.0, 0.2, 44100.0,  -3.0,  0.0, -6.0 },
        { Biquad::lowPass,    0.0, 1000.0, 1.0, 48000.0,  std::nan (""), 0.0, silent },
        { Biquad::highPass,   0.0, 1000.0, 1.0, 48000.0,  std::nan (""), silent, 0.0 },
        { Biquad::bandPass,   0.0, 1000.0, 1.0, 48000.0,   0.0, silent, silent },
        { Biquad::notch,      0.0, 1000.0, 1.0, 48000.0,  silent, 0.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (typeName (c.type));
        SCOPED_TRACE (c.f0);
        Biquad b;
        // The argument order is type, gain, frequency, rate, then bandwidth, which differs from
        // the field order of Case.
        b.set (c.type, c.gainDb, c.f0, c.rate, c.bw);

        auto check = [&] (double f, double expectedDb)
        {
            if (std::isnan (expectedDb))
                return;

            if (std::isinf (expectedDb))
            {
                EXPECT_LT (magnitude (b, f, c.rate), 1e-7) << f << " Hz";
            }
            else
            {
                EXPECT_NEAR (magnitudeDb (b, f, c.rate), expectedDb, 1e-9) << f << " Hz";
            }
        };

        check (c.f0, c.atCentre);
        check (0.0, c.atDc);
        // At Nyquist, z^-1 is -1.
        check (c.rate / 2.0, c.atNyquist);
    }
}

TEST (Biquad, LowPassAndHighPassPeakAtCentreFollowsTheBandwidth)
{
    // At the corner the cookbook low and high pass have the gain Q, with 1/Q = 2 sinh (ln2/2 * bw * w0 / sin w0).
    for (const double bw : { 0.5, 1.0, 2.0 })
    {
        const double rate = 48000.0, f0 = 2000.0;
        const double w0 = 2.0 * pi * f0 / rate;
        // Example: bw 1 at 2000 Hz and 48 kHz gives w0 = 0.262, a factor bw * w0 / sin w0 = 1.011
        // and q of about 1.40, roughly 2.9 dB at the corner.
        const double q = 1.0 / (2.0 * std::sinh (std::log (2.0) / 2.0 * bw * w0 / std::sin (w0)));

        for (const int type : { (int) Biquad::lowPass, (int) Biquad::highPass })
        {
            Biquad b;
            b.set (type, 0.0, f0, rate, bw);
            EXPECT_NEAR (magnitude (b, f0, rate), q, 1e-9) << typeName (type) << " bw " << bw;
        }
    }
}

TEST (Biquad, BandwidthInOctaves)
{
    struct Case { int type; double gainDb, f0, bw, rate; };
    const Case cases[] = {
        { Biquad::peaking,  12.0, 1000.0, 1.5, 48000.0 },
        { Biquad::peaking,  -9.0, 5000.0, 1.5, 44100.0 },
        { Biquad::peaking,  12.0, 3150.0, 5.0, 48000.0 },
        { Biquad::peaking,   6.0,  640.0, 1.5, 44100.0 },
        { Biquad::bandPass,  0.0, 1000.0, 1.0, 48000.0 },
        { Biquad::bandPass,  0.0,  250.0, 2.0, 96000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (typeName (c.type));
        SCOPED_TRACE (c.f0);
        Biquad b;
        b.set (c.type, c.gainDb, c.f0, c.rate, c.bw);

        // Edges: half the peak gain in dB for the peaking type, -3 dB for the band pass.
        const double level = c.type == Biquad::peaking ? std::pow (10.0, c.gainDb / 40.0) : std::sqrt (0.5);
        // The lower edge is searched from 1 Hz up to f0 and the upper edge from f0 to just below
        // Nyquist; the 1e-6 keeps the search off Nyquist itself.
        const double f1 = crossing (b, c.rate, 1.0, c.f0, level);
        const double f2 = crossing (b, c.rate, c.f0, c.rate / 2.0 - 1e-6, level);

        // Exact once the frequency warp of the bilinear transform is taken out...
        const double w0 = 2.0 * pi * c.f0 / c.rate;
        // tan (pi f / fs) undoes the bilinear warp, so the width in warped octaves must equal the
        // same factor bw * w0 / sin w0 that the design uses.
        const double warped = std::log2 (std::tan (pi * f2 / c.rate) / std::tan (pi * f1 / c.rate));
        EXPECT_NEAR (warped, c.bw * w0 / std::sin (w0), 1e-6);

        // ...and the nominal width in plain octaves well below Nyquist.
        if (c.f0 <= 1000.0)
        {
            // Up to 1000 Hz the warp is small enough for the plain octave width to land within
            // 0.002.
            EXPECT_NEAR (std::log2 (f2 / f1), c.bw, 0.002);
        }
    }
}

TEST (Biquad, SetKeepsTheStateAndResetClearsIt)
{
    Biquad b;
    b.set (Biquad::peaking, 6.0, 1000.0, 48000.0, 1.0);

    // Alternating input leaves nonzero history in every state variable before the redesign.
    for (int i = 0; i < 10; ++i)
        b.process (i % 2 == 0 ? 1.0 : -0.5);

    const double x1 = b.getX1(), y1 = b.getY1(), y2 = b.getY2();
    // Only the coefficients change; the test requires the x1, y1 and y2 history to carry over
    // unchanged.
    b.set (Biquad::lowShelf, -3.0, 300.0, 48000.0, 1.0);
    EXPECT_EQ (b.getX1(), x1);
    EXPECT_EQ (b.getY1(), y1);
    EXPECT_EQ (b.getY2(), y2);

    b.reset();
    EXPECT_EQ (b.getX1(), 0.0);
    EXPECT_EQ (b.getX2(), 0.0);
    EXPECT_EQ (b.getY1(), 0.0);
    EXPECT_EQ (b.getY2(), 0.0);
}

TEST (Biquad, UndefinedDesignsPassTheSignalThrough)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();

    struct Case { double frequency, rate, gainDb; };
    // A frequency of 0, one at Nyquist (24000 of 48000), a rate of 0, a NaN frequency and a NaN
    // gain must each leave process returning its input exactly.
    const Case cases[] = { { 0.0, 48000.0, 6.0 }, { 24000.0, 48000.0, 6.0 }, { 1000.0, 0.0, 6.0 }, { nan, 48000.0, 6.0 }, { 1000.0, 48000.0, nan } };

    for (const auto& c : cases)
    {
        Biquad b;
        b.set (Biquad::peaking, c.gainDb, c.frequency, c.rate, 1.0);

        for (const double x : { 0.5, -0.25, 1.0 })
            EXPECT_EQ (b.process (x), x) << c.frequency << " Hz at " << c.rate;
    }
}

//==============================================================================
namespace
{
    struct EqRig
    {
        // The source is wired here, but prepareToPlay is left to each test, so that settings can
        // be made first.
        explicit EqRig (double rate, int blockSize = 480) : sampleRate (rate), block (blockSize)
        {
            eq.setSource (&input);
        }

        // Replaces the input's content and renders exactly its length in blocks of block samples.
        juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& signal)
        {
            input.setContent (signal);
            return renderBlocks (eq, signal.getNumSamples(), block);
        }

        double sampleRate;
        int block;
        BufferSource input;
        ParametricEQ eq;
    };
}

TEST (ParametricEQ, MeasuredSineGainMatchesTheSectionResponse)
{
    struct Case { double rate; float f0, gainDb, bw, multiplier; };
    const Case cases[] = {
        { 48000.0, 3150.0f, 12.0f, 5.0f, 1.0f },     // presence at full
        { 48000.0, 3150.0f, 12.0f, 5.0f, 1.4983f },  // ...at the highest pitch
        { 44100.0, 5000.0f, -9.0f, 1.5f, 1.0f },     // echo soft cut
        { 44100.0, 640.0f,  -6.0f, 1.5f, 0.7f },     // echo bright cut, low pitch
        { 44100.0, 1800.0f,  6.0f, 1.5f, 1.0f },     // echo bright boost
    };

    const double frequencies[] = { 50.0, 200.0, 640.0, 1000.0, 1800.0, 3150.0, 5000.0, 9000.0, 15000.0, 20000.0 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.f0);
        SCOPED_TRACE (c.multiplier);

        // One second of samples passes before measuring, so the filter's transient has died away.
        const int settle = (int) c.rate;
        const int window = (int) (c.rate / 10.0); // whole periods of every multiple of 10 Hz

        for (const double f : frequencies)
        {
            // A fresh rig per frequency, so no filter history carries from one sine to the next.
            EqRig rig (c.rate);
            rig.eq.setFrequency (c.f0);
            rig.eq.setFrequencyMultiplier (c.multiplier);
            rig.eq.setGain (c.gainDb);
            rig.eq.setBandwidth (c.bw);
            rig.eq.setEnabled (true);
            rig.eq.prepareToPlay (480, c.rate);

            const auto out = rig.run (makeSine (f, c.rate, settle + window, 0.5f));
            // Dividing by the input amplitude of 0.5 turns the measured amplitude into the gain,
            // which must be within 0.01 dB of the section's analytic response.
            const double measured = toDb (sineAmplitude (out.getReadPointer (0), settle, window, f, c.rate) / 0.5);
            const double measuredRight = toDb (sineAmplitude (out.getReadPointer (1), settle, window, f, c.rate) / 0.5);
            // The analytic value uses the left section only; measuredRight checks that the right
            // section gives the same response.
            const double analytic = magnitudeDb (rig.eq.getLeft(), f, c.rate);

            EXPECT_NEAR (measured, analytic, 0.01) << f << " Hz";
            EXPECT_NEAR (measuredRight, analytic, 0.01) << f << " Hz";
        }

        // The sections are designed at frequency x multiplier.
        Biquad expected;
        // Example: 3150 Hz at multiplier 1.4983 designs the peak at about 4720 Hz.
        expected.set (Biquad::peaking, c.gainDb, c.f0 * c.multiplier, c.rate, c.bw);
        ParametricEQ eq;
        eq.setFrequency (c.f0);
        eq.setFrequencyMultiplier (c.multiplier);
        eq.setGain (c.gainDb);
        eq.setBandwidth (c.bw);
        eq.prepareToPlay (480, c.rate);
        // Exact equality requires the EQ to reach the same coefficients by the same arithmetic as
        // a direct set.
        EXPECT_EQ (eq.getLeft().getB0(), expected.getB0());
        EXPECT_EQ (eq.getRight().getA1(), expected.getA1());
        EXPECT_NEAR (magnitudeDb (eq.getLeft(), c.f0 * c.multiplier, c.rate), c.gainDb, 1e-6);
    }
}

TEST (ParametricEQ, ZeroDbAtConstructionPassesTheInput)
{
    EqRig rig (44100.0, 100);
    rig.eq.setGain (0.0f);
    rig.eq.setEnabled (true);
    rig.eq.prepareToPlay (100, 44100.0);

    const auto noise = makeNoise (10000, 0.9f);
    const auto out = rig.run (noise);

    // Exact equality, not a tolerance: with the construction defaults and 0 dB, every sample must
    // come out unchanged.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), noise.getSample (ch, i)) << ch << ", " << i;
}

TEST (ParametricEQ, RecomputesOnlyAfterAChange)
{
    EqRig rig (48000.0, 64);
    rig.eq.setEnabled (true);
    rig.eq.prepareToPlay (64, 48000.0);
    // prepareToPlay leaves the sections designed and clean.
    EXPECT_FALSE (rig.eq.isDirty());

    const double b0 = rig.eq.getLeft().getB0();

    // Values already stored: nothing to recompute.
    rig.eq.setGain (-12.0f);
    rig.eq.setFrequency (5000.0f);
    rig.eq.setFrequencyMultiplier (1.0f);
    rig.eq.setBandwidth (1.0f);
    EXPECT_FALSE (rig.eq.isDirty());

    using Setter = void (ParametricEQ::*) (float);
    const Setter setters[] = { &ParametricEQ::setGain, &ParametricEQ::setFrequency,
                               &ParametricEQ::setFrequencyMultiplier, &ParametricEQ::setBandwidth };
    const float values[] = { 3.0f, 2000.0f, 1.2f, 2.0f };

    for (int s = 0; s < 4; ++s)
    {
        SCOPED_TRACE (s);
        (rig.eq.*setters[s]) (values[s]);
        EXPECT_TRUE (rig.eq.isDirty());
        rig.run (makeNoise (64, 0.1f));
        EXPECT_FALSE (rig.eq.isDirty());
        EXPECT_NE (rig.eq.getLeft().getB0(), b0);

        // The same value again: still clean.
        (rig.eq.*setters[s]) (values[s]);
        EXPECT_FALSE (rig.eq.isDirty());
    }

    // NaN on either side counts as a change.
    rig.eq.setGain (std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE (rig.eq.isDirty());
    rig.run (makeNoise (64, 0.1f));
    // NaN compares unequal to everything, itself included, so setting it again still counts as a
    // change.
    rig.eq.setGain (std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE (rig.eq.isDirty());
    rig.eq.setGain (3.0f);
    rig.run (makeNoise (64, 0.1f));
    EXPECT_FALSE (rig.eq.isDirty());

    // The sections end up exactly where a fresh design puts them.
    Biquad expected;
    // The values left by the loop are gain 3, frequency 2000, multiplier 1.2 and bandwidth 2, so
    // the design is at 2400 Hz.
    expected.set (Biquad::peaking, 3.0, 2000.0f * 1.2f, 48000.0, 2.0);
    EXPECT_EQ (rig.eq.getLeft().getB0(), expected.getB0());
    EXPECT_EQ (rig.eq.getRight().getA2(), expected.getA2());
}

TEST (ParametricEQ, DisabledPassesBitForBitAndKeepsItsState)
{
    EqRig rig (48000.0, 128);
    rig.eq.setGain (9.0f);
    rig.eq.setEnabled (true);
    rig.eq.prepareToPlay (128, 48000.0);
    rig.run (makeNoise (1000, 0.5f, 7));

    // A snapshot of the history, to show that disabled blocks do not run the sections.
    const double y1 = rig.eq.getLeft().getY1(), x1 = rig.eq.getRight().getX1();

    rig.eq.setEnabled (false);
    rig.eq.setGain (-4.0f); // waits for the next enabled block
    const auto noise = makeNoise (2000, 0.7f, 8);
    const auto out = rig.run (noise);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), noise.getSample (ch, i));

    // The history is untouched by the disabled blocks, and the pending gain change is still
    // pending.
    EXPECT_EQ (rig.eq.getLeft().getY1(), y1);
    EXPECT_EQ (rig.eq.getRight().getX1(), x1);
    EXPECT_TRUE (rig.eq.isDirty());

    rig.eq.setEnabled (true);
    rig.run (makeNoise (128, 0.1f));
    EXPECT_FALSE (rig.eq.isDirty());
    // 5000 Hz is the centre frequency the EQ holds from construction, so the peak there is the new
    // -4 dB.
    EXPECT_NEAR (magnitudeDb (rig.eq.getLeft(), 5000.0, 48000.0), -4.0, 1e-6);
}

TEST (ParametricEQ, PrepareRedesignsForTheNewRateAndKeepsTheState)
{
    BufferSource input;
    ParametricEQ eq;
    eq.setSource (&input);
    eq.setEnabled (true);
    eq.prepareToPlay (64, 44100.0);
    // prepareToPlay is forwarded to the source once.
    EXPECT_EQ (input.prepareCount, 1);

    input.setContent (makeNoise (300, 0.5f));
    renderBlocks (eq, 300, 64);
    const double y1 = eq.getLeft().getY1();
    ASSERT_NE (y1, 0.0);

    eq.setGain (6.0f);
    // The gain change and the new rate are designed in prepareToPlay itself, so the flag is clear
    // before any block, while the history stays.
    eq.prepareToPlay (64, 96000.0);
    EXPECT_FALSE (eq.isDirty());
    EXPECT_EQ (eq.getLeft().getY1(), y1);
    EXPECT_NEAR (magnitudeDb (eq.getLeft(), 5000.0, 96000.0), 6.0, 1e-6);

    eq.releaseResources();
    EXPECT_EQ (input.releaseCount, 1);
}

TEST (ParametricEQ, WithoutSourceFiltersSilence)
{
    ParametricEQ eq;
    eq.setEnabled (true);
    eq.prepareToPlay (64, 48000.0);

    juce::AudioBuffer<float> buffer = makeNoise (64, 1.0f);
    juce::AudioSourceChannelInfo info (&buffer, 0, 64);
    // With no source, the output is silence in place of the noise already in the buffer.
    eq.getNextAudioBlock (info);
    EXPECT_EQ (buffer.getMagnitude (0, 0, 64), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 64), 0.0f);
}

//==============================================================================
TEST (StereoSpread, WidthTable)
{
    struct Case { float width; float left, right; };
    // With input left 1 and right 0, the outputs are (1 + w) / 2 and (1 - w) / 2: width 0.4 gives
    // 0.7 and 0.3. The width is clamped to the range 0 to 1.
    const Case cases[] = {
        { 0.0f,  0.5f,  0.5f },
        { 0.5f,  0.75f, 0.25f },
        { 0.4f,  0.7f,  0.3f },   // spread 0.1 at a clapper
        { 1.0f,  1.0f,  0.0f },
        { -3.0f, 0.5f,  0.5f },   // clamped to 0
        { 7.0f,  1.0f,  0.0f },   // clamped to 1
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        // Channel 0 is all ones and channel 1 all zeros, so each output channel reads one mix
        // weight directly.
        BufferSource input (makeSignal (8, [] (int ch, int) { return ch == 0 ? 1.0f : 0.0f; }));
        StereoSpread spread;
        spread.setSource (&input);
        spread.setWidth (c.width);

        // Blocks of 3 do not divide 8, so the last block of 2 is covered as well.
        const auto out = renderBlocks (spread, 8, 3);

        for (int i = 0; i < 8; ++i)
        {
            EXPECT_FLOAT_EQ (out.getSample (0, i), c.left);
            EXPECT_FLOAT_EQ (out.getSample (1, i), c.right);
        }
    }
}

TEST (StereoSpread, FullWidthIsBitForBitAndMonoSumIsExact)
{
    const auto noise = makeNoise (1000, 1.0f, 99);

    BufferSource input (noise);
    StereoSpread spread;
    spread.setSource (&input);
    // Default width passes the signal bit for bit.
    auto out = renderBlocks (spread, 1000, 100);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (out.getSample (ch, i), noise.getSample (ch, i));

    input.rewind();
    spread.setWidth (0.0f);
    out = renderBlocks (spread, 1000, 100);

    for (int i = 0; i < 1000; ++i)
    {
        // Width 0 gives identical channels, each the mean of the two inputs.
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i));
        ASSERT_FLOAT_EQ (out.getSample (0, i), 0.5f * (noise.getSample (0, i) + noise.getSample (1, i)));
    }

    StereoSpread lonely;
    lonely.setWidth (0.3f);
    juce::AudioBuffer<float> buffer = makeNoise (10, 1.0f);
    juce::AudioSourceChannelInfo info (&buffer, 0, 10);
    // With no source, the output is silence regardless of the buffer's content.
    lonely.getNextAudioBlock (info);
    EXPECT_EQ (buffer.getMagnitude (0, 0, 10), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 10), 0.0f);
}

TEST (Panner, PanLawTable)
{
    auto law = [] (double x) { return std::pow (std::sin (x * pi / 2.0), 1.5); };

    struct Case { float pan; double left, right; };
    // The centre gain is sin (pi / 4)^1.5 = 0.7071^1.5, about 0.5946 or -4.5 dB on each side.
    // Out-of-range pans clamp, and NaN goes hard left.
    const Case cases[] = {
        { 0.5f,  0.5946, 0.5946 },
        { 0.0f,  1.0,    0.0 },
        { 1.0f,  0.0,    1.0 },
        { 0.25f, law (0.75), law (0.25) },
        { 0.9f,  law (0.1),  law (0.9) },
        { -0.5f, 1.0,    0.0 },      // clamped
        { 1.5f,  0.0,    1.0 },      // clamped
        { std::numeric_limits<float>::quiet_NaN(), 1.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pan);
        const auto noise = makeNoise (300, 1.0f);
        BufferSource input (noise);
        Panner panner;
        panner.setSource (&input);
        panner.setPan (c.pan);

        EXPECT_NEAR (panner.getGainLeft(), c.left, 1e-4);
        EXPECT_NEAR (panner.getGainRight(), c.right, 1e-4);

        const auto out = renderBlocks (panner, 300, 64);

        for (int i = 0; i < 300; ++i)
        {
            // Each channel is scaled exactly by the gain the panner reports, with no smoothing
            // within or across blocks.
            ASSERT_EQ (out.getSample (0, i), noise.getSample (0, i) * panner.getGainLeft());
            ASSERT_EQ (out.getSample (1, i), noise.getSample (1, i) * panner.getGainRight());
        }
    }

    // One panner moved from place to place, and back, follows every move.
    Panner moved;

    // Two rounds over the same table show that the gains depend only on the latest pan and not on
    // earlier ones.
    for (int round = 0; round < 2; ++round)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.pan);
            moved.setPan (c.pan);
            EXPECT_NEAR (moved.getGainLeft(), c.left, 1e-4);
            EXPECT_NEAR (moved.getGainRight(), c.right, 1e-4);
        }
    }

    // The edges are exact: one side untouched, the other silent.
    Panner hardLeft;
    hardLeft.setPan (0.0f);
    // Exact comparisons: hard left leaves the left channel untouched and mutes the right.
    EXPECT_EQ (hardLeft.getGainLeft(), 1.0f);
    EXPECT_EQ (hardLeft.getGainRight(), 0.0f);
}

TEST (Panner, ForwardsPrepareAndRelease)
{
    BufferSource input;
    Panner panner;
    panner.setSource (&input);
    panner.prepareToPlay (256, 48000.0);
    panner.releaseResources();
    EXPECT_EQ (input.prepareCount, 1);
    EXPECT_EQ (input.releaseCount, 1);

    StereoSpread spread;
    spread.setSource (&input);
    spread.prepareToPlay (256, 48000.0);
    spread.releaseResources();
    // The counts accumulate on the shared input, so after the panner and then the spread each
    // count is 2.
    EXPECT_EQ (input.prepareCount, 2);
    EXPECT_EQ (input.releaseCount, 2);
}
