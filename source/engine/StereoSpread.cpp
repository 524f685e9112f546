/*
 * Passes a source's audio through, then cross-blends its left and right channels in place by the
 * share that the width leaves over.
 */
#include "StereoSpread.h"

void StereoSpread::setWidth (float w)
{
    width = juce::jlimit (0.0f, 1.0f, w);
}

void StereoSpread::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    if (source != nullptr)
        source->prepareToPlay (samplesPerBlockExpected, sampleRate);
}

void StereoSpread::releaseResources()
{
    if (source != nullptr)
        source->releaseResources();
}

void StereoSpread::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (source == nullptr)
    {
        info.clearActiveBufferRegion();
        return;
    }

    source->getNextAudioBlock (info);

    // Width 1 returns early; the negated test also sends a NaN width this way.
    if (! (width < 1.0f) || info.numSamples <= 0)
        return;

    // Example: width 0.5 gives v = 0.25, so each side keeps 75% of itself and takes 25% of the
    // other. Width 0 gives v = 0.5, so both sides become their average.
    const float v = 0.5f - 0.5f * width;
    const int n = info.numSamples;
    float* l = info.buffer->getWritePointer (0, info.startSample);
    float* r = info.buffer->getWritePointer (1, info.startSample);

    for (int i = 0; i < n; ++i)
    {
        const float inL = l[i];
        const float inR = r[i];
        l[i] = (1.0f - v) * inL + v * inR;
        r[i] = (1.0f - v) * inR + v * inL;
    }
}
