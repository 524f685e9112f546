#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "Biquad.h"

/**
    A stereo peaking section (one Biquad per channel) that recomputes its
    coefficients only after a setting has changed, and that can be switched
    off so that its input passes bit for bit.
*/
class ParametricEQ : public juce::AudioSource
{
public:
    ParametricEQ() = default;
    ~ParametricEQ() override = default;

    void prepareToPlay (int samplesPerBlockExpected, double newSampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** For a region the caller has just cleared (all +0): filters it as
        getNextAudioBlock would, without pulling the source. True when the
        region is still all +0 afterwards. */
    bool processSilence (const juce::AudioSourceChannelInfo& info);

    void setGain (float dB);
    void setFrequency (float hz);
    void setFrequencyMultiplier (float multiplier);
    void setBandwidth (float octaves);
    void setEnabled (bool shouldBeEnabled)          { enabled = shouldBeEnabled; }
    void setSource (juce::AudioSource* newSource)   { source = newSource; }

    /** Brings the coefficients up to date for filtering outside process();
        false when disabled, when the input passes untouched. */
    bool readyToFilter() noexcept;
    Biquad& getLeftSection() noexcept               { return left; }
    Biquad& getRightSection() noexcept              { return right; }

    bool isEnabled() const noexcept                 { return enabled; }
    bool isDirty() const noexcept                   { return dirty; }
    const Biquad& getLeft() const noexcept          { return left; }
    const Biquad& getRight() const noexcept         { return right; }

private:
    void updateSections (double rate);
    void process (const juce::AudioSourceChannelInfo& info);

    float gainDb = -12.0f;
    float frequency = 5000.0f;
    float frequencyMultiplier = 1.0f;
    bool enabled = false;
    float bandwidth = 1.0f;
    float sampleRate = 44100.0f;
    bool dirty = true;
    int type = Biquad::peaking;
    juce::AudioSource* source = nullptr;
    Biquad left, right;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParametricEQ)
};
