#include <gtest/gtest.h>

#include "Sequencer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Position = juce::AudioPlayHead::CurrentPositionInfo;

struct Clap
{
    int velocity;
    long long sample;   // absolute, from the start of the render
    int step;           // the sequencer's current step when it fired
    int block;
    int offset;
};

struct Change
{
    int step;
    int block;
};

/** Records every report with the absolute sample at which it falls. */
class Recorder : public Sequencer::Listener
{
public:
    explicit Recorder (Sequencer& s) : sequencer (s)   { sequencer.addListener (this); }
    ~Recorder() override                               { sequencer.removeListener (this); }

    void sequencerStepTriggered (Sequencer* s, int velocity, int sampleOffset) override
    {
        EXPECT_EQ (s, &sequencer);
        EXPECT_GE (sampleOffset, 0);
        EXPECT_LT (sampleOffset, blockLength);
        claps.push_back ({ velocity, blockStart + sampleOffset, s->getCurrentStep(), block, sampleOffset });
    }

    void sequencerChanged (Sequencer* s) override
    {
        EXPECT_EQ (s, &sequencer);
        changes.push_back ({ s->getCurrentStep(), block });
        changeThread = std::this_thread::get_id();
    }

    int changesInBlock (int b) const
    {
        int n = 0;

        for (auto& c : changes)
            n += c.block == b ? 1 : 0;

        return n;
    }

    Sequencer& sequencer;
    long long blockStart = 0;
    int blockLength = 0;
    int block = 0;
    std::vector<Clap> claps;
    std::vector<Change> changes;
    std::thread::id changeThread;
};

/** A host transport: a steady tempo from a start position, with an optional loop. */
struct Transport
{
    double bpm = 120.0;
    double sampleRate = 44100.0;
    int numerator = 4;
    int denominator = 4;
    double startPpq = 0.0;
    bool looping = false;
    double loopStart = 0.0;
    double loopEnd = 0.0;

    double barLength() const     { return 4.0 * numerator / denominator; }
    double samplesPerBeat() const { return 60.0 * sampleRate / bpm; }

    Position at (long long sample) const
    {
        Position p;
        p.bpm = bpm;
        p.timeSigNumerator = numerator;
        p.timeSigDenominator = denominator;
        p.isPlaying = true;
        p.timeInSamples = sample;

        // (sample × bpm) / (60 × rate): for 512-sample blocks at 120 bpm this
        // is exactly 512 × b / 22050.
        double ppq = startPpq + (double) sample * bpm / (60.0 * sampleRate);

        if (looping && startPpq < loopEnd && ppq >= loopEnd)
            ppq = loopStart + std::fmod (ppq - loopEnd, loopEnd - loopStart);

        p.ppqPosition = ppq;
        p.ppqPositionOfLastBarStart = std::floor (ppq / barLength()) * barLength();
        p.isLooping = looping;
        p.ppqLoopStart = loopStart;
        p.ppqLoopEnd = loopEnd;
        return p;
    }
};

// A boundary sounds at the truncated sample of its exact time: up to one sample early.
constexpr double oneSample = 1.0 + 1.0e-6;

Transport make (double bpm, double rate, double start, int numerator = 4, int denominator = 4)
{
    Transport t;
    t.bpm = bpm;
    t.sampleRate = rate;
    t.startPpq = start;
    t.numerator = numerator;
    t.denominator = denominator;
    return t;
}

Transport loop (Transport t, double from, double to)
{
    t.looping = true;
    t.loopStart = from;
    t.loopEnd = to;
    return t;
}

using BlockLengths = std::function<int (int block)>;

BlockLengths fixedBlocks (int n)
{
    return [n] (int) { return n; };
}

BlockLengths randomBlocks (unsigned seed, int maxLength)
{
    auto rng = std::make_shared<std::mt19937> (seed);
    return [rng, maxLength] (int) { return std::uniform_int_distribution<int> (1, maxLength) (*rng); };
}

void render (Sequencer& sequencer, Recorder& recorder, const Transport& transport,
             long long totalSamples, const BlockLengths& lengths, long long firstSample = 0)
{
    long long done = firstSample;
    int block = recorder.block;

    while (done < firstSample + totalSamples)
    {
        const int n = (int) std::min<long long> (lengths (block), firstSample + totalSamples - done);
        recorder.blockStart = done;
        recorder.blockLength = n;
        recorder.block = block;
        sequencer.process (n, transport.at (done));
        done += n;
        ++block;
    }

    recorder.block = block;
}

void setPattern (Sequencer& sequencer, const std::array<int, 16>& levels, int pattern = 0)
{
    for (int i = 0; i < 16; ++i)
        sequencer.setStep (pattern, i, levels[(size_t) i]);
}

// Every step sounds, each with a level that tells neighbours apart.
constexpr std::array<int, 16> everyStep { 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 3 };

std::vector<Clap> renderClaps (const Transport& transport, float slide, const std::array<int, 16>& levels,
                               long long totalSamples, const BlockLengths& lengths)
{
    Sequencer sequencer;
    sequencer.setSampleRate (transport.sampleRate);
    sequencer.setSlide (slide);
    setPattern (sequencer, levels);
    Recorder recorder (sequencer);
    render (sequencer, recorder, transport, totalSamples, lengths);
    return recorder.claps;
}

::testing::AssertionResult sameClaps (const std::vector<Clap>& expected, const std::vector<Clap>& actual)
{
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << expected.size() << " claps expected, " << actual.size() << " reported";

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        const auto& a = actual[i];

        if (e.velocity != a.velocity || e.step != a.step || std::llabs (e.sample - a.sample) > 1)
            return ::testing::AssertionFailure()
                   << "clap " << i << ": expected step " << e.step << " velocity " << e.velocity << " at " << e.sample
                   << ", got step " << a.step << " velocity " << a.velocity << " at " << a.sample;
    }

    return ::testing::AssertionSuccess();
}

/** With every step set and no jump in the music, the steps follow one another. */
::testing::AssertionResult stepsFollowOneAnother (const std::vector<Clap>& claps, int stepsPerBar)
{
    for (size_t i = 1; i < claps.size(); ++i)
    {
        const int expected = ((claps[i - 1].step + 1) % stepsPerBar) % 16;

        if (claps[i].step != expected && ! (claps[i - 1].step == (stepsPerBar - 1) % 16 && claps[i].step == 0))
            return ::testing::AssertionFailure() << "step " << claps[i].step << " follows step " << claps[i - 1].step
                                                 << " at sample " << claps[i].sample;
    }

    return ::testing::AssertionSuccess();
}

/**
    The grid rules of the scan as they stood before long blocks reported every
    boundary: at most one step per block, found by truncating the block's start
    and end. For blocks shorter than a step the sequencer must give exactly
    these reports wherever these rules are sound (no slid grid before ppq 0 or
    across a count-in, no positive slide over a loop wrap, no repeated host
    position beyond the first).
*/
struct OneBoundaryScan
{
    std::array<int, 16> levels = Sequencer::defaultPattern;
    double sampleRate = 44100.0;
    float slide = 0.0f;

    bool hostPlaying = false;
    int lastStep = -1;
    double lastPpq = -100.0;
    int currentStep = 0;
    std::vector<Clap> claps;
    std::vector<int> changes;

