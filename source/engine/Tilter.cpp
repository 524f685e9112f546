#include "Tilter.h"

#include <algorithm>
#include <cmath>

void Tilter::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    if (source != nullptr)
        source->prepareToPlay (samplesPerBlockExpected, sampleRate);

    const float fs = (float) sampleRate;
    fBase = 440.0f / fs;
    fNeg = 13000.0f / fs;
    fPos = 5000.0f / fs;

    // Sized here, never on the audio thread; longer blocks are filtered in chunks.
    scratch.setSize (2, std::max (1, samplesPerBlockExpected));

    left.reset();
    right.reset();
}

void Tilter::releaseResources()
{
    left.reset();
    right.reset();

    if (source != nullptr)
        source->releaseResources();
}

void Tilter::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (source == nullptr)
    {
        info.clearActiveBufferRegion();
        return;
    }

    source->getNextAudioBlock (info);
    process (info, false);
}

bool Tilter::processSilence (const juce::AudioSourceChannelInfo& info)
{
    if (source == nullptr)
        return true;

    return process (info, true);
}

bool Tilter::process (const juce::AudioSourceChannelInfo& info, bool inputSilent)
{
    const int n = info.numSamples;
    const int capacity = scratch.getNumSamples();
    const float t = tiltAmount;

    // Dead zone (also taken by a NaN tilt): dry, states and wet share untouched.
    if (! (std::abs (t) > 0.001f) || n <= 0)
        return inputSilent;

    // Not prepared: there is nowhere to filter into without allocating.
    if (capacity <= 0)
    {
        jassertfalse;
        return inputSilent;
    }

    const bool lowpass = t < 0.0f;
    float fc, target;

    if (lowpass)
    {
        const float u = 1.0f + t;
        fc = fBase + u * u * u * fNeg;
        target = t > -0.05f ? 0.0f : (t > -0.15f ? (0.05f + t) / -0.1f : 1.0f);
    }
    else
    {
        fc = fBase + t * t * t * fPos;
        target = t < 0.05f ? 0.0f : (t < 0.15f ? (t - 0.05f) / 0.1f : 1.0f);
    }

    left.setup (fc, 0.5f);
    right.setup (fc, 0.5f);

    // +0 into filters at rest (either sign of zero) comes out +0 and leaves
    // them at +0, and the mix of +0 with +0 is +0: only the wet share moves.
    const auto atRest = [] (const TptFilter& f)
    {
        return f.s1 == 0.0f && f.s2 == 0.0f && f.g >= 0.0f && std::isfinite (f.g)
            && f.h > 0.0f && std::isfinite (f.h) && std::isfinite (f.k);
    };

    if (inputSilent && atRest (left) && atRest (right) && std::isfinite (wetMix) && std::isfinite (target))
    {
        left.reset();
        right.reset();

        // Every step even when it is zero: adding +0 can turn a -0 share into +0.
        LinearRamp ramp (wetMix, (target - wetMix) / (float) n);

        for (int i = 0; i < n; ++i)
            ramp.next();

        ramp.finish();
        return true;
    }

    float* dryL = info.buffer->getWritePointer (0, info.startSample);
    float* dryR = info.buffer->getWritePointer (1, info.startSample);
    float* wetL = scratch.getWritePointer (0);
    float* wetR = scratch.getWritePointer (1);

    // One ramp across the whole block, also when it is filtered in several chunks.
    LinearRamp ramp (wetMix, (target - wetMix) / (float) n);

    for (int done = 0; done < n;)
    {
        const int count = std::min (capacity, n - done);

        if (lowpass)
        {
            left.processLowpass (dryL + done, wetL, count);
            right.processLowpass (dryR + done, wetR, count);
        }
        else
        {
            left.processHighpass (dryL + done, wetL, count);
            right.processHighpass (dryR + done, wetR, count);
        }

        float* outL = dryL + done;
        float* outR = dryR + done;

        for (int i = 0; i < count; ++i)
        {
            const float m = ramp.next();
            outL[i] = outL[i] + (wetL[i] - outL[i]) * m;
            outR[i] = outR[i] + (wetR[i] - outR[i]) * m;
        }

        done += count;
    }

    ramp.finish();
    return false;
}
