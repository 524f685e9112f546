/*
 * Keeps a stereo peaking filter's settings and rebuilds both Biquad sections from them only after
 * a setter has flagged a change, either at the next filtering call or at once in prepareToPlay.
 * Audio arrives through getNextAudioBlock, which pulls the source and filters in place, or through
 * processSilence and readyToFilter for callers that fill the buffer themselves. All three paths
 * share the dirty flag and the stored sample rate.
 */
#include "ParametricEQ.h"

namespace
{
    // Stores the value; a change (NaN on either side counts as one) marks the sections stale.
    inline void storeSetting (float& stored, float value, bool& dirty) noexcept
    {
        // The negated equality makes a NaN on either side count as a change, so it forces a
        // rebuild.
        if (! (value == stored))
            dirty = true;

        stored = value;
    }
}

void ParametricEQ::setGain (float dB)                       { storeSetting (gainDb, dB, dirty); }
void ParametricEQ::setFrequency (float hz)                  { storeSetting (frequency, hz, dirty); }
void ParametricEQ::setFrequencyMultiplier (float multiplier) { storeSetting (frequencyMultiplier, multiplier, dirty); }
void ParametricEQ::setBandwidth (float octaves)             { storeSetting (bandwidth, octaves, dirty); }

void ParametricEQ::updateSections (double rate)
{
    // The two settings multiply: 5000 Hz times 2 gives a 10000 Hz centre, and both channels get
    // the same coefficients.
    const float centre = frequency * frequencyMultiplier;
    left.set (type, gainDb, centre, rate, bandwidth);
    right.set (type, gainDb, centre, rate, bandwidth);
}

void ParametricEQ::prepareToPlay (int samplesPerBlockExpected, double newSampleRate)
{
    // This uses the new rate directly, because sampleRate is only stored afterwards. Clearing
    // dirty then spares the first block a second rebuild.
    updateSections (newSampleRate);

    if (source != nullptr)
        source->prepareToPlay (samplesPerBlockExpected, newSampleRate);

    sampleRate = (float) newSampleRate;
    dirty = false;
}

void ParametricEQ::releaseResources()
{
    if (source != nullptr)
        source->releaseResources();
}

void ParametricEQ::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (source != nullptr)
        source->getNextAudioBlock (info);
    else
        info.clearActiveBufferRegion();

    // This filters whatever the source wrote, or the cleared region when there is no source.
    process (info);
}

bool ParametricEQ::processSilence (const juce::AudioSourceChannelInfo& info)
{
    // When the filter is disabled or the region is empty, nothing touches the region, so it is
    // still all +0.
    if (! enabled || info.numSamples <= 0)
        return true;

    if (dirty)
    {
        updateSections (sampleRate);
        dirty = false;
    }

    // Resting sections with a positive b0 keep +0 input at +0, so only their state is advanced
    // instead of filtering each sample.
    if (left.isAtRest() && right.isAtRest() && left.getB0() > 0.0 && right.getB0() > 0.0)
    {
        left.processSilence (info.numSamples);
        right.processSilence (info.numSamples);
        return true;
    }

    process (info);
    return false;
}

bool ParametricEQ::readyToFilter() noexcept
{
    if (! enabled)
        return false;

    if (dirty)
    {
        updateSections (sampleRate);
        dirty = false;
    }

    return true;
}

void ParametricEQ::process (const juce::AudioSourceChannelInfo& info)
{
    // Disabled: the input passes unchanged and the section states stay frozen.
    if (! enabled || info.numSamples <= 0)
        return;

    if (dirty)
    {
        updateSections (sampleRate);
        dirty = false;
    }

    const int n = info.numSamples;
    float* l = info.buffer->getWritePointer (0, info.startSample);
    float* r = info.buffer->getWritePointer (1, info.startSample);

    for (int i = 0; i < n; ++i)
    {
        // Each sample runs through its channel's section in double precision and is rounded back
        // to float.
        l[i] = (float) left.process ((double) l[i]);
        r[i] = (float) right.process ((double) r[i]);
    }
}
