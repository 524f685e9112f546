/*
 * Wires one clapper's recordings into a fixed graph. The close recording goes to the close panner.
 * The ambience, plus the Snap echo through the envelope, goes through the room mixer (wrapped by
 * RoomSum), the stereo spread and the room panner. Both panners feed the output mixer. trigger
 * loads and starts every source with one delay, and each block reads the current gains from the
 * settings. Null settings give silence from load and fall back to a spread of 0.75 and a pan of 0.
 */
#include "Clapper.h"
#include "KV4Settings.h"
#include "SampleManager.h"

#include <algorithm>

Clapper::Clapper()
{
    closePanner.setSource (&closeSample);
    roomPanner.setSource (&stereoSpread);
    roomMixer.addInputSource (&ambienceSample);
    roomMixer.addInputSource (&envelope);
    outputMixer.addInputSource (&closePanner);
    outputMixer.addInputSource (&roomPanner);
    stereoSpread.setSource (&roomSum);
    envelope.setSource (&snapEchoSample);
}

void Clapper::setSettings (KV4Settings* hub)
{
    settings = hub;
    envelope.setSettings (hub);
}

void Clapper::load (int sound, int layer, int variation)
{
    const SampleManager* store = settings != nullptr ? settings->sampleManager : nullptr;

    if (store == nullptr)
    {
        closeSample.setBuffer (nullptr);
        ambienceSample.setBuffer (nullptr);
        snapEchoSample.setBuffer (nullptr);
        return;
    }

    // The close microphone index is clamped to 0 or 1. Index 2 is the ambience, and index 3 is the
    // echo recording, which only sound 3 loads.
    closeSample.setBuffer (store->getSample (sound, layer, std::clamp (settings->getCloseMicType(), 0, 1), variation));
    ambienceSample.setBuffer (store->getSample (sound, layer, 2, variation));
    snapEchoSample.setBuffer (sound == 3 ? store->getSample (3, layer, 3, variation) : nullptr);
}

void Clapper::trigger (int sound, int layer, int variation, int delaySamples, float gain)
{
    outputGain = gain;
    load (sound, layer, variation);

    // All four start with the same delay, so the recordings stay aligned with each other and with
    // the decay envelope.
    closeSample.start (delaySamples);
    ambienceSample.start (delaySamples);
    snapEchoSample.start (delaySamples);
    envelope.start (delaySamples);

    stereoSpread.setWidth (roomWidth (settings != nullptr ? settings->getSpread() : 0.75f));
}

void Clapper::setPosition (float x)
{
    closePanner.setPan (x);

    const float spread = settings != nullptr ? settings->getSpread() : 0.75f;
    const float pan = settings != nullptr ? settings->getPan() : 0.0f;
    roomPanner.setPan (roomPosition (x, spread, pan));
}

void Clapper::setPlaybackRate (float rate)
{
    closeSample.setPlaybackRate (rate);
    ambienceSample.setPlaybackRate (rate);
    snapEchoSample.setPlaybackRate (rate);
}

bool Clapper::isPlaying() const noexcept
{
    return ambienceSample.isPlaying() || snapEchoSample.isPlaying();
}

void Clapper::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    outputMixer.prepareToPlay (samplesPerBlockExpected, sampleRate);
}

void Clapper::releaseResources()
{
    outputMixer.releaseResources();
}

void Clapper::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (! isPlaying())
    {
        info.clearActiveBufferRegion();
        return;
    }

    // Every block, so that a change of the balance or the echo level reaches claps already sounding.
    if (settings != nullptr)
    {
        closeSample.setGain (settings->getCloseGain());
        ambienceSample.setGain (settings->getAmbienceGain());
        snapEchoSample.setGain (settings->getEchoGain());
    }

    outputMixer.getNextAudioBlock (info);

    // The trigger gain scales the summed mix, on every channel, after mixing.
    for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
        info.buffer->applyGain (ch, info.startSample, info.numSamples, outputGain);
}

void Clapper::RoomSum::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // Before a prepare with a positive block size, or after releaseResources, the full mixer runs
    // instead of the short cut.
    if (echo.isPlaying() || ! prepared)
    {
        mixer.getNextAudioBlock (info);
        return;
    }

    ambience.getNextAudioBlock (info);

    const int n = info.numSamples;

    if (n <= 0)
        return;

    for (int ch = 0; ch < std::min (info.buffer->getNumChannels(), 2); ++ch)
    {
        float* d = info.buffer->getWritePointer (ch, info.startSample);

        // Adding +0 changes only -0 samples, so this path gives the same values as the full mixer
        // would.
        for (int i = 0; i < n; ++i)
            d[i] = d[i] + 0.0f;
    }
}