    void process (int n, const Position& p, long long blockStart, int block)
    {
        if (p.isPlaying != hostPlaying)
        {
            hostPlaying = p.isPlaying;
            changes.push_back (currentStep);
        }

        const double beatsPerSample = p.bpm / (60.0 * sampleRate);
        const double blockBeats = beatsPerSample * n;

        if (! hostPlaying)
            return;

        const double shift = slide / 8.0f;
        double ppq = p.ppqPosition;
        const double barLength = 4.0 * p.timeSigNumerator / p.timeSigDenominator;
        double preroll = 0.0;

        if (ppq < 0.0)
        {
            preroll = std::ceil (-ppq / barLength) * barLength;
            ppq += preroll;
        }

        if (std::abs (ppq - lastPpq) < (double) 1.0e-6f)
            ppq += blockBeats;

        double barStart = p.ppqPositionOfLastBarStart + preroll;

        if (barStart > ppq)
            barStart = 0.0;

        double start = ppq - shift;
        double end = start + blockBeats;
        bool wrapInBlock = false;
        const double loopStart = p.ppqLoopStart + preroll;
        const double loopEnd = p.ppqLoopEnd + preroll;

        if (p.isLooping && ppq < loopEnd)
        {
            bool startWrapped = false;

            if (start > loopEnd)
            {
                start += loopStart - loopEnd;
                startWrapped = true;
            }

            if (end > loopEnd)
            {
                end += loopStart - loopEnd;
                barStart = 0.0;
                wrapInBlock = ! startWrapped;
            }
        }

        const double barEnd = barStart + barLength;
        const int startStep = (int) (start * 4.0);
        int endStep = (int) (end * 4.0);
        const int stepsPerBar = std::max (1, (int) (4.0 * barLength));
        auto inBar = [stepsPerBar] (int k) { k %= stepsPerBar; return k < 0 ? k + stepsPerBar : k; };

        auto enter = [&] (int k, int offset)
        {
            currentStep = k % 16;
            const int velocity = Sequencer::stepVelocities[(size_t) levels[(size_t) currentStep]];

            if (velocity > 0)
                claps.push_back ({ velocity, blockStart + offset, currentStep, block, offset });

            changes.push_back (currentStep);
        };

        if (startStep != lastStep)
        {
            enter (inBar ((int) ((startStep / 4.0 - barStart) * 4.0)), 0);
        }
        else if (startStep != endStep)
        {
            const double s = endStep / 4.0;
            const int k = s == barEnd ? 0 : inBar ((int) ((s - barStart) * 4.0));
            const double distance = wrapInBlock ? loopEnd - start : 0.25 - std::fmod (start, 0.25);
            enter (k, std::clamp ((int) (distance / beatsPerSample), 0, n - 1));

            if (preroll > 0.0)
                endStep = k;
        }

        lastStep = endStep;
        lastPpq = ppq;
    }
};
} // namespace

//==============================================================================
TEST (Sequencer, StartsWithDefaultPatternAndIgnoresOutOfRangeSettings)
{
    EXPECT_EQ (Sequencer::defaultPattern, (std::array<int, 16> { 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0 }));
    EXPECT_EQ (Sequencer::stepVelocities, (std::array<int, 4> { 0, 30, 80, 127 }));

    Sequencer sequencer;
    EXPECT_TRUE (sequencer.isEnabled());
    EXPECT_EQ (sequencer.getSlide(), 0.0f);
    EXPECT_EQ (sequencer.getPattern(), 0);
    EXPECT_EQ (sequencer.getCurrentStep(), 0);

    for (int p = 0; p < 2; ++p)
        for (int s = 0; s < 16; ++s)
            EXPECT_EQ (sequencer.getStep (p, s), Sequencer::defaultPattern[(size_t) s]);

    sequencer.setStep (1, 15, 3);
    EXPECT_EQ (sequencer.getStep (1, 15), 3);

    struct Case { int pattern, step, level; };
    for (auto c : { Case { -1, 0, 1 }, Case { 2, 0, 1 }, Case { 0, -1, 1 }, Case { 0, 16, 1 },
                    Case { 0, 0, -1 }, Case { 0, 0, 4 } })
    {
        sequencer.setStep (c.pattern, c.step, c.level);

        for (int p = 0; p < 2; ++p)
            for (int s = 0; s < 16; ++s)
                EXPECT_EQ (sequencer.getStep (p, s), p == 1 && s == 15 ? 3 : Sequencer::defaultPattern[(size_t) s])
                    << "setStep (" << c.pattern << ", " << c.step << ", " << c.level << ")";
    }

    sequencer.setPattern (1);
    for (int bad : { -1, 2, 7 })
    {
        sequencer.setPattern (bad);
        EXPECT_EQ (sequencer.getPattern(), 1);
    }

    sequencer.setSlide (-0.5f);
    EXPECT_EQ (sequencer.getSlide(), -0.5f);
}

TEST (Sequencer, DefaultPatternAt120BpmIn512SampleBlocks)
{
    Sequencer sequencer;
    Recorder recorder (sequencer);
    render (sequencer, recorder, Transport {}, 200 * 512, fixedBlocks (512));

    // Block 0: the play state, then step 0 entered without a clap (level 0).
    ASSERT_EQ (recorder.changesInBlock (0), 2);
    EXPECT_EQ (recorder.changes[1].step, 0);

    ASSERT_GE (recorder.claps.size(), 2u);
    EXPECT_EQ (recorder.claps[0].velocity, 80);
    EXPECT_EQ (recorder.claps[0].step, 4);
    EXPECT_EQ (recorder.claps[0].block, 43);
    EXPECT_EQ (recorder.claps[0].offset, 33);   // 34 samples to ppq 1.0, truncated in double precision

    EXPECT_EQ (recorder.claps[1].velocity, 80);
    EXPECT_EQ (recorder.claps[1].step, 12);
    EXPECT_EQ (recorder.claps[1].block, 129);
    EXPECT_EQ (recorder.claps.size(), 2u);

    // Steps are entered one by one: 16 per bar, at most one per 512-sample block.
    for (int b = 1; b < 200; ++b)
        EXPECT_LE (recorder.changesInBlock (b), 1) << "block " << b;
}

TEST (Sequencer, SlideMovesTheGridByUpToAnEighthOfABeat)
{
    struct Case { float slide; long long step4Sample; int block; int offset; };

    for (auto c : { Case { 0.0f, 22049, 43, 33 },       // ppq 1.0
                    Case { 1.0f, 24806, 48, 230 },      // +120 ticks: ppq 1.125
                    Case { -1.0f, 19293, 37, 349 },     // -120 ticks: ppq 0.875
                    Case { -0.5f, 20671, 40, 191 } })   // -60 ticks: ppq 0.9375 = sample 20671.875
    {
        Sequencer sequencer;
        sequencer.setSlide (c.slide);
        Recorder recorder (sequencer);
        render (sequencer, recorder, Transport {}, 80 * 512, fixedBlocks (512));

        ASSERT_EQ (recorder.claps.size(), 1u) << "slide " << c.slide;
        EXPECT_EQ (recorder.claps[0].step, 4);
        EXPECT_EQ (recorder.claps[0].sample, c.step4Sample) << "slide " << c.slide;
        EXPECT_EQ (recorder.claps[0].block, c.block);
        EXPECT_EQ (recorder.claps[0].offset, c.offset);
    }
}

TEST (Sequencer, PositiveSlideAtABarStartEntersTheLastStepOfThePreviousBar)
{
    // At ppq 4.0 this is the step the grid is in; at ppq 0.0 the grid's step
    // before its origin is step 15 too, so step 0 is slid like every other step.
    struct Case { double startPpq; float slide; };

    for (auto c : { Case { 4.0, 1.0f }, Case { 4.0, 0.5f }, Case { 4.0, 1.0f / 120.0f },
                    Case { 0.0, 1.0f }, Case { 0.0, 0.25f }, Case { 8.0, 0.75f } })
    {
        Sequencer sequencer;
        sequencer.setSlide (c.slide);
        sequencer.setStep (0, 15, 3);
        sequencer.setStep (0, 0, 1);
        Recorder recorder (sequencer);
        Transport transport;
        transport.startPpq = c.startPpq;
        render (sequencer, recorder, transport, 20 * 512, fixedBlocks (512));

        ASSERT_GE (recorder.claps.size(), 2u);
        EXPECT_EQ (recorder.claps[0].velocity, 127);
        EXPECT_EQ (recorder.claps[0].step, 15);
        EXPECT_EQ (recorder.claps[0].sample, 0);

        const double step0 = c.slide / 8.0 * transport.samplesPerBeat();
        EXPECT_EQ (recorder.claps[1].step, 0) << "start " << c.startPpq << " slide " << c.slide;
        EXPECT_NEAR ((double) recorder.claps[1].sample, step0, oneSample) << "start " << c.startPpq << " slide " << c.slide;

        for (auto& change : recorder.changes)
            EXPECT_TRUE (change.step >= 0 && change.step < 16);
    }
}

