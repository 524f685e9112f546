#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "ClapRandom.h"
#include "Clapper.h"
#include "EchoChamber.h"
#include "SourceMixer.h"

#include <array>

class KV4Settings;
class NotificationQueue;

/**
    One voice of the pool: plays one clap of 1 to 8 humanised clappers. The
    middle clapper sounds on time, the others late by random amounts that grow
    with looseness and the number of clappers and shrink with the tempo; each
    gets its own velocity, layer, gain and round-robin take. Basic, Bright and
    Soft also sound each clapper's echo chamber.
*/
class Director : public juce::AudioSource
{
public:
    static constexpr int maxClappers = 8;

    /** Velocity spread by clapper count (index n - 1). */
    static constexpr std::array<float, maxClappers> velocityVariance { 0.0f, 0.0f, 0.0f, 0.25f, 0.25f, 0.25f, 0.5f, 0.5f };

    /** Level compensation by clapper count (index n - 1); 0.4999 for four is as designed. */
    static constexpr std::array<float, maxClappers> gainCompensation { 1.0f, 0.7071f, 0.5774f, 0.4999f, 0.4472f, 0.4082f, 0.378f, 0.3536f };

    /** Velocity layer thresholds by row: the clap type, or 4 for the echo set. */
    static constexpr float velocityThresholds[5][5] = {
        { 33.0f, 50.0f, 75.0f, 100.0f, 128.0f },
        { 33.0f, 50.0f, 75.0f, 100.0f, 128.0f },
        { 33.0f, 50.0f, 75.0f, 100.0f, 128.0f },
        { -1.0f, -1.0f, 75.0f, 75.0f, 128.0f },
        { 33.0f, 50.0f, 75.0f, 100.0f, 128.0f },
    };

    /**
        Scratch blocks for the mixers of voices that render one after another:
        shared, they stay in the caches instead of one set per voice and per
        clapper. Each is used at one depth of a voice's mix only.
    */
    struct SharedScratch
    {
        juce::AudioBuffer<float> voice;      // the voice's clappers and echoes summed
        juce::AudioBuffer<float> clapper;    // a clapper's close and room paths summed
        juce::AudioBuffer<float> room;       // a clapper's ambience and Snap echo summed
        juce::AudioBuffer<float> echo;       // the echo chambers summed, for blocks longer than prepared
        std::array<juce::AudioBuffer<float>, maxClappers> chambers;  // the echo chambers side by side
    };

    Director();
    ~Director() override = default;

    void prepareToPlay (int samplesPerBlockExpected, double newSampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** Once, by the pool's constructor: wires the clappers and echo chambers. */
    void setSettings (KV4Settings* hub);

    /** Message thread, before prepareToPlay: mixes through the shared blocks (null: its own). */
    void setScratch (SharedScratch* shared) noexcept;

    /** The pool's random source and notification hand-off (not owned). Without
        a source the voice draws from its own, seeded like an unseeded rand(). */
    void setRandom (ClapRandom* source) noexcept                  { random = source != nullptr ? source : &ownRandom; }
    void setNotificationQueue (NotificationQueue* queue) noexcept { notifications = queue; }

    /** Audio thread. sound 0..3, velocity 1..127, sampleOffset inside the current block. */
    void clap (int sound, int velocity, int sampleOffset);

    /** A normal deviate times sigma (Box-Muller with a cached second value). */
    float gaussian (float sigma);

    /** 1..5: one more than the index of the first threshold of the row above the velocity. */
    static int getVelocityLayer (int velocity, int row) noexcept;

    bool isActive() const noexcept                              { return active; }
    float getOutputGain() const noexcept                        { return outputGain; }
    Clapper& getClapper (int i)                                 { return clapperArray[(size_t) i]; }
    const Clapper& getClapper (int i) const                     { return clapperArray[(size_t) i]; }
    EchoChamber& getEchoChamber (int i)                         { return echoArray[(size_t) i]; }
    const EchoChamber& getEchoChamber (int i) const             { return echoArray[(size_t) i]; }

    /** Longest clapper delay, in samples: far beyond any clap, and inside an int. */
    static constexpr float maxDelaySamples = 1.0e9f;

private:
    /**
        The echo chambers summed as a SourceMixer sums them (the same values,
        the same handling of silent inputs), but with their tone stages run
        side by side across the chambers: each stage is a serial recursion,
        and one chamber at a time leaves the processor waiting on it.
    */
    class EchoBank : public juce::AudioSource
    {
    public:
        explicit EchoBank (std::array<EchoChamber, maxClappers>& chambers);

        void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
        void releaseResources() override;
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

        void setScratch (std::array<juce::AudioBuffer<float>, maxClappers>* chambers, juce::AudioBuffer<float>* summed) noexcept
        {
            scratch = chambers != nullptr ? chambers : &ownScratch;
            fallback.setScratch (summed);
        }

    private:
        std::array<EchoChamber, maxClappers>& echoes;
        SourceMixer fallback;           // blocks longer than prepared
        std::array<juce::AudioBuffer<float>, maxClappers> ownScratch;
        std::array<juce::AudioBuffer<float>, maxClappers>* scratch = &ownScratch;
        bool scratchClear = true;       // what the mixer's one scratch buffer would hold
    };

    int nextRandom() noexcept;

    KV4Settings* settings = nullptr;
    std::array<Clapper, maxClappers> clapperArray;
    std::array<EchoChamber, maxClappers> echoArray;
    SourceMixer mainMixer;
    EchoBank echoBank { echoArray };
    float outputGain = 1.0f;
    bool active = false;
    float sampleRate = 44100.0f;
    bool gaussHaveSpare = false;
    float gaussZ0 = 0.0f;
    float gaussZ1 = 0.0f;

    ClapRandom ownRandom;
    ClapRandom* random = &ownRandom;
    NotificationQueue* notifications = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Director)
};
