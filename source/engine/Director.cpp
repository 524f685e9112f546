/*
 * Spreads one hit over several clappers. clap draws a random lateness and velocity for each one
 * around a lead clapper, triggers its recordings and, for sounds 0 to 2, its echo chamber, then
 * marks the mix active. getNextAudioBlock sums the clappers and the echo bank through the main
 * mixer while anything still sounds. The echo bank renders each chamber up to its tone stages and
 * then runs the stages of all chambers together, with each stage's own per-sample arithmetic.
 * setSettings must come before clap, and prepareToPlay supplies the sample rate that clap converts
 * times with.
 */
#include "Director.h"
#include "ClapRandom.h"
#include "KV4Settings.h"
#include "NotificationQueue.h"
#include "VectorTargets.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
    // Looseness scales by (n + 10) / 12: 1 at n = 2, and 1.25 at n = 5.
    constexpr float oneTwelfth = 1.0f / 12.0f;
    constexpr float tenTwelfths = 10.0f / 12.0f;
}

Director::Director() = default;

void Director::setSettings (KV4Settings* hub)
{
    settings = hub;

    // The echo chambers are not added to the main mixer themselves; they reach the mix through the
    // echo bank.
    for (int i = 0; i < maxClappers; ++i)
    {
        clapperArray[(size_t) i].setSettings (hub);
        echoArray[(size_t) i].setSettings (hub);
        mainMixer.addInputSource (&clapperArray[(size_t) i]);
    }

    mainMixer.addInputSource (&echoBank);
}

void Director::setScratch (SharedScratch* shared) noexcept
{
    // A null shared set detaches every mixer from its scratch.
    mainMixer.setScratch (shared != nullptr ? &shared->voice : nullptr);
    echoBank.setScratch (shared != nullptr ? &shared->chambers : nullptr, shared != nullptr ? &shared->echo : nullptr);

    for (auto& clapper : clapperArray)
        clapper.setScratch (shared != nullptr ? &shared->clapper : nullptr, shared != nullptr ? &shared->room : nullptr);
}

int Director::nextRandom() noexcept
{
    return random->next();
}

float Director::gaussian (float sigma)
{
    // Box–Muller gives two normals per pair of draws. The flag flips on each call: when it turns
    // true a new pair is drawn and the first value is returned, and when it turns false the stored
    // second value is returned. The spare is scaled by the sigma of the call that returns it.
    gaussHaveSpare = ! gaussHaveSpare;

    if (! gaussHaveSpare)
        return gaussZ1 * sigma;

    float u1, u2;

    // u1 is drawn again while it is at or below FLT_MIN, which keeps the logarithm below finite.
    do
    {
        // A draw in 0 .. 2^31 - 1, scaled by 2^-31, lies in [0, 1).
        u1 = (float) nextRandom() * 4.656612873077393e-10f;   // 2^-31
        u2 = (float) nextRandom() * 4.656612873077393e-10f;
    }
    while (u1 <= FLT_MIN);

    const float m = std::sqrt (-2.0f * std::log (u1));
    const float twoPi = 6.2831855f;
    gaussZ0 = m * std::cos (twoPi * u2);
    gaussZ1 = m * std::sin (twoPi * u2);

    return gaussZ0 * sigma;
}

int Director::getVelocityLayer (int velocity, int row) noexcept
{
    // The row is clamped to 0..4; clap passes the sound for the recordings and row 4 for the
    // echoes. The layer is one more than the index of the first threshold above the velocity, so
    // layers run from 1 to 5.
    const auto& thresholds = velocityThresholds[std::clamp (row, 0, 4)];

    for (int i = 0; i < 5; ++i)
        if (thresholds[i] > (float) velocity)
            return i + 1;

    // Only velocities above 127 get here.
    return 5;
}

