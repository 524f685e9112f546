#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Narrows a stereo signal towards mono: width 1 leaves it as it is, 0 sums both sides to the middle. */
class StereoSpread : public juce::AudioSource
{
public:
    StereoSpread() = default;
    ~StereoSpread() override = default;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void setWidth (float w);
    void setSource (juce::AudioSource* newSource)   { source = newSource; }

    float getWidth() const noexcept                 { return width; }

private:
    float width = 1.0f;
    juce::AudioSource* source = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StereoSpread)
};