TEST (Sequencer, CountInIsFoldedIntoTheFirstBar)
{
    Transport transport;
    transport.startPpq = -2.5;
    const auto spb = transport.samplesPerBeat();   // 22050

    {
        Sequencer sequencer;
        Recorder recorder (sequencer);
        render (sequencer, recorder, transport, 250 * 512, fixedBlocks (512));

        // Block 0 starts at the folded position 1.5: step 6, silent.
        ASSERT_EQ (recorder.changesInBlock (0), 2);
        EXPECT_EQ (recorder.changes[1].step, 6);

        // Step 12 while the host is at -1.0, then step 4 of the song at ppq 1.0.
        ASSERT_EQ (recorder.claps.size(), 3u);
        EXPECT_EQ (recorder.claps[0].step, 12);
        EXPECT_NEAR ((double) recorder.claps[0].sample, 1.5 * spb, oneSample);
        EXPECT_LE (transport.at (recorder.claps[0].block * 512).ppqPosition, -1.0);
        EXPECT_EQ (recorder.claps[1].step, 4);
        EXPECT_NEAR ((double) recorder.claps[1].sample, 3.5 * spb, oneSample);
        EXPECT_EQ (recorder.claps[2].step, 12);

        // Step 0 is entered once, in the block where the host reaches ppq 0;
        // the block after it reports nothing.
        const int zeroBlock = (int) (2.5 * spb) / 512;
        int entries = 0;

        for (auto& change : recorder.changes)
            if (change.step == 0 && change.block > 0)
            {
                ++entries;
                EXPECT_EQ (change.block, zeroBlock);
            }

        EXPECT_EQ (entries, 1);
        EXPECT_EQ (recorder.changesInBlock (zeroBlock + 1), 0);
    }

    {
        // The same with step 0 set: it claps at the sample where the host reaches ppq 0.
        Sequencer sequencer;
        sequencer.setStep (0, 0, 3);
        Recorder recorder (sequencer);
        render (sequencer, recorder, transport, 150 * 512, fixedBlocks (512));

        ASSERT_EQ (recorder.claps.size(), 2u);
        EXPECT_EQ (recorder.claps[1].step, 0);
        EXPECT_EQ (recorder.claps[1].velocity, 127);
        EXPECT_NEAR ((double) recorder.claps[1].sample, 2.5 * spb, oneSample);
    }
}

TEST (Sequencer, CountInWithSlideSoundsEveryStepOnce)
{
    // Two bars of count-in; every step set; the slid steps cross the folds
    // between the count-in bars and into the song.
    for (float slide : { -1.0f, -0.3f, 0.0f, 0.4f, 1.0f })
    {
        Transport transport;
        transport.startPpq = -7.3;
        const auto claps = renderClaps (transport, slide, everyStep, (long long) (12.0 * transport.samplesPerBeat()),
                                        fixedBlocks (512));
        EXPECT_TRUE (stepsFollowOneAnother (claps, 16)) << "slide " << slide;

        // After the entry at sample 0, step j sounds where the slid grid says.
        const double shift = slide / 8.0;

        for (size_t i = 1; i < claps.size(); ++i)
        {
            const double grid = std::floor ((-7.3 - shift) * 4.0) / 4.0 + 0.25 * (double) i;
            EXPECT_NEAR ((double) claps[i].sample, (grid + shift + 7.3) * transport.samplesPerBeat(), oneSample)
                << "slide " << slide << " clap " << i;
        }
    }
}

TEST (Sequencer, LoopWrapReportsTheLoopStartStepOnce)
{
    Transport transport;
    transport.startPpq = 6.0;
    transport.looping = true;
    transport.loopStart = 4.0;
    transport.loopEnd = 8.0;
    const auto spb = transport.samplesPerBeat();

    Sequencer sequencer;
    sequencer.setStep (0, 0, 3);
    Recorder recorder (sequencer);
    render (sequencer, recorder, transport, (long long) (11 * spb), fixedBlocks (512));

    // Wraps at 2 and 6 beats (samples 44100, 132300); claps at the loop start,
    // then steps 4 and 12 of every round.
    struct Expected { int step; double beats; };
    const Expected expected[] = { { 12, 1.0 }, { 0, 2.0 }, { 4, 3.0 }, { 12, 5.0 }, { 0, 6.0 }, { 4, 7.0 }, { 12, 9.0 },
                                  { 0, 10.0 } };

    ASSERT_EQ (recorder.claps.size(), std::size (expected));

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        EXPECT_EQ (recorder.claps[i].step, expected[i].step) << i;
        EXPECT_NEAR ((double) recorder.claps[i].sample, expected[i].beats * spb, 1.0) << i;
    }

    // The loop-start clap lies in the block that crosses 8.0; the block after
    // the host's jump back reports nothing.
    const int wrapBlock = recorder.claps[1].block;
    EXPECT_LT (transport.at (wrapBlock * 512).ppqPosition, 8.0);
    EXPECT_LT (transport.at ((wrapBlock + 1) * 512).ppqPosition, 5.0);
    EXPECT_EQ (recorder.changesInBlock (wrapBlock), 1);
    EXPECT_EQ (recorder.changesInBlock (wrapBlock + 1), 0);
}

TEST (Sequencer, LoopOfWholeBarsSoundsLikeNoLoopWithAnySlide)
{
    // A slid step near the loop end sounds once per round: before the host's
    // wrap for a negative slide, after it for a positive one.
    for (float slide : { -1.0f, -0.4f, 0.0f, 0.3f, 1.0f })
        for (int blockLength : { 64, 512, 3000 })
        {
            Transport looped;
            looped.startPpq = 5.0;
            looped.looping = true;
            looped.loopStart = 4.0;
            looped.loopEnd = 8.0;

            Transport straight;
            straight.startPpq = 5.0;

            const auto length = (long long) (14.1 * looped.samplesPerBeat());
            const auto a = renderClaps (straight, slide, everyStep, length, fixedBlocks (blockLength));
            const auto b = renderClaps (looped, slide, everyStep, length, fixedBlocks (blockLength));
            EXPECT_TRUE (sameClaps (a, b)) << "slide " << slide << ", blocks of " << blockLength;
        }
}

TEST (Sequencer, LoopThatIsNotWholeBarsPlaysItsOwnSteps)
{
    // A loop from 1.5 to 4.25: steps 6 to 15 and step 0 of the next bar, then
    // back to step 6. Negative slides move the loop start's step before the
    // host's wrap, positive ones after it; no step doubles at the wrap.
    for (float slide : { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f })
    {
        Transport transport;
        transport.startPpq = 1.5;
        transport.looping = true;
        transport.loopStart = 1.5;
        transport.loopEnd = 4.25;
        const auto spb = transport.samplesPerBeat();
        const auto claps = renderClaps (transport, slide, everyStep, (long long) (3 * 2.75 * spb), fixedBlocks (256));

        const double shift = slide / 8.0;
        std::vector<int> steps;

        for (auto& c : claps)
            steps.push_back (c.step);

        // Entry step at sample 0, then the boundaries of the slid grid.
        std::vector<int> expected;
        std::vector<double> times;
        // With a positive slide the start is still in the end of the previous
        // round: its last step, step 16 of the song, is bar step 0.
        expected.push_back (slide > 0.0f ? 0 : 6);
        times.push_back (0.0);

        for (int round = -1; round < 3; ++round)
            for (int j = 7; j <= 17; ++j)
            {
                // grid line j / 4 sounds at host j / 4 + shift; the loop start's
                // step (6) takes the loop end's place.
                const int step = j == 17 ? 6 : j % 16;
                const double at = round * 2.75 + (j == 17 ? 4.25 : j / 4.0) + shift - 1.5;

                if (at < 3 * 2.75 && at > 0.0)
                {
                    expected.push_back (step);
                    times.push_back (at);
                }
            }

        ASSERT_EQ (steps, expected) << "slide " << slide;

        for (size_t i = 1; i < claps.size(); ++i)
            EXPECT_NEAR ((double) claps[i].sample, times[i] * spb, oneSample) << "slide " << slide << " clap " << i;
    }
}