void Director::clap (int sound, int velocity, int sampleOffset)
{
    if (settings == nullptr)
        return;

    // A sound out of range and a negative offset are pulled into range rather than rejected.
    sound = std::clamp (sound, 0, 3);
    sampleOffset = std::max (0, sampleOffset);

    const int n = std::clamp (settings->getClappers(), 1, maxClappers);
    // (n + 10) / 12 with the single-precision constants nearest 1/12 and 10/12.
    const float looseness = settings->slop.get() * (oneTwelfth * (float) n + tenTwelfths);
    const float velVar = velocityVariance[(size_t) (n - 1)];
    const float bpm = settings->bpm.get();
    // A zero, negative or non-finite tempo falls back to 120 BPM.
    const float tempo = (std::isfinite (bpm) && bpm > 0.0f) ? bpm : 120.0f;
    const float strength = settings->strength.get();
    // The playback rate before pitch is 2.0 at 48 kHz and about 2.18 at 44.1 kHz.
    const float rate = 96000.0f / sampleRate;

    // The lead clapper sounds at the offset with full gain. n = 3 gives clapper 1; n = 4 gives
    // clapper 2 or, at random, clapper 1.
    int leadClapper = n / 2;

    if (n % 2 == 0)
        leadClapper -= nextRandom() % 2;

    for (int i = 0; i < n; ++i)
    {
        auto& clapper = clapperArray[(size_t) i];

        const float x = settings->getClapperPosition (i);
        clapper.setPosition (x);

        const float r = rate * settings->getPitchRatio();

        int delay = sampleOffset;
        float gf = 1.0f;

        // With looseness at or below 0.001 every clapper is on time, and no random numbers are
        // drawn for timing.
        if (i != leadClapper && looseness > 0.001f)
        {
            // Example: g = 1, looseness 1, 48 kHz and 120 BPM give 0.07 × 48000 = 3360 samples,
            // which is 70 ms late. At 240 BPM the delay is half that.
            float g;

            // g is a half-normal value, drawn again above 2, so it lies in [0, 2].
            do
                g = std::abs (gaussian (1.0f));
            while (g > 2.0f);

            // Bounded so that an absurd tempo cannot overflow the sample count.
            const float late = 0.07f * g * looseness * sampleRate * 120.0f / tempo;
            delay += (int) std::min (late, maxDelaySamples);

            // A clap more than one sigma late also loses gain: g = 2 gives gf = 0.5.
            if (g > 1.0f)
                gf -= (g - 1.0f) * 0.5f;
        }

        const float scaled = std::round ((float) velocity * strength * gf);
        // The clamp keeps the float-to-int conversion defined, and a non-finite product becomes
        // velocity 1.
        int v = std::isfinite (scaled) ? (int) std::clamp (scaled, -1000.0f, 1000.0f) : 1;

        if (velVar > 0.001f)
        {
            float z;

            do
                z = gaussian (1.0f);
            while (std::abs (z) > 2.0f);

            // z in [-2, 2] moves the velocity by up to velVar × 100. With velVar 0.1 that is at
            // most 10.
            v += (int) (z * velVar * 0.5f * 100.0f);
        }

        v = std::clamp (v, 1, 127);

        const int layer = getVelocityLayer (v, sound);
        const float vn = (float) v / 127.0f;
        // Gain is the velocity squared: 127 gives 1 and 64 gives about 0.25. Below about velocity
        // 20, where (20/127)^2 ≈ 0.025, the floor holds.
        const float gain = std::max (0.025f, vn * vn);
        const int variation = settings->nextClapRoundRobin();
        clapper.trigger (sound, layer, variation, delay, gain);

        // Delays are reported in whole milliseconds: 3360 samples at 48 kHz is 70.
        if (notifications != nullptr)
            notifications->postClapperTriggered (i, v, (int) ((float) delay * 1000.0f / sampleRate));

        clapper.setPlaybackRate (r);

        // Sound 3 gets no echo chamber; its clapper loads an echo recording of its own instead.
        if (sound < 3)
        {
            auto& echo = echoArray[(size_t) i];
            const int echoLayer = getVelocityLayer (v, 4);
            const int echoVariation = settings->nextEchoRoundRobin();
            echo.trigger (sound, echoLayer, echoVariation, delay, gain);
            echo.setPosition (x);
            echo.setPlaybackRate (r);
        }
    }

    if (notifications != nullptr)
        notifications->postNoteOn (sound, (int) ((float) sampleOffset * 1000.0f / sampleRate));

    // Set once all clappers are triggered. active makes getNextAudioBlock render from the next
    // block on.
    outputGain = gainCompensation[(size_t) (n - 1)];
    active = true;
}

