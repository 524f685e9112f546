#include "Envelope.h"
#include "KV4Settings.h"
#include "VectorTargets.h"

#include <algorithm>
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

namespace
{
    VELMORA_VECTOR_CLONES
    void applyDecayGains (const float* phases, int count, float k, float* l, float* r) noexcept
    {
        for (int j = 0; j < count; ++j)
        {
            const float gain = 1.0f - phases[j] / (phases[j] + k * (phases[j] - 1.0f));
            l[j] *= gain;
            r[j] *= gain;
        }
    }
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

    // The same per-sample gains and products as a sample-by-sample walk, in
    // runs: the hold multiplies by 1 (a no-op), the decay's phases are summed
    // one after the other and its gains then computed in a loop that vectorises.
    constexpr int chunk = 64;
    float phases[chunk];

    for (int i = 0; i < n;)
    {
        if (state == Hold)
        {
            // The counter ends the hold on the sample that takes it to zero or below.
            const int run = std::min (n - i, std::max (1, holdCounter));
            holdCounter -= run;
            i += run;

            if (holdCounter <= 0)
            {
                state = Decay;
                phase = 0.0f;
                p = 0.0f;
            }
        }
        else if (state == Decay)
        {
            const int limit = std::min (chunk, n - i);
            int count = 0;

            while (count < limit)
            {
                phases[count++] = p;
                p += step;

                if (p > 1.0f)
                {
                    state = Finished;
                    break;
                }
            }

            applyDecayGains (phases, count, k, l + i, r + i);
            i += count;
        }
        else
        {
            for (; i < n; ++i)
            {
                l[i] *= 0.0f;
                r[i] *= 0.0f;
            }
        }
    }

    phase = p;
}