TEST (Sequencer, BlockEndingExactlyOnTheLoopEndWrapsOnce)
{
    // 48 kHz, 120 bpm: one beat is 24000 samples, so 250-sample blocks end
    // exactly at the loop end.
    Transport transport;
    transport.sampleRate = 48000.0;
    transport.startPpq = 4.0;
    transport.looping = true;
    transport.loopStart = 4.0;
    transport.loopEnd = 8.0;

    for (float slide : { 0.0f, -0.5f, 0.5f })
    {
        const auto claps = renderClaps (transport, slide, { 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 },
                                        4 * 96000, fixedBlocks (250));

        // Four rounds; the render ends exactly on the fourth wrap, which is
        // reported on the last sample of the last block.
        int step0 = 0, step15 = 0;

        for (size_t i = 0; i < claps.size(); ++i)
        {
            (claps[i].step == 0 ? step0 : step15) += 1;

            if (i > 0)
            {
                EXPECT_NE (claps[i].step, claps[i - 1].step) << "slide " << slide << " clap " << i;
            }
        }

        EXPECT_EQ (step0, slide > 0.0f ? 4 : 5) << "slide " << slide;
        EXPECT_EQ (step15, slide > 0.0f ? 5 : 4) << "slide " << slide;
    }
}

TEST (Sequencer, TimeSignatureSetsTheStepsPerBar)
{
    struct Case { int numerator, denominator; std::vector<int> bar; };
    std::vector<int> threeFour, fiveFour, sevenEight;

    for (int i = 0; i < 12; ++i) threeFour.push_back (i);
    for (int i = 0; i < 20; ++i) fiveFour.push_back (i % 16);
    for (int i = 0; i < 14; ++i) sevenEight.push_back (i);

    for (const auto& c : { Case { 3, 4, threeFour }, Case { 5, 4, fiveFour }, Case { 7, 8, sevenEight } })
    {
        Transport transport;
        transport.numerator = c.numerator;
        transport.denominator = c.denominator;
        const auto bars = 4;
        const auto claps = renderClaps (transport, 0.0f, everyStep,
                                        (long long) (bars * transport.barLength() * transport.samplesPerBeat()) + 1,
                                        fixedBlocks (512));

        // The entry at sample 0 is step 0; then the bar's steps in order.
        ASSERT_EQ (claps.size(), (size_t) bars * c.bar.size() + 1) << c.numerator << "/" << c.denominator;

        for (size_t i = 0; i < claps.size(); ++i)
            EXPECT_EQ (claps[i].step, c.bar[i % c.bar.size()]) << c.numerator << "/" << c.denominator << " clap " << i;
    }

    {
        // 3/4: steps 12 to 15 never sound.
        Transport transport;
        transport.numerator = 3;
        const auto claps = renderClaps (transport, 0.0f, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3 },
                                        (long long) (24 * transport.samplesPerBeat()), fixedBlocks (512));
        EXPECT_TRUE (claps.empty());
    }
}

TEST (Sequencer, EveryBoundaryOfALongBlockIsReported)
{
    // 8192-sample blocks at 120 bpm and 44.1 kHz: a block holds one or two
    // boundaries; 16 beats hold 64 steps.
    Transport transport;
    const auto spb = transport.samplesPerBeat();
    const auto claps = renderClaps (transport, 0.0f, everyStep, 44 * 8192, fixedBlocks (8192));

    std::vector<Clap> inFirst16Beats;

    for (auto& c : claps)
        if (c.sample < (long long) (16 * spb) - 1)
            inFirst16Beats.push_back (c);

    ASSERT_EQ (inFirst16Beats.size(), 64u);

    for (size_t j = 0; j < inFirst16Beats.size(); ++j)
    {
        EXPECT_EQ (inFirst16Beats[j].step, (int) (j % 16));
        EXPECT_NEAR ((double) inFirst16Beats[j].sample, (double) j * spb / 4.0, oneSample) << j;

        if (j > 0)
        {
            EXPECT_GT (inFirst16Beats[j].sample, inFirst16Beats[j - 1].sample);
        }
    }
}

TEST (Sequencer, SameClapsWhateverTheBlockLength)
{
    struct Scenario
    {
        const char* name;
        Transport transport;
        float slide;
        double beats;
    };

    const Scenario scenarios[] = {
        { "120 bpm", make (120.0, 44100.0, 0.0), 0.0f, 24.0 },
        { "97.3 bpm, slide +44", make (97.3, 48000.0, 0.0), 44.0f / 120.0f, 20.0 },
        { "174 bpm from 2.3, slide -120", make (174.0, 44100.0, 2.3), -1.0f, 30.0 },
        { "140 bpm at 96 kHz, slide +120", make (140.0, 96000.0, 0.0), 1.0f, 20.0 },
        { "count-in", make (120.0, 44100.0, -2.5), 0.0f, 16.0 },
        { "two-bar count-in, slide +72", make (133.0, 48000.0, -6.1), 0.6f, 16.0 },
        { "count-in, slide -96", make (120.0, 44100.0, -2.5), -0.8f, 16.0 },
        { "7/8 count-in, slide -36", make (150.0, 44100.0, -5.0, 7, 8), -0.3f, 20.0 },
        { "3/4, slide +30", make (110.0, 44100.0, 0.0, 3, 4), 0.25f, 20.0 },
        { "loop 4-8", loop (make (120.0, 44100.0, 5.0), 4.0, 8.0), 0.0f, 20.0 },
        { "loop 4-8 entered from before, slide +120", loop (make (150.0, 44100.0, 2.0), 4.0, 8.0), 1.0f, 20.0 },
        { "loop 4-8, slide -120", loop (make (90.0, 48000.0, 6.3), 4.0, 8.0), -1.0f, 16.0 },
        { "loop 1.5-4.25, slide +60", loop (make (128.0, 44100.0, 0.0), 1.5, 4.25), 0.5f, 16.0 },
        { "loop 1.5-4.25, slide -60", loop (make (128.0, 44100.0, 0.0), 1.5, 4.25), -0.5f, 16.0 },
        { "loop 4.1-7.9, slide +24", loop (make (100.0, 44100.0, 4.1), 4.1, 7.9), 0.2f, 16.0 },
        { "fast loop of one beat, slide -120", loop (make (300.0, 44100.0, 0.0), 2.0, 3.0), -1.0f, 24.0 },
    };

    for (const auto& scenario : scenarios)
    {
        const auto& t = scenario.transport;
        // not ending on a boundary, where one sample decides which block it falls in
        const auto length = (long long) ((scenario.beats + 0.1) * t.samplesPerBeat());
        const auto reference = renderClaps (t, scenario.slide, everyStep, length, fixedBlocks (32));
        ASSERT_GT (reference.size(), (size_t) scenario.beats * 3) << scenario.name;

        for (int blockLength : { 33, 64, 100, 441, 512, 1000, 2048, 4096, 8192 })
            EXPECT_TRUE (sameClaps (reference, renderClaps (t, scenario.slide, everyStep, length, fixedBlocks (blockLength))))
                << scenario.name << ", blocks of " << blockLength;

        for (unsigned seed : { 1u, 2u, 3u })
            EXPECT_TRUE (sameClaps (reference, renderClaps (t, scenario.slide, everyStep, length, randomBlocks (seed, 8192))))
                << scenario.name << ", random blocks, seed " << seed;

        if (! t.looping)
        {
            EXPECT_TRUE (stepsFollowOneAnother (reference, (int) (4 * t.barLength()))) << scenario.name;
        }
    }
}

