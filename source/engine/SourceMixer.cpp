/*
 * Mixes the registered inputs into the caller's region. The first input renders in place. Each
 * further input renders into the scratch buffer in chunks no longer than the size prepareToPlay
 * gave it, and those chunks are added onto the region channel by channel.
 */
#include "SourceMixer.h"

#include <algorithm>

bool SourceMixer::addInputSource (juce::AudioSource* input)
{
    // A null input or a full array returns false. The count only grows, so inputs are mixed in the
    // order they were added.
    if (input == nullptr || numInputs >= maxInputs)
        return false;

    inputs[(size_t) numInputs++] = input;
    return true;
}

void SourceMixer::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    // The engine is stereo; every input writes two channels.
    scratch->setSize (2, std::max (1, samplesPerBlockExpected));
    scratch->clear();

    for (int i = 0; i < numInputs; ++i)
        inputs[(size_t) i]->prepareToPlay (samplesPerBlockExpected, sampleRate);
}

void SourceMixer::releaseResources()
{
    for (int i = 0; i < numInputs; ++i)
        inputs[(size_t) i]->releaseResources();

    scratch->setSize (2, 0);
}

void SourceMixer::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (numInputs == 0)
    {
        info.clearActiveBufferRegion();
        return;
    }

    inputs[0]->getNextAudioBlock (info);

    if (numInputs == 1 || info.numSamples <= 0)
        return;

    const int capacity = scratch->getNumSamples();

    // Not prepared: there is nowhere to render the other inputs without allocating.
    if (capacity <= 0)
    {
        jassertfalse;
        return;
    }

    // Only the first two channels get the later inputs; any further channel of the region keeps
    // the first input's output alone.
    const int channels = std::min (info.buffer->getNumChannels(), scratch->getNumChannels());

    for (int i = 1; i < numInputs; ++i)
    {
        for (int done = 0; done < info.numSamples;)
        {
            // Example: a 1000-sample block with a 512-sample scratch renders 512 and then 488
            // samples, so each input advances through the whole block in order.
            const int count = std::min (capacity, info.numSamples - done);
            inputs[(size_t) i]->getNextAudioBlock (juce::AudioSourceChannelInfo (scratch, 0, count));

            for (int ch = 0; ch < channels; ++ch)
                info.buffer->addFrom (ch, info.startSample + done, *scratch, ch, 0, count);

            done += count;
        }
    }
}
