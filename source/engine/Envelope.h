#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class KV4Settings;

/**
    Multiplies its input by a gain curve: full level for the start delay plus
    50 ms, then a curved decay whose step and shape come from the settings hub,
    read once per block.
*/
class Envelope : public juce::AudioSource
{
public:
    enum State
    {
        Hold = 0,
        Decay = 1,
        Finished = 2
    };

    Envelope() = default;
    ~Envelope() override = default;

    void prepareToPlay (int samplesPerBlockExpected, double newSampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void setSource (juce::AudioSource* newSource)   { source = newSource; }
    void setSettings (KV4Settings* hub)             { settings = hub; }

    void start (int delaySamples);

    State getState() const noexcept                 { return (State) state; }
    float getPhase() const noexcept                 { return phase; }

private:
    float sampleRate = 44100.0f;
    KV4Settings* settings = nullptr;
    juce::AudioSource* source = nullptr;
    int state = Finished;
    int holdCounter = 0;
    float phase = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Envelope)
};