TEST (Sequencer, HostRepeatingItsPositionOnceIsScannedOneBlockFurtherOn)
{
    // Block 43 reports block 42's position again: it is scanned as block 43.
    Transport transport;
    Sequencer sequencer;
    Recorder recorder (sequencer);
    render (sequencer, recorder, transport, 43 * 512, fixedBlocks (512));
    ASSERT_TRUE (recorder.claps.empty());

    recorder.blockStart = 43 * 512;
    recorder.blockLength = 512;
    recorder.block = 43;
    sequencer.process (512, transport.at (42 * 512));

    ASSERT_EQ (recorder.claps.size(), 1u);
    EXPECT_EQ (recorder.claps[0].step, 4);
    EXPECT_NEAR (recorder.claps[0].offset, 33, 1);

    // The host goes on from where it really is: nothing is reported twice.
    render (sequencer, recorder, transport, 100 * 512, fixedBlocks (512), 44 * 512);
    ASSERT_EQ (recorder.claps.size(), 2u);
    EXPECT_EQ (recorder.claps[1].step, 12);
}

TEST (Sequencer, HostRepeatingItsPositionManyTimesNeverRetriggers)
{
    // Every case: 512-sample blocks at 120 bpm, every step set. `reported`
    // gives the sample whose position the host reports for block b.
    struct Case
    {
        const char* name;
        std::function<long long (int b)> reported;
        bool sameTimingAsSteadyHost;
    };

    const Case cases[] = {
        // the host updates its position only every fourth block
        { "stale every 4", [] (int b) { return (long long) (b / 4 * 4) * 512; }, true },
        { "stale every 16", [] (int b) { return (long long) (b / 16 * 16) * 512; }, true },
        // the transport really stands for 6 blocks, then moves on from there
        { "stands still, then resumes", [] (int b) { return (long long) (b < 40 ? b : b < 46 ? 40 : b - 5) * 512; }, false },
        // one repeat, then the host goes on from the repeated position
        { "one repeat, then resumes", [] (int b) { return (long long) (b < 20 ? b : b - 1) * 512; }, false },
    };

    Transport transport;
    const auto steady = renderClaps (transport, 0.0f, everyStep, 400 * 512, fixedBlocks (512));

    for (const auto& c : cases)
    {
        Sequencer sequencer;
        setPattern (sequencer, everyStep);
        Recorder recorder (sequencer);

        for (int b = 0; b < 400; ++b)
        {
            recorder.blockStart = (long long) b * 512;
            recorder.blockLength = 512;
            recorder.block = b;
            sequencer.process (512, transport.at (c.reported (b)));
        }

        EXPECT_TRUE (stepsFollowOneAnother (recorder.claps, 16)) << c.name;

        if (c.sameTimingAsSteadyHost)
        {
            EXPECT_TRUE (sameClaps (steady, recorder.claps)) << c.name;
        }
        else
        {
            EXPECT_GE (recorder.claps.size(), steady.size() - 2) << c.name;
        }
    }
}

TEST (Sequencer, SetEnabledNotifiesOnTheCallersThreadEvenWhenUnchanged)
{
    Sequencer sequencer;
    Recorder recorder (sequencer);

    sequencer.setEnabled (true);
    EXPECT_EQ (recorder.changes.size(), 1u);
    EXPECT_TRUE (sequencer.isEnabled());

    std::thread other ([&] { sequencer.setEnabled (false); });
    const auto otherId = other.get_id();
    other.join();

    EXPECT_EQ (recorder.changes.size(), 2u);
    EXPECT_EQ (recorder.changeThread, otherId);
    EXPECT_FALSE (sequencer.isEnabled());
}

TEST (Sequencer, RemovedListenerIsNeverCalledWhileTheAudioThreadScans)
{
    struct Watcher : public Sequencer::Listener
    {
        void sequencerStepTriggered (Sequencer*, int, int) override   { check(); }
        void sequencerChanged (Sequencer*) override                    { check(); }
        void check()                                                   { if (removed) ++callsAfterRemoval; }

        std::atomic<bool> removed { false };
        std::atomic<int> callsAfterRemoval { 0 };
    };

    Sequencer sequencer;
    setPattern (sequencer, everyStep);
    std::atomic<bool> running { true };

    std::thread audio ([&]
    {
        const Transport transport = make (960.0, 44100.0, 0.0);

        for (long long t = 0; running; t += 64)
        {
            sequencer.process (64, transport.at (t));
            sequencer.setPattern ((int) (t / 64) % 2);   // setters from the audio thread, as automation does
        }
    });

    for (int i = 0; i < 300; ++i)
    {
        Watcher watcher;
        sequencer.addListener (&watcher);
        std::this_thread::yield();
        sequencer.setEnabled (i % 7 != 0);
        sequencer.removeListener (&watcher);
        watcher.removed = true;
        std::this_thread::yield();
        EXPECT_EQ (watcher.callsAfterRemoval.load(), 0);
    }

    running = false;
    audio.join();
}

TEST (Sequencer, SwitchedOffItOnlyTracksThePlayState)
{
    Sequencer sequencer;
    sequencer.setEnabled (false);
    Recorder recorder (sequencer);
    Transport transport;

    render (sequencer, recorder, transport, 50 * 512, fixedBlocks (512));
    EXPECT_TRUE (recorder.claps.empty());
    ASSERT_EQ (recorder.changes.size(), 1u);   // the play state
    EXPECT_EQ (recorder.changes[0].block, 0);

    // Switched on inside step 4 (ppq 1.16): the step sounds at once.
    sequencer.setEnabled (true);
    render (sequencer, recorder, transport, 10 * 512, fixedBlocks (512), 50 * 512);
    ASSERT_EQ (recorder.claps.size(), 1u);
    EXPECT_EQ (recorder.claps[0].step, 4);
    EXPECT_EQ (recorder.claps[0].sample, 50 * 512);
}

TEST (Sequencer, StopAndRestart)
{
    Transport transport;
    Sequencer sequencer;
    Recorder recorder (sequencer);

    // Play until just after step 4 (block 43).
    render (sequencer, recorder, transport, 45 * 512, fixedBlocks (512));
    ASSERT_EQ (recorder.claps.size(), 1u);
    const auto changesWhilePlaying = recorder.changes.size();

    // Stop: one notification, nothing reported, whatever the host's position does.
    for (int b = 0; b < 20; ++b)
    {
        auto stopped = transport.at (45 * 512 + (b % 3) * 4000);
        stopped.isPlaying = false;
        recorder.blockStart = 0;
        recorder.blockLength = 512;
        sequencer.process (512, stopped);
    }

    EXPECT_EQ (recorder.changes.size(), changesWhilePlaying + 1);
    EXPECT_EQ (recorder.claps.size(), 1u);
    EXPECT_EQ (sequencer.getCurrentStep(), 4);

    // Restart where it stopped: step 4 is not reported again; step 12 comes in time.
    recorder.block = 45;
    render (sequencer, recorder, transport, 90 * 512, fixedBlocks (512), 45 * 512);
    ASSERT_EQ (recorder.claps.size(), 2u);
    EXPECT_EQ (recorder.claps[1].step, 12);
    EXPECT_EQ (recorder.claps[1].block, 129);
    EXPECT_EQ (recorder.changes.size(), changesWhilePlaying + 1 + 1 + 8);   // play state, then steps 5 to 12

    // Stop, and restart elsewhere inside step 4: it is entered at once.
    auto stopped = transport.at (0);
    stopped.isPlaying = false;
    sequencer.process (512, stopped);
    render (sequencer, recorder, transport, 512, fixedBlocks (512), 52 * 512);
    ASSERT_EQ (recorder.claps.size(), 3u);
    EXPECT_EQ (recorder.claps[2].step, 4);
    EXPECT_EQ (recorder.claps[2].offset, 0);
}

TEST (Sequencer, PatternChoiceAndLevelsSetTheVelocity)
{
    Sequencer sequencer;
    setPattern (sequencer, { 1, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0 }, 1);
    sequencer.setPattern (1);
    Recorder recorder (sequencer);
    render (sequencer, recorder, Transport {}, (long long) (3.5 * 22050), fixedBlocks (512));

    ASSERT_EQ (recorder.claps.size(), 3u);
    EXPECT_EQ (recorder.claps[0].velocity, 30);
    EXPECT_EQ (recorder.claps[1].velocity, 127);
    EXPECT_EQ (recorder.claps[2].velocity, 80);
}

