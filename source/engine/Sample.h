#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/**
    Plays one decoded recording from the sample store: after a start delay in
    output samples, at a playback rate with linear interpolation, scaled by a
    gain; stops by itself at the end. The recording is not owned.
*/
class Sample : public juce::AudioSource
{
public:
    Sample() = default;
    ~Sample() override = default;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** Attaches a recording (null allowed) and rewinds; null also stops the player. */
    void setBuffer (const juce::AudioBuffer<float>* b);

    /** Starts from frame 0 after delaySamples of silence; ignored without a recording. */
    void start (int delaySamples);

    void setPlaybackRate (float rate);
    void setGain (float g)                  { gain = g; }
    bool isPlaying() const noexcept         { return playing; }

    bool hasRecording() const noexcept      { return hasBuffer; }
    float getGain() const noexcept          { return gain; }
    double getPlaybackRate() const noexcept { return increment; }

    /** Every recording of the store ends in this many frames of zeros. */
    static constexpr int paddingFrames = 4;

private:
    struct Run
    {
        int frames = 0;
        bool ends = false;
        int integerStep = 0;
    };

    /** How many of maxFrames frames play from position on, when their
        positions can be computed directly; false when they must be summed. */
    static bool planRun (double position, double step, double lastStart, int maxFrames, Run& run) noexcept;
    static void prefetchRange (const float* in0, const float* in1, int from, int to) noexcept;

    bool hasBuffer = false;
    float gain = 1.0f;
    bool playing = false;
    double readPosition = 0.0;
    double increment = 1.0;
    int startDelay = 0;
    const juce::AudioBuffer<float>* buffer = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sample)
};