void Director::prepareToPlay (int samplesPerBlockExpected, double newSampleRate)
{
    mainMixer.prepareToPlay (samplesPerBlockExpected, newSampleRate);
    sampleRate = (float) newSampleRate;
}

void Director::releaseResources()
{
    mainMixer.releaseResources();
}

void Director::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (! active)
    {
        info.clearActiveBufferRegion();
        return;
    }

    mainMixer.getNextAudioBlock (info);

    for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
        info.buffer->applyGain (ch, info.startSample, info.numSamples, outputGain);

    // active stays set while any clapper or echo chamber still plays, and the scan stops at the
    // first one that does. Once all are silent, the next block only clears the region.
    active = false;

    for (int i = 0; i < maxClappers && ! active; ++i)
        active = clapperArray[(size_t) i].isPlaying() || echoArray[(size_t) i].isPlaying();
}

//==============================================================================
namespace
{
   #if defined (__GNUC__)
    using Pair = double __attribute__ ((vector_size (16)));
    using FloatPair = float __attribute__ ((vector_size (8)));

    // Through a float vector: GCC 12 folds (double) (float) v[i] on vector elements away.
    VELMORA_INLINE_INTO_CLONES Pair roundedToFloat (Pair v) noexcept
    {
        // Rounds each half to float precision and back, as a stage that hands a float to the next
        // would.
        return __builtin_convertvector (__builtin_convertvector (v, FloatPair), Pair);
    }
   #else
    struct Pair
    {
        double v[2];
        double operator[] (int i) const noexcept { return v[i]; }
        friend Pair operator* (Pair a, Pair b) noexcept { return { a.v[0] * b.v[0], a.v[1] * b.v[1] }; }
        friend Pair operator+ (Pair a, Pair b) noexcept { return { a.v[0] + b.v[0], a.v[1] + b.v[1] }; }
        friend Pair operator- (Pair a, Pair b) noexcept { return { a.v[0] - b.v[0], a.v[1] - b.v[1] }; }
    };

    VELMORA_INLINE_INTO_CLONES Pair roundedToFloat (Pair v) noexcept
    {
        return { (double) (float) v.v[0], (double) (float) v.v[1] };
    }
   #endif

    /** A stereo tone stage's two sections, left and right in the two halves. */
    struct StageState
    {
        Pair b0, b1, b2, a1, a2, x1, x2, y1, y2;
    };

    // One chamber's tone stages. owners are the equalisers whose sections the state is copied from
    // and back to; left and right point at the samples, which are filtered in place.
    struct Lane
    {
        std::array<StageState, EchoChamber::maxToneStages> stages;
        std::array<ParametricEQ*, EchoChamber::maxToneStages> owners;
        int numStages = 0;
        float* left = nullptr;
        float* right = nullptr;
    };

    /** One sample of one lane through its stages. */
    template <int numStages>
    VELMORA_INLINE_INTO_CLONES void filterLaneSample (Lane& lane, int i) noexcept
    {
        // Left and right go through each stage together, with the operations of Biquad::process in
        // the same order. Each stage's stored input is the float-valued sample it received.
        Pair x { (double) lane.left[i], (double) lane.right[i] };

        for (int s = 0; s < numStages; ++s)
        {
            auto& q = lane.stages[(size_t) s];
            const Pair y = q.b0 * x + q.b1 * q.x1 + q.b2 * q.x2 - q.a1 * q.y1 - q.a2 * q.y2;
            q.x2 = q.x1;
            q.x1 = x;
            q.y2 = q.y1;
            q.y1 = y;
            x = roundedToFloat (y);
        }

        lane.left[i] = (float) x[0];
        lane.right[i] = (float) x[1];
    }

