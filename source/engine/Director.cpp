#include "Director.h"
#include "ClapRandom.h"
#include "KV4Settings.h"
#include "NotificationQueue.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
    constexpr float oneTwelfth = 1.0f / 12.0f;
    constexpr float tenTwelfths = 10.0f / 12.0f;
}

Director::Director() = default;

void Director::setSettings (KV4Settings* hub)
{
    settings = hub;

    for (int i = 0; i < maxClappers; ++i)
    {
        clapperArray[(size_t) i].setSettings (hub);
        echoArray[(size_t) i].setSettings (hub);
        mainMixer.addInputSource (&clapperArray[(size_t) i]);
        echoMixer.addInputSource (&echoArray[(size_t) i]);
    }

    mainMixer.addInputSource (&echoMixer);
}

int Director::nextRandom() noexcept
{
    return random->next();
}

float Director::gaussian (float sigma)
{
    gaussHaveSpare = ! gaussHaveSpare;

    if (! gaussHaveSpare)
        return gaussZ1 * sigma;

    float u1, u2;

    do
    {
        u1 = (float) nextRandom() * 4.656612873077393e-10f;   // 2^-31
        u2 = (float) nextRandom() * 4.656612873077393e-10f;
    }
    while (u1 <= FLT_MIN);

    const float m = std::sqrt (-2.0f * std::log (u1));
    const float twoPi = 6.2831855f;
    gaussZ0 = m * std::cos (twoPi * u2);
    gaussZ1 = m * std::sin (twoPi * u2);

    return gaussZ0 * sigma;
}

int Director::getVelocityLayer (int velocity, int row) noexcept
{
    const auto& thresholds = velocityThresholds[std::clamp (row, 0, 4)];

    for (int i = 0; i < 5; ++i)
        if (thresholds[i] > (float) velocity)
            return i + 1;

    // Only velocities above 127 get here.
    return 5;
}

void Director::clap (int sound, int velocity, int sampleOffset)
{
    if (settings == nullptr)
        return;

    sound = std::clamp (sound, 0, 3);
    sampleOffset = std::max (0, sampleOffset);

    const int n = std::clamp (settings->getClappers(), 1, maxClappers);
    // (n + 10) / 12 with the single-precision constants nearest 1/12 and 10/12.
    const float looseness = settings->slop.get() * (oneTwelfth * (float) n + tenTwelfths);
    const float velVar = velocityVariance[(size_t) (n - 1)];
    const float bpm = settings->bpm.get();
    const float tempo = (std::isfinite (bpm) && bpm > 0.0f) ? bpm : 120.0f;
    const float strength = settings->strength.get();
    const float rate = 96000.0f / sampleRate;

    int leadClapper = n / 2;

    if (n % 2 == 0)
        leadClapper -= nextRandom() % 2;

    for (int i = 0; i < n; ++i)
    {
        auto& clapper = clapperArray[(size_t) i];

        const float x = settings->getClapperPosition (i);
        clapper.setPosition (x);

        const float r = rate * settings->getPitchRatio();

        int delay = sampleOffset;
        float gf = 1.0f;

        if (i != leadClapper && looseness > 0.001f)
        {
            float g;

            do
                g = std::abs (gaussian (1.0f));
            while (g > 2.0f);

            // Bounded so that an absurd tempo cannot overflow the sample count.
            const float late = 0.07f * g * looseness * sampleRate * 120.0f / tempo;
            delay += (int) std::min (late, maxDelaySamples);

            if (g > 1.0f)
                gf -= (g - 1.0f) * 0.5f;
        }

        const float scaled = std::round ((float) velocity * strength * gf);
        int v = std::isfinite (scaled) ? (int) std::clamp (scaled, -1000.0f, 1000.0f) : 1;

        if (velVar > 0.001f)
        {
            float z;

            do
                z = gaussian (1.0f);
            while (std::abs (z) > 2.0f);

            v += (int) (z * velVar * 0.5f * 100.0f);
        }

        v = std::clamp (v, 1, 127);

        const int layer = getVelocityLayer (v, sound);
        const float vn = (float) v / 127.0f;
        const float gain = std::max (0.025f, vn * vn);
        const int variation = settings->nextClapRoundRobin();
        clapper.trigger (sound, layer, variation, delay, gain);

        if (notifications != nullptr)
            notifications->postClapperTriggered (i, v, (int) ((float) delay * 1000.0f / sampleRate));

        clapper.setPlaybackRate (r);

        if (sound < 3)
        {
            auto& echo = echoArray[(size_t) i];
            const int echoLayer = getVelocityLayer (v, 4);
            const int echoVariation = settings->nextEchoRoundRobin();
            echo.trigger (sound, echoLayer, echoVariation, delay, gain);
            echo.setPosition (x);
            echo.setPlaybackRate (r);
        }
    }

    if (notifications != nullptr)
        notifications->postNoteOn (sound, (int) ((float) sampleOffset * 1000.0f / sampleRate));

    outputGain = gainCompensation[(size_t) (n - 1)];
    active = true;
}

void Director::prepareToPlay (int samplesPerBlockExpected, double newSampleRate)
{
    mainMixer.prepareToPlay (samplesPerBlockExpected, newSampleRate);
    sampleRate = (float) newSampleRate;
}

void Director::releaseResources()
{
    mainMixer.releaseResources();
}

void Director::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (! active)
    {
        info.clearActiveBufferRegion();
        return;
    }

    mainMixer.getNextAudioBlock (info);

    for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
        info.buffer->applyGain (ch, info.startSample, info.numSamples, outputGain);

    active = false;

    for (int i = 0; i < maxClappers && ! active; ++i)
        active = clapperArray[(size_t) i].isPlaying() || echoArray[(size_t) i].isPlaying();
}
