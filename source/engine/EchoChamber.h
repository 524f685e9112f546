#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "Envelope.h"
#include "Panner.h"
#include "ParametricEQ.h"
#include "Sample.h"
#include "StereoSpread.h"

class KV4Settings;

/** Stereo position of the room sound for a clapper at x: never further out than x itself. */
float roomPosition (float x, float spread, float pan);

/** Narrowing of the room sound for the hub's spread: below 0.25 it closes towards mono. */
float roomWidth (float spread);

/**
    The echo-chamber return of one clapper for Basic, Bright and Soft: a
    recording of the echo set, narrowed and panned like the room sound,
    shaped by the decay envelope and coloured by tone stages chosen by clap
    type, which follow the pitch.
*/
class EchoChamber : public juce::AudioSource
{
public:
    EchoChamber();
    ~EchoChamber() override = default;

    void prepareToPlay (int samplesPerBlockExpected, double newSampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void setSettings (KV4Settings* hub);

    void load (int layer, int variation);
    void trigger (int sound, int layer, int variation, int delaySamples, float newGain);
    void setPosition (float x);
    void setPlaybackRate (float rate);
    bool isPlaying() const noexcept                     { return sample.isPlaying(); }

    /** getNextAudioBlock without the tone stages: true when it rendered, and
        then the enabled stages (in order, coefficients current, at most
        maxToneStages) are left for the caller to run over the region. */
    static constexpr int maxToneStages = 3;
    bool renderBeforeToneStages (const juce::AudioSourceChannelInfo& info, ParametricEQ** stages, int& numStages);

    float getGain() const noexcept                      { return gain; }
    const Sample& getSample() const noexcept            { return sample; }
    const Panner& getPanner() const noexcept            { return panner; }
    const StereoSpread& getStereoSpread() const noexcept { return stereoSpread; }
    const ParametricEQ& getSoftCut() const noexcept     { return softCut; }
    const ParametricEQ& getBrightCut() const noexcept   { return brightCut; }
    const ParametricEQ& getBrightBoost() const noexcept { return brightBoost; }

    static constexpr float sampleMaterialRate = 96000.0f;

private:
    float gain = 1.0f;
    float sampleRate = 44100.0f;
    Sample sample;
    Panner panner;
    KV4Settings* settings = nullptr;
    ParametricEQ softCut;
    ParametricEQ brightCut;
    ParametricEQ brightBoost;
    StereoSpread stereoSpread;
    Envelope envelope;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EchoChamber)
};
