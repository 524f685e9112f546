#include "Panner.h"

#include <cmath>

void Panner::setPan (float x)
{
    // Outside 0..1 one sine goes negative and its power 1.5 is NaN; NaN itself lands on the left.
    if (! (x >= 0.0f))
        x = 0.0f;
    else if (x > 1.0f)
        x = 1.0f;

    // A clapper keeps its place from clap to clap: the sines and powers are
    // most of what starting a clap costs.
    if (x == position)
        return;

    position = x;

    const float halfPi = 1.5707964f;
    gainLeft = std::pow (std::sin ((1.0f - x) * halfPi), 1.5f);
    gainRight = std::pow (std::sin (x * halfPi), 1.5f);
}

void Panner::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    if (source != nullptr)
        source->prepareToPlay (samplesPerBlockExpected, sampleRate);
}

void Panner::releaseResources()
{
    if (source != nullptr)
        source->releaseResources();
}

void Panner::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (source == nullptr)
    {
        info.clearActiveBufferRegion();
        return;
    }

    source->getNextAudioBlock (info);

    if (info.numSamples <= 0)
        return;

    info.buffer->applyGain (0, info.startSample, info.numSamples, gainLeft);
    info.buffer->applyGain (1, info.startSample, info.numSamples, gainRight);
}