TEST (Sequencer, UnusableHostValuesNeverBreakTheScan)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    enum Expect
    {
        likeClean,       // the same claps as the unspoiled host
        nothing,         // the block is not scanned
        atBlockStarts,   // no boundary can be placed inside a block: offsets are 0
        anything         // only bounded work and offsets inside the block
    };

    struct Case
    {
        const char* name;
        std::function<void (Position&)> spoil;
        Expect expect;
    };

    const Case cases[] = {
        { "tempo 0", [] (Position& p) { p.bpm = 0.0; }, atBlockStarts },
        { "negative tempo", [] (Position& p) { p.bpm = -120.0; }, atBlockStarts },
        { "tempo NaN", [nan] (Position& p) { p.bpm = nan; }, atBlockStarts },
        { "tempo infinite", [inf] (Position& p) { p.bpm = inf; }, atBlockStarts },
        { "tempo 1e300", [] (Position& p) { p.bpm = 1.0e300; }, nothing },
        { "tempo 1e6", [] (Position& p) { p.bpm = 1.0e6; }, anything },
        { "time signature 0/0", [] (Position& p) { p.timeSigNumerator = 0; p.timeSigDenominator = 0; }, likeClean },
        { "time signature 3/0", [] (Position& p) { p.timeSigNumerator = 3; p.timeSigDenominator = 0; }, likeClean },
        { "time signature -5/-2", [] (Position& p) { p.timeSigNumerator = -5; p.timeSigDenominator = -2; }, likeClean },
        { "time signature 0/4", [] (Position& p) { p.timeSigNumerator = 0; }, likeClean },
        { "time signature 2147483647/1", [] (Position& p) { p.timeSigNumerator = 2147483647; p.timeSigDenominator = 1; }, likeClean },
        { "time signature 1/2147483647", [] (Position& p) { p.timeSigNumerator = 1; p.timeSigDenominator = 2147483647; }, likeClean },
        { "time signature 4/1073741825", [] (Position& p) { p.timeSigDenominator = (1 << 30) + 1; }, likeClean },
        { "time signature 4/1073741824", [] (Position& p) { p.timeSigDenominator = 1 << 30; }, likeClean },
        { "time signature 4/256", [] (Position& p) { p.timeSigDenominator = 256; }, likeClean },
        { "time signature 4/3", [] (Position& p) { p.timeSigDenominator = 3; }, likeClean },
        { "time signature 256/4", [] (Position& p) { p.timeSigNumerator = 256; }, likeClean },
        { "position NaN", [nan] (Position& p) { p.ppqPosition = nan; }, nothing },
        { "position -infinite", [inf] (Position& p) { p.ppqPosition = -inf; }, nothing },
        { "position 1e300", [] (Position& p) { p.ppqPosition = 1.0e300; }, nothing },
        { "position -1e300", [] (Position& p) { p.ppqPosition = -1.0e300; }, nothing },
        { "bar start NaN", [nan] (Position& p) { p.ppqPositionOfLastBarStart = nan; }, likeClean },
        { "bar start -1e300", [] (Position& p) { p.ppqPositionOfLastBarStart = -1.0e300; }, likeClean },
        { "loop end before loop start", [] (Position& p) { p.isLooping = true; p.ppqLoopStart = 8.0; p.ppqLoopEnd = 4.0; }, likeClean },
        { "empty loop", [] (Position& p) { p.isLooping = true; p.ppqLoopStart = 1.0; p.ppqLoopEnd = 1.0; }, likeClean },
        { "loop NaN", [nan] (Position& p) { p.isLooping = true; p.ppqLoopStart = nan; p.ppqLoopEnd = 8.0; }, likeClean },
        { "tiny loop", [] (Position& p) { p.isLooping = true; p.ppqLoopStart = 0.5; p.ppqLoopEnd = 0.5 + 1.0e-12; }, anything },
        { "tiny loop at 1e6 bpm", [] (Position& p) { p.bpm = 1.0e6; p.isLooping = true; p.ppqLoopStart = 0.5; p.ppqLoopEnd = 0.5 + 1.0e-9; }, anything },
    };

    Transport transport;
    transport.startPpq = 0.5;

    auto run = [&] (const std::function<void (Position&)>& spoil)
    {
        Sequencer sequencer;
        setPattern (sequencer, everyStep);
        Recorder recorder (sequencer);

        for (int b = 0; b < 16; ++b)
        {
            auto position = transport.at ((long long) b * 8192);
            spoil (position);
            recorder.blockStart = (long long) b * 8192;
            recorder.blockLength = 8192;
            recorder.block = b;
            sequencer.process (8192, position);

            const int step = sequencer.getCurrentStep();
            EXPECT_TRUE (step >= 0 && step < 16);
        }

        return recorder.claps;
    };

    const auto clean = run ([] (Position&) {});
    ASSERT_EQ (clean.size(), 24u);   // the entry at ppq 0.5, then 23 boundaries up to ppq 6.44

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto claps = run (c.spoil);

        switch (c.expect)
        {
            case likeClean:     EXPECT_TRUE (sameClaps (clean, claps)); break;
            case nothing:       EXPECT_TRUE (claps.empty()); break;
            case atBlockStarts:
                EXPECT_FALSE (claps.empty());
                for (auto& clap : claps)
                    EXPECT_EQ (clap.offset, 0);
                break;
            case anything:      break;
        }
    }
}

TEST (Sequencer, UnusableRateOrBlockLengthPlacesNoBoundaryInsideABlock)
{
    for (double rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN() })
    {
        Sequencer sequencer;
        setPattern (sequencer, everyStep);
        sequencer.setSampleRate (rate);
        Recorder recorder (sequencer);
        render (sequencer, recorder, Transport {}, 40 * 8192, fixedBlocks (8192));

        EXPECT_FALSE (recorder.claps.empty()) << rate;
        for (auto& clap : recorder.claps)
            EXPECT_EQ (clap.offset, 0) << rate;
    }

    Sequencer sequencer;
    setPattern (sequencer, everyStep);
    Recorder recorder (sequencer);
    auto position = Transport {}.at (0);

    for (int n : { 0, -512 })
    {
        recorder.blockLength = 1;
        sequencer.process (n, position);
    }

    EXPECT_TRUE (recorder.claps.empty());
    EXPECT_EQ (recorder.changes.size(), 1u);   // the play state only
}