    template <int numStages>
    VELMORA_INLINE_INTO_CLONES void filterLanes (Lane* lanes, int numLanes, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            for (int c = 0; c < numLanes; ++c)
                filterLaneSample<numStages> (lanes[c], i);
    }

   #if VELMORA_HAS_VECTOR_CLONES
    // Two lanes in one 256-bit vector: left and right of one, then of the other.
    using Quad = double __attribute__ ((vector_size (32)));
    using FloatQuad = float __attribute__ ((vector_size (16)));

    struct QuadStage
    {
        Quad b0, b1, b2, a1, a2, x1, x2, y1, y2;
    };

    /** The same arithmetic as filterLanes, two lanes per vector (wide where
        the clone's target has 256-bit vectors); an odd last lane goes alone.
        Each pair's samples are interleaved into a scratch a chunk at a time,
        so that the recursion loads and stores whole vectors. */
    template <int numStages>
    VELMORA_INLINE_INTO_CLONES void filterLanesInPairs (Lane* lanes, int numLanes, int numSamples) noexcept
    {
        const int numPairs = numLanes / 2;
        // numLanes is at most maxClappers, so the pairs fit. Coefficients and state are copied
        // into quads here, and only the state goes back at the end.
        QuadStage quads[Director::maxClappers / 2][numStages];

        for (int p = 0; p < numPairs; ++p)
        {
            for (int s = 0; s < numStages; ++s)
            {
                const auto& a = lanes[2 * p].stages[(size_t) s];
                const auto& b = lanes[2 * p + 1].stages[(size_t) s];
               #define VELMORA_JOIN(m) Quad { a.m[0], a.m[1], b.m[0], b.m[1] }
                quads[p][s] = { VELMORA_JOIN (b0), VELMORA_JOIN (b1), VELMORA_JOIN (b2),
                                VELMORA_JOIN (a1), VELMORA_JOIN (a2), VELMORA_JOIN (x1),
                                VELMORA_JOIN (x2), VELMORA_JOIN (y1), VELMORA_JOIN (y2) };
               #undef VELMORA_JOIN
            }
        }

        // With an odd count, the last lane is filtered on its own, in step with the pairs sample
        // by sample.
        Lane* const odd = (numLanes % 2) != 0 ? lanes + numLanes - 1 : nullptr;

        constexpr int chunk = 32;
        FloatQuad io[Director::maxClappers / 2][chunk];

        for (int from = 0; from < numSamples; from += chunk)
        {
            // The last chunk may be short: 100 samples run as 32, 32, 32 and 4.
            const int length = std::min (chunk, numSamples - from);

            for (int p = 0; p < numPairs; ++p)
            {
                const float* const al = lanes[2 * p].left + from;
                const float* const ar = lanes[2 * p].right + from;
                const float* const bl = lanes[2 * p + 1].left + from;
                const float* const br = lanes[2 * p + 1].right + from;

                for (int j = 0; j < length; ++j)
                    io[p][j] = FloatQuad { al[j], ar[j], bl[j], br[j] };
            }

            for (int j = 0; j < length; ++j)
            {
                for (int p = 0; p < numPairs; ++p)
                {
                    // Element by element: GCC 12 widens a whole FloatQuad in two halves through the stack.
                    const FloatQuad in = io[p][j];
                    Quad x { (double) in[0], (double) in[1], (double) in[2], (double) in[3] };
                    // numStages is at least 1 here, so the last stage always sets rounded, which
                    // becomes the pair's output.
                    FloatQuad rounded {};

                    for (int s = 0; s < numStages; ++s)
                    {
                        auto& q = quads[p][s];
                        const Quad y = q.b0 * x + q.b1 * q.x1 + q.b2 * q.x2 - q.a1 * q.y1 - q.a2 * q.y2;
                        q.x2 = q.x1;
                        q.x1 = x;
                        q.y2 = q.y1;
                        q.y1 = y;
                        rounded = __builtin_convertvector (y, FloatQuad);
                        x = Quad { (double) rounded[0], (double) rounded[1], (double) rounded[2], (double) rounded[3] };
                    }

                    io[p][j] = rounded;
                }

                // from + j indexes the whole block, because the odd lane is not copied into io.
                if (odd != nullptr)
                    filterLaneSample<numStages> (*odd, from + j);
            }

            for (int p = 0; p < numPairs; ++p)
            {
                float* const al = lanes[2 * p].left + from;
                float* const ar = lanes[2 * p].right + from;
                float* const bl = lanes[2 * p + 1].left + from;
                float* const br = lanes[2 * p + 1].right + from;

                for (int j = 0; j < length; ++j)
                {
                    al[j] = io[p][j][0];
                    ar[j] = io[p][j][1];
                    bl[j] = io[p][j][2];
                    br[j] = io[p][j][3];
                }
            }
        }

        // Coefficients do not change within a block, so only the state is copied back to the
        // lanes.
        for (int p = 0; p < numPairs; ++p)
        {
            for (int s = 0; s < numStages; ++s)
            {
                const auto& q = quads[p][s];
                auto& a = lanes[2 * p].stages[(size_t) s];
                auto& b = lanes[2 * p + 1].stages[(size_t) s];
                a.x1 = Pair { q.x1[0], q.x1[1] };  b.x1 = Pair { q.x1[2], q.x1[3] };
                a.x2 = Pair { q.x2[0], q.x2[1] };  b.x2 = Pair { q.x2[2], q.x2[3] };
                a.y1 = Pair { q.y1[0], q.y1[1] };  b.y1 = Pair { q.y1[2], q.y1[3] };
                a.y2 = Pair { q.y2[0], q.y2[1] };  b.y2 = Pair { q.y2[2], q.y2[3] };
            }
        }
    }
   #endif

