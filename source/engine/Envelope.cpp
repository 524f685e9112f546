#include "Envelope.h"
#include "KV4Settings.h"

#include <cmath>

void Envelope::prepareToPlay (int samplesPerBlockExpected, double newSampleRate)
{
    sampleRate = (float) newSampleRate;

    if (source != nullptr)
        source->prepareToPlay (samplesPerBlockExpected, newSampleRate);
}

void Envelope::releaseResources()
{
    if (source != nullptr)
        source->releaseResources();
}

void Envelope::start (int delaySamples)
{
    state = Hold;
    holdCounter = delaySamples + (int) std::lround (0.05f * sampleRate);
}

void Envelope::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (source != nullptr)
        source->getNextAudioBlock (info);
    else
        info.clearActiveBufferRegion();

    const int n = info.numSamples;

    if (n <= 0)
        return;

    // Once per block: the hub may change them between blocks.
    const float step = settings != nullptr ? settings->getDecayStep() : 0.0f;
    const float curve = settings != nullptr ? settings->getDecayCurve() : 0.5f;
    const float k = 1.0f - 1.0f / curve;

    float* l = info.buffer->getWritePointer (0, info.startSample);
    float* r = info.buffer->getWritePointer (1, info.startSample);

    float p = phase;

    for (int i = 0; i < n; ++i)
    {
        float gain = 0.0f;

        if (state == Hold)
        {
            gain = 1.0f;

            // "<= 0" rather than "== 0": a negative delay must not hold for ever.
            if (--holdCounter <= 0)
            {
                state = Decay;
                phase = 0.0f;
                p = 0.0f;
            }
        }
        else if (state == Decay)
        {
            gain = 1.0f - p / (p + k * (p - 1.0f));
            p += step;

            if (p > 1.0f)
                state = Finished;
        }

        l[i] *= gain;
        r[i] *= gain;
    }

    phase = p;
}