TEST (Sequencer, BlocksShorterThanAStepGiveTheOneBoundaryReportsExactly)
{
    struct Scenario
    {
        const char* name;
        Transport transport;
        float slide;
        double beats;
        BlockLengths lengths;
    };

    const Scenario scenarios[] = {
        { "120 bpm", make (120.0, 44100.0, 0.0), 0.0f, 20.0, fixedBlocks (512) },
        { "97.3 bpm, slide -60", make (97.3, 48000.0, 0.0), -0.5f, 20.0, fixedBlocks (256) },
        { "174 bpm from 2.3, slide +44", make (174.0, 44100.0, 2.3), 44.0f / 120.0f, 24.0, fixedBlocks (1000) },
        { "140 bpm at 96 kHz from 0.25, slide +120", make (140.0, 96000.0, 0.25), 1.0f, 16.0, fixedBlocks (2048) },
        { "random blocks, slide -120", make (120.0, 44100.0, 0.0), -1.0f, 20.0, randomBlocks (7, 1000) },
        { "count-in", make (120.0, 44100.0, -2.5), 0.0f, 12.0, fixedBlocks (512) },
        { "two-bar count-in", make (133.0, 48000.0, -6.1), 0.0f, 12.0, fixedBlocks (300) },
        { "7/8 count-in", make (150.0, 44100.0, -5.0, 7, 8), 0.0f, 14.0, fixedBlocks (441) },
        { "3/4, slide +30", make (110.0, 44100.0, 0.5, 3, 4), 0.25f, 15.0, fixedBlocks (512) },
        { "5/4, slide -36", make (125.0, 48000.0, 0.0, 5, 4), -0.3f, 20.0, fixedBlocks (128) },
        { "loop 4-8", loop (make (120.0, 44100.0, 5.0), 4.0, 8.0), 0.0f, 16.0, fixedBlocks (512) },
        { "loop 4-8, slide -120", loop (make (120.0, 44100.0, 5.0), 4.0, 8.0), -1.0f, 16.0, fixedBlocks (700) },
        { "loop 4-8, slide -48, random blocks", loop (make (90.0, 48000.0, 6.3), 4.0, 8.0), -0.4f, 16.0, randomBlocks (3, 2000) },
        { "loop 1.5-4.25", loop (make (128.0, 44100.0, 1.5), 1.5, 4.25), 0.0f, 12.0, fixedBlocks (512) },
        { "loop 1.5-4.25, slide -60", loop (make (128.0, 44100.0, 1.5), 1.5, 4.25), -0.5f, 12.0, fixedBlocks (333) },
    };

    for (const auto& scenario : scenarios)
    {
        SCOPED_TRACE (scenario.name);
        const auto& t = scenario.transport;
        const auto length = (long long) ((scenario.beats + 0.1) * t.samplesPerBeat());

        Sequencer sequencer;
        sequencer.setSampleRate (t.sampleRate);
        sequencer.setSlide (scenario.slide);
        setPattern (sequencer, everyStep);
        Recorder recorder (sequencer);

        OneBoundaryScan oneBoundary;
        oneBoundary.sampleRate = t.sampleRate;
        oneBoundary.slide = scenario.slide;
        oneBoundary.levels = everyStep;

        long long done = 0;

        for (int block = 0; done < length; ++block)
        {
            const int n = (int) std::min<long long> (scenario.lengths (block), length - done);
            ASSERT_LT (n * t.bpm / (60.0 * t.sampleRate), 0.25);
            recorder.blockStart = done;
            recorder.blockLength = n;
            recorder.block = block;
            sequencer.process (n, t.at (done));
            oneBoundary.process (n, t.at (done), done, block);
            done += n;
        }

        ASSERT_GT (recorder.claps.size(), (size_t) scenario.beats * 3);
        ASSERT_EQ (recorder.claps.size(), oneBoundary.claps.size());

        for (size_t i = 0; i < recorder.claps.size(); ++i)
        {
            EXPECT_EQ (recorder.claps[i].sample, oneBoundary.claps[i].sample) << "clap " << i;
            EXPECT_EQ (recorder.claps[i].step, oneBoundary.claps[i].step) << "clap " << i;
            EXPECT_EQ (recorder.claps[i].velocity, oneBoundary.claps[i].velocity) << "clap " << i;
        }

        std::vector<int> changed;

        for (auto& c : recorder.changes)
            changed.push_back (c.step);

        EXPECT_EQ (changed, oneBoundary.changes);
    }
}

TEST (Sequencer, TempoRampsPlayEveryStepOnceAtEveryBlockLength)
{
    // The host's tempo moves linearly from `from` to `to` over `seconds`, then
    // stays; its position is the exact integral. Each block reports the tempo
    // at its start, so the scan's own idea of where a block ends is off by
    // the tempo change within the block: the next block must still continue
    // it, neither entering a step again nor skipping one. Some ramps come
    // after a steady second, from a host whose sample clock runs at another
    // rate than its blocks: its clock cannot tell a ramp from a jump.
    struct Ramp { double from, to, seconds; double steady = 0.0, clockRate = 1.0; };
    const Ramp ramps[] = {
        { 180.0, 60.0, 4.0 },
        { 60.0, 180.0, 4.0 },
        { 140.0, 70.0, 1.0 },
        { 70.0, 140.0, 1.0 },
        { 300.0, 40.0, 2.0 },
        { 40.0, 300.0, 2.0 },
        { 120.0, 119.0, 6.0 },
        { 300.0, 40.0, 2.0, 1.0, 2.0 },
        { 40.0, 300.0, 2.0, 1.0, 0.5 },
    };

    const double rate = 44100.0;
    const long long length = (long long) (8.0 * rate);

    for (const auto& ramp : ramps)
    {
        const double rampSamples = ramp.seconds * rate;

        auto at = [&] (long long sample)
        {
            const double steady = std::min ((double) sample, ramp.steady * rate);
            const double s = (double) sample - steady;
            const double slope = (ramp.to - ramp.from) / rampSamples;
            const double inRamp = std::min (s, rampSamples);
            const double beats = (ramp.from * (steady + inRamp) + 0.5 * slope * inRamp * inRamp + ramp.to * std::max (0.0, s - rampSamples))
                                 / (60.0 * rate);

            Position p;
            p.bpm = ramp.from + slope * inRamp;
            p.timeSigNumerator = 4;
            p.timeSigDenominator = 4;
            p.isPlaying = true;
            p.timeInSamples = std::llround ((double) sample * ramp.clockRate);
            p.ppqPosition = beats;
            p.ppqPositionOfLastBarStart = std::floor (beats / 4.0) * 4.0;
            return p;
        };

        for (const int blockLength : { 1, 32, 441, 512, 1024, 2048, 4096, 8192, 16384 })
        {
            SCOPED_TRACE (testing::Message() << ramp.from << " to " << ramp.to << " bpm in " << ramp.seconds
                                             << " s after " << ramp.steady << " s, clock at " << ramp.clockRate
                                             << ", blocks of " << blockLength);
            Sequencer sequencer;
            sequencer.setSampleRate (rate);
            setPattern (sequencer, everyStep);
            Recorder recorder (sequencer);

            long long done = 0;

            for (int block = 0; done < length; ++block)
            {
                recorder.blockStart = done;
                recorder.blockLength = blockLength;
                recorder.block = block;
                sequencer.process (blockLength, at (done));
                done += blockLength;
            }

            // Every boundary the host passed, and at most the one the last block's scan ran ahead to.
            const auto passed = (size_t) std::floor (at (done).ppqPosition * 4.0) + 1;
            EXPECT_TRUE (stepsFollowOneAnother (recorder.claps, 16));
            EXPECT_GE (recorder.claps.size(), passed - 1);
            EXPECT_LE (recorder.claps.size(), passed + 1);

            // Each within a block of where the host reaches its boundary.
            for (size_t j = 0; j < recorder.claps.size(); ++j)
            {
                long long low = 0, high = length + 4 * blockLength;

                while (high - low > 1)
                {
                    const auto mid = (low + high) / 2;
                    (at (mid).ppqPosition < (double) j / 4.0 ? low : high) = mid;
                }

                EXPECT_LE (std::llabs (recorder.claps[j].sample - high), blockLength) << "step " << j;
            }
        }
    }
}