    template <int numStages>
    VELMORA_INLINE_INTO_CLONES void filterGroup (Lane* lanes, int numLanes, int numSamples) noexcept
    {
       #if VELMORA_HAS_VECTOR_CLONES
        filterLanesInPairs<numStages> (lanes, numLanes, numSamples);
       #else
        filterLanes<numStages> (lanes, numLanes, numSamples);
       #endif
    }

    /** Exactly each stage's own per-sample arithmetic (the stages hand each
        other floats), with all lanes advanced one sample at a time. */
    VELMORA_VECTOR_CLONES
    void filterSideBySide (Lane* lanes, int numLanes, int numSamples) noexcept
    {
        for (int c = 0; c < numLanes; ++c)
        {
            auto& lane = lanes[c];

            // Each lane's coefficients and state are copied from its equalisers' left and right
            // sections before the block. Only the state is written back after it.
            for (int s = 0; s < lane.numStages; ++s)
            {
                const auto l = lane.owners[(size_t) s]->getLeftSection().getSnapshot();
                const auto r = lane.owners[(size_t) s]->getRightSection().getSnapshot();
                lane.stages[(size_t) s] = { Pair { l.b0, r.b0 }, Pair { l.b1, r.b1 }, Pair { l.b2, r.b2 },
                                            Pair { l.a1, r.a1 }, Pair { l.a2, r.a2 }, Pair { l.x1, r.x1 },
                                            Pair { l.x2, r.x2 }, Pair { l.y1, r.y1 }, Pair { l.y2, r.y2 } };
            }
        }

        // Lanes with the same number of stages together, so that the inner loops have fixed lengths.
        for (int from = 0; from < numLanes;)
        {
            int to = from + 1;

            // Only neighbouring lanes with equal counts are grouped, so counts 1, 2, 1 make three
            // groups.
            while (to < numLanes && lanes[to].numStages == lanes[from].numStages)
                ++to;

            switch (lanes[from].numStages)
            {
                case 1:  filterGroup<1> (lanes + from, to - from, numSamples); break;
                case 2:  filterGroup<2> (lanes + from, to - from, numSamples); break;
                default: filterGroup<3> (lanes + from, to - from, numSamples); break;
            }

            from = to;
        }

        for (int c = 0; c < numLanes; ++c)
        {
            auto& lane = lanes[c];

            for (int s = 0; s < lane.numStages; ++s)
            {
                const auto& q = lane.stages[(size_t) s];
                lane.owners[(size_t) s]->getLeftSection().setState (q.x1[0], q.x2[0], q.y1[0], q.y2[0]);
                lane.owners[(size_t) s]->getRightSection().setState (q.x1[1], q.x2[1], q.y1[1], q.y2[1]);
            }
        }
    }
}

