#include "Sample.h"
#include "VectorTargets.h"

#include <algorithm>
#include <cmath>

namespace
{
    template <int fixedStride>
    VELMORA_INLINE_INTO_CLONES void readStrided (const float* in0, const float* in1, float* l, float* r, int count, float g, int stride) noexcept
    {
        // A literal stride lets the compiler load whole vectors and pick the frames out.
        if constexpr (fixedStride > 0)
            stride = fixedStride;

        for (int j = 0; j < count; ++j)
        {
            const int index = j * stride;
            l[j] = g * (in0[index] * 1.0f + in0[index + 1] * 0.0f);
            r[j] = g * (in1[index] * 1.0f + in1[index + 1] * 0.0f);
        }
    }

    // Out of line with a wide copy (VectorTargets.h).
    VELMORA_VECTOR_CLONES
    void readWholeSteps (const float* in0, const float* in1, float* l, float* r, int count, float g, int stride) noexcept
    {
        if (stride == 2)
            readStrided<2> (in0, in1, l, r, count, g, stride);
        else if (stride == 1)
            readStrided<1> (in0, in1, l, r, count, g, stride);
        else
            readStrided<0> (in0, in1, l, r, count, g, stride);
    }

    // Each frame reads from its own position: no wider copy pays here.
    void readFractionalSteps (const float* in0, const float* in1, float* l, float* r, int count, float g,
                              double position, double step) noexcept
    {
        for (int j = 0; j < count; ++j)
        {
            const double at = position + (double) j * step;
            const int index = (int) at;
            const float t = (float) (at - index);

            l[j] = g * (in0[index] * (1.0f - t) + in0[index + 1] * t);
            r[j] = g * (in1[index] * (1.0f - t) + in1[index + 1] * t);
        }
    }
}

void Sample::setBuffer (const juce::AudioBuffer<float>* b)
{
    // The read loop relies on the store's 4 zero frames at the end; a buffer without
    // channels or shorter than that would be read past its end, so it counts as absent.
    if (b != nullptr && (b->getNumChannels() < 1 || b->getNumSamples() < paddingFrames))
        b = nullptr;

    buffer = b;
    readPosition = 0.0;
    hasBuffer = (b != nullptr);

    if (b == nullptr)
        playing = false;
}

void Sample::start (int delaySamples)
{
    if (! hasBuffer)
        return;

    readPosition = 0.0;
    startDelay = delaySamples;
    playing = true;
}

void Sample::setPlaybackRate (float rate)
{
    // A negative or non-finite rate would move the read position out of the recording.
    if (std::isfinite (rate) && rate >= 0.0f)
        increment = rate;
}

void Sample::prepareToPlay (int, double)
{
}

void Sample::releaseResources()
{
    buffer = nullptr;
    hasBuffer = false;
    playing = false;
}

void Sample::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (! playing || buffer == nullptr)
    {
        info.clearActiveBufferRegion();
        return;
    }

    const int n = info.numSamples;

    if (n <= 0)
        return;

    const float* in0 = buffer->getReadPointer (0);
    const float* in1 = buffer->getNumChannels() >= 2 ? buffer->getReadPointer (1) : in0;
    const double lastStart = (double) (buffer->getNumSamples() - paddingFrames);

    float* outL = info.buffer->getWritePointer (0, info.startSample);
    float* outR = info.buffer->getWritePointer (1, info.startSample);

    int i = 0;

    // The delay carries over from block to block.
    for (; startDelay > 0 && i < n; ++i, --startDelay)
    {
        outL[i] = 0.0f;
        outR[i] = 0.0f;
    }

    // Locals: the output stores could otherwise alias the members and force a reload per sample.
    const float g = gain;
    const double step = increment;
    double position = readPosition;
    const int todo = n - i;

    if (todo <= 0)
        return;

    Run run;

    if (planRun (position, step, lastStart, todo, run))
    {
        // Every position of the run is computed directly; it equals the running sum exactly.
        const int count = run.frames;
        float* const l = outL + i;
        float* const r = outR + i;

        prefetchRange (in0, in1, (int) position, std::min ((int) (position + (double) count * step) + 2, buffer->getNumSamples() - 1));

        if (run.integerStep > 0)
        {
            // Whole-frame steps: every fraction is 0, so the frames a step apart are read in a plain stride.
            const int first = (int) position;
            readWholeSteps (in0 + first, in1 + first, l, r, count, g, run.integerStep);
        }
        else
        {
            readFractionalSteps (in0, in1, l, r, count, g, position, step);
        }

        i += count;
        position += (double) count * step;

        if (run.ends)
            playing = false;
    }
    else
    {
        for (; i < n;)
        {
            const int index = (int) position;
            const float t = (float) (position - index);

            const float l = in0[index] * (1.0f - t) + in0[index + 1] * t;
            const float r = in1[index] * (1.0f - t) + in1[index + 1] * t;

            outL[i] = g * l;
            outR[i] = g * r;
            ++i;

            position += step;

            if (position > lastStart)
            {
                playing = false;
                break;
            }
        }
    }

    readPosition = position;

    for (; i < n; ++i)
    {
        outL[i] = 0.0f;
        outR[i] = 0.0f;
    }
}

bool Sample::planRun (double position, double step, double lastStart, int maxFrames, Run& run) noexcept
{
    // Position p + k * step is exact in doubles (and so equal to k additions of
    // step) when step has at most 24 significant bits, as a float rate does,
    // and p and every position up to the end are whole multiples of step's
    // last bit that stay below 2^53 of them.
    if (! (step > 0.0 && std::isfinite (step) && position >= 0.0 && position <= lastStart))
        return false;

    int exponent = 0;
    std::frexp (step, &exponent);
    const int unitExponent = exponent - 24;

    const auto isWhole = [] (double v) { return v == std::floor (v); };

    if (! isWhole (std::ldexp (step, -unitExponent)) || ! isWhole (std::ldexp (position, -unitExponent))
        || ! (std::ldexp (lastStart + 2.0 * step, -unitExponent) < 9007199254740992.0))
        return false;

    // The run stops after the first frame whose next position passes lastStart.
    auto k = (juce::int64) std::floor ((lastStart - position) / step) + 1;
    k = std::clamp (k, (juce::int64) 1, (juce::int64) maxFrames + 1);

    while (k > 1 && position + (double) (k - 1) * step > lastStart)
        --k;

    while (k <= maxFrames && ! (position + (double) k * step > lastStart))
        ++k;

    run.ends = k <= maxFrames;
    run.frames = (int) std::min (k, (juce::int64) maxFrames);
    run.integerStep = (isWhole (step) && isWhole (position) && step <= 64.0) ? (int) step : 0;
    return true;
}

void Sample::prefetchRange (const float* in0, const float* in1, int from, int to) noexcept
{
   #if defined (__GNUC__)
    // The recordings are far larger than the caches and hundreds are read at
    // once, more streams than the hardware prefetcher follows.
    constexpr int floatsPerLine = 16;

    for (int index = from; index <= to; index += floatsPerLine)
    {
        __builtin_prefetch (in0 + index);
        __builtin_prefetch (in1 + index);
    }
   #else
    juce::ignoreUnused (in0, in1, from, to);
   #endif
}