TEST (Sequencer, RelocationsPlayEveryDueStepOnceWhateverTheTempoOnEitherSide)
{
    // A host follows a tempo map (each tempo from its position on) and, at
    // the first block start past `at`, jumps to `to`: a cue, or a loop it does
    // not report. A jump with a tempo of its own plays on at that tempo
    // everywhere (a loop back into a passage of another tempo). With `stop`
    // the host halts there for a few blocks, reporting the new position, then
    // plays on from it; a `to` that is not a number restarts where it stopped.
    // Under a reported loop `at` counts along the host's path, wraps and all.
    // Due are the step under each new start (unless it is the step reached
    // last) and every boundary the host passes after it, each once; the last
    // block before a jump runs on at the tempo it started with.
    struct Jump { double at, to; bool stop; double bpm; };

    struct Scenario
    {
        const char* name;
        std::vector<std::pair<double, double>> tempi;   // (from position, bpm)
        double start;
        std::vector<Jump> jumps;
        bool reportsTime = true;                        // false: timeInSamples stays 0
        double loopStart = 0.0, loopEnd = 0.0;          // a loop the host reports
        double tail = 1.5;                              // beats played after the last jump
    };

    const double nan = std::numeric_limits<double>::quiet_NaN();

    const Scenario scenarios[] = {
        { "back and forth at one tempo", { { 0.0, 300.0 } }, 0.0,
          { { 0.5, 0.5, false, 0 }, { 1.0, 0.3, false, 0 }, { 0.6, 1.4, false, 0 }, { 2.0, 1.45, false, 0 } } },
        { "back to a slower tempo, forward to a faster one", { { 0.0, 300.0 } }, 0.0,
          { { 0.5, 0.5, false, 60.0 }, { 0.6, 1.1, false, 300.0 }, { 1.5, 1.45, false, 60.0 }, { 1.55, 1.9, false, 300.0 } } },
        { "into the slower and the faster passages of a tempo map", { { 0.0, 300.0 }, { 0.5, 60.0 }, { 2.0, 300.0 } }, 0.0,
          { { 0.55, 0.5, false, 0 }, { 2.1, 2.6, false, 0 }, { 3.0, 2.9, false, 0 } } },
        { "stop, relocate to another tempo, restart; stop, restart in place", { { 0.0, 300.0 } }, 0.0,
          { { 0.5, 0.5, true, 60.0 }, { 0.9, nan, true, 0 }, { 1.2, 1.55, true, 300.0 }, { 2.0, 1.7, true, 60.0 } } },
        { "the same, from a host that reports no time", { { 0.0, 300.0 } }, 0.0,
          { { 0.5, 0.5, true, 60.0 }, { 0.9, nan, true, 0 }, { 1.2, 1.55, true, 300.0 }, { 2.0, 1.7, true, 60.0 } }, false },
        { "stop after one block, back to the start", { { 0.0, 120.0 } }, 0.0,
          { { 0.0, 0.0, true, 0 }, { 0.0, 0.0, true, 0 } } },
        { "a reported loop over a tempo change", { { 0.0, 200.0 }, { 2.0, 90.0 } }, 1.0,
          {}, true, 1.0, 3.0, 8.0 },
        { "a reported loop, then back into it at a slower tempo", { { 0.0, 300.0 } }, 1.0,
          { { 6.0, 1.9, false, 60.0 } }, true, 1.0, 3.0 },
    };

    const double rate = 48000.0;

    for (const auto& scenario : scenarios)
    {
        for (const int blockLength : { 32, 512, 3000, 8192 })
        {
            SCOPED_TRACE (testing::Message() << scenario.name << ", blocks of " << blockLength);

            auto tempi = scenario.tempi;
            const double loopLength = scenario.loopEnd - scenario.loopStart;
            const bool looping = loopLength > 0.0;

            auto segmentAt = [&] (double ppq)
            {
                size_t i = 0;

                while (i + 1 < tempi.size() && ppq >= tempi[i + 1].first)
                    ++i;

                return i;
            };

            auto bpmAt = [&] (double ppq) { return tempi[segmentAt (ppq)].second; };

            // Sample time of a position, as the host's tempo map gives it.
            auto timeOf = [&] (double ppq)
            {
                double samples = 0.0;

                for (size_t i = 0; i < tempi.size() && (i == 0 || ppq > tempi[i].first); ++i)
                {
                    const double from = i == 0 ? 0.0 : tempi[i].first;
                    const double to = i + 1 < tempi.size() ? std::min (ppq, tempi[i + 1].first) : ppq;
                    samples += (to - from) * 60.0 * rate / tempi[i].second;
                }

                return samples;
            };

            // The position a number of samples on, through the tempo changes.
            auto advance = [&] (double ppq, double samples)
            {
                for (auto i = segmentAt (ppq);; ++i)
                {
                    const double beatsPerSample = tempi[i].second / (60.0 * rate);

                    if (i + 1 < tempi.size() && ppq + samples * beatsPerSample >= tempi[i + 1].first)
                    {
                        samples -= (tempi[i + 1].first - ppq) / beatsPerSample;
                        ppq = tempi[i + 1].first;
                        continue;
                    }

                    return ppq + samples * beatsPerSample;
                }
            };

            auto wrapped = [&] (double x) { return looping && x >= scenario.loopEnd ? scenario.loopStart + std::fmod (x - scenario.loopStart, loopLength) : x; };
            auto stepOf = [&] (double x) { return (int) ((long long) std::floor (wrapped (x) * 4.0 + 1.0e-9) % 16); };

            Sequencer sequencer;
            sequencer.setSampleRate (rate);
            setPattern (sequencer, everyStep);
            Recorder recorder (sequencer);

            double ppq = scenario.start, time = timeOf (ppq);
            long long done = 0;

            auto report = [&] (bool playing)
            {
                Position p;
                p.bpm = bpmAt (ppq);
                p.timeSigNumerator = 4;
                p.timeSigDenominator = 4;
                p.isPlaying = playing;
                p.timeInSamples = scenario.reportsTime ? std::llround (time) : 0;
                p.ppqPosition = ppq;
                p.ppqPositionOfLastBarStart = std::floor (ppq / 4.0) * 4.0;
                p.isLooping = looping;
                p.ppqLoopStart = scenario.loopStart;
                p.ppqLoopEnd = scenario.loopEnd;
                recorder.blockStart = done;
                recorder.blockLength = blockLength;
                sequencer.process (blockLength, p);
                done += blockLength;
                ++recorder.block;
            };

            // The steps due, run by run: a run starts at a new start and ends at a jump.
            std::vector<int> expected;
            bool started = false;
            double reached = 0.0;                  // where the previous run's scan ended
            double runFrom = ppq, runPath = 0.0;   // the run's start and its length so far, unwrapped
            double lastPpq = ppq, lastAdvance = 0.0;
            int blocksInRun = 0;
            size_t nextJump = 0;
            double afterLastJump = 0.0;

            auto endRun = [&]
            {
                const double ranOn = blockLength * (bpmAt (lastPpq) / (60.0 * rate));

                if (! started || stepOf (runFrom) != stepOf (reached))
                    expected.push_back (stepOf (runFrom));

                for (auto k = (long long) std::floor (runFrom * 4.0) + 1; (double) k / 4.0 <= runFrom + runPath + ranOn; ++k)
                    expected.push_back (stepOf ((double) k / 4.0));

                started = true;
                reached = lastPpq + ranOn;
            };

            for (;;)
            {
                const double along = looping ? runFrom + runPath + lastAdvance : ppq;

                if (blocksInRun > 0 && nextJump < scenario.jumps.size() && along >= scenario.jumps[nextJump].at)
                {
                    const auto jump = scenario.jumps[nextJump++];
                    endRun();

                    if (jump.bpm > 0.0)
                        tempi = { { 0.0, jump.bpm } };

                    if (! std::isnan (jump.to))
                    {
                        ppq = jump.to;
                        time = timeOf (ppq);
                    }

                    if (jump.stop)
                        for (int b = 0; b < 3; ++b)
                            report (false);

                    runFrom = ppq;
                    runPath = 0.0;
                    blocksInRun = 0;
                }
                else if (nextJump == scenario.jumps.size() && afterLastJump >= scenario.tail)
                {
                    endRun();
                    break;
                }
                else if (blocksInRun > 0)
                {
                    runPath += lastAdvance;
                }

                lastPpq = ppq;
                report (true);
                ++blocksInRun;

                // The host plays on, from the loop start once it reaches the loop end.
                const double toLoopEnd = looping ? timeOf (scenario.loopEnd) - timeOf (ppq) : 0.0;

                if (looping && blockLength >= toLoopEnd)
                {
                    const double next = advance (scenario.loopStart, blockLength - toLoopEnd);
                    lastAdvance = (scenario.loopEnd - ppq) + (next - scenario.loopStart);
                    ppq = next;
                    time = timeOf (ppq);
                }
                else
                {
                    const double next = advance (ppq, blockLength);
                    lastAdvance = next - ppq;
                    ppq = next;
                    time += blockLength;
                }

                if (nextJump == scenario.jumps.size())
                    afterLastJump += lastAdvance;
            }

            std::vector<int> steps;

            for (auto& c : recorder.claps)
                steps.push_back (c.step);

            EXPECT_EQ (steps, expected);
        }
    }
}
