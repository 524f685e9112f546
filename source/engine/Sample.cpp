#include "Sample.h"

#include <cmath>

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

    readPosition = position;

    for (; i < n; ++i)
    {
        outL[i] = 0.0f;
        outR[i] = 0.0f;
    }
}