// Every chamber also feeds a plain mixer, which serves blocks that cannot take the side-by-side
// path.
Director::EchoBank::EchoBank (std::array<EchoChamber, maxClappers>& chambers)
    : echoes (chambers)
{
    for (auto& echo : echoes)
        fallback.addInputSource (&echo);
}

void Director::EchoBank::prepareToPlay (int samplesPerBlockExpected, double newSampleRate)
{
    fallback.prepareToPlay (samplesPerBlockExpected, newSampleRate);

    // The scratch must be set before this runs. Each buffer gets two channels and at least one
    // sample and is cleared, and scratchClear starts true to match.
    for (auto& buffer : *scratch)
    {
        buffer.setSize (2, std::max (1, samplesPerBlockExpected));
        buffer.clear();
    }

    scratchClear = true;
}

void Director::EchoBank::releaseResources()
{
    fallback.releaseResources();

    // Zero-length buffers make the capacity 0, so later blocks take the fallback.
    for (auto& buffer : *scratch)
        buffer.setSize (2, 0);
}

void Director::EchoBank::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const int n = info.numSamples;
    auto& blocks = *scratch;
    // The capacity is read from chamber 1's buffer; prepareToPlay gives every buffer the same
    // size.
    const int capacity = blocks[1].getNumSamples();

    // Empty blocks, blocks longer than the scratch, and outputs with fewer than two channels go
    // through the fallback mixer.
    if (n <= 0 || n > capacity || info.buffer->getNumChannels() < 2)
    {
        fallback.getNextAudioBlock (info);
        return;
    }

    std::array<Lane, maxClappers> lanes;
    std::array<bool, maxClappers> rendered {};
    int numLanes = 0;

    for (int c = 0; c < maxClappers; ++c)
    {
        // The first chamber renders straight into the region, the others into their own scratch.
        const auto region = c == 0 ? info : juce::AudioSourceChannelInfo (&blocks[(size_t) c], 0, n);
        // The lane at numLanes is filled in place and kept only if the chamber rendered and has
        // stages; otherwise the next chamber overwrites it.
        auto& lane = lanes[(size_t) numLanes];

        rendered[(size_t) c] = echoes[(size_t) c].renderBeforeToneStages (region, lane.owners.data(), lane.numStages);

        if (rendered[(size_t) c] && lane.numStages > 0)
        {
            lane.left = region.buffer->getWritePointer (0, region.startSample);
            lane.right = region.buffer->getWritePointer (1, region.startSample);
            ++numLanes;
        }
    }

    // After this every chamber's output is filtered: chamber 0 in the output region, the others in
    // their own scratch.
    filterSideBySide (lanes.data(), numLanes, n);

    const int channels = std::min (info.buffer->getNumChannels(), 2);

    for (int c = 1; c < maxClappers; ++c)
    {
        // As with one shared scratch: a silent input clears it (marking it
        // clear only when the whole of it), one that sounds marks it written,
        // and a scratch marked clear is not added.
        auto& buffer = blocks[(size_t) c];

        if (rendered[(size_t) c])
            scratchClear = false;
        else if (! scratchClear)
            scratchClear = (n == capacity);

        // JUCE's clear() marks a buffer clear, and addFrom skips a clear source. getWritePointer
        // marks the buffer written, so the add below includes it.
        if (scratchClear)
            buffer.clear();
        else
            buffer.getWritePointer (0);

        // Chambers 1 onward are added on top of chamber 0, which is already in the region.
        for (int ch = 0; ch < channels; ++ch)
            info.buffer->addFrom (ch, info.startSample, buffer, ch, 0, n);
    }
}
