#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>

/**
    Constant left and right gains from a pan position 0 (left) .. 1 (right),
    by a sine law raised to the power 1.5 (-4.5 dB per side in the centre).
*/
class Panner : public juce::AudioSource
{
public:
    Panner() = default;
    ~Panner() override = default;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void setPan (float x);
    void setSource (juce::AudioSource* newSource)   { source = newSource; }

    float getGainLeft() const noexcept              { return gainLeft; }
    float getGainRight() const noexcept             { return gainRight; }

private:
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
    float position = std::numeric_limits<float>::quiet_NaN();   // the gains' position; none yet
    juce::AudioSource* source = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Panner)
};
