#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/**
    Sums a fixed set of input sources, in the order juce::MixerAudioSource
    does: the first input renders straight into the region, each further one
    into a scratch buffer that is added on. Unlike MixerAudioSource it takes
    no lock and never resizes on the audio thread: the scratch is sized in
    prepareToPlay, and a longer block is summed in chunks of that size.
    Inputs are not owned and are wired once, before the first prepare.
*/
class SourceMixer : public juce::AudioSource
{
public:
    static constexpr int maxInputs = 16;

    SourceMixer() = default;
    ~SourceMixer() override = default;

    /** Message thread, at construction of the owner. False when full. */
    bool addInputSource (juce::AudioSource* input);

    int getNumInputs() const noexcept   { return numInputs; }

    /** Renders the inputs through a scratch buffer owned elsewhere (null: its
        own), which mixers that never run at the same time can share: fewer
        blocks for the caches to hold. Message thread, before prepareToPlay,
        which sizes it. */
    void setScratch (juce::AudioBuffer<float>* shared) noexcept  { scratch = shared != nullptr ? shared : &ownScratch; }

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

private:
    std::array<juce::AudioSource*, maxInputs> inputs {};
    int numInputs = 0;
    juce::AudioBuffer<float> ownScratch;
    juce::AudioBuffer<float>* scratch = &ownScratch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SourceMixer)
};
