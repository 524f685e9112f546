#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "EchoChamber.h"
#include "Envelope.h"
#include "Panner.h"
#include "Sample.h"
#include "SourceMixer.h"
#include "StereoSpread.h"

class KV4Settings;

/**
    One person clapping: the close-microphone recording at the clapper's
    position, the ambience recording (and Snap's own echo recording, through
    the decay envelope) narrowed and placed at the room position, all scaled
    by the trigger gain.
*/
class Clapper : public juce::AudioSource
{
public:
    Clapper();
    ~Clapper() override = default;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void setSettings (KV4Settings* hub);

    /** The output and room mixers' scratch, shared with other clappers (see SourceMixer::setScratch). */
    void setScratch (juce::AudioBuffer<float>* outputScratch, juce::AudioBuffer<float>* roomScratch) noexcept
    {
        outputMixer.setScratch (outputScratch);
        roomMixer.setScratch (roomScratch);
    }

    /** Fetches the recordings from the store; a missing one plays as silence. */
    void load (int sound, int layer, int variation);
    void trigger (int sound, int layer, int variation, int delaySamples, float gain);
    void setPosition (float x);
    void setPlaybackRate (float rate);

    /** The ambience or the Snap echo still sounds; the close recording is not consulted. */
    bool isPlaying() const noexcept;

    float getOutputGain() const noexcept                { return outputGain; }
    const Sample& getCloseSample() const noexcept       { return closeSample; }
    const Sample& getAmbienceSample() const noexcept    { return ambienceSample; }
    const Sample& getSnapEchoSample() const noexcept    { return snapEchoSample; }
    const Panner& getClosePanner() const noexcept       { return closePanner; }
    const Panner& getRoomPanner() const noexcept        { return roomPanner; }
    const StereoSpread& getStereoSpread() const noexcept { return stereoSpread; }

private:
    /**
        The room mixer (ambience plus the Snap echo through the envelope),
        short-cut when no Snap echo sounds: the mixer would then add the
        envelope's +0s to the ambience, which only turns a -0 into +0, and
        the envelope's state is not used again before a trigger restarts it.
    */
    class RoomSum : public juce::AudioSource
    {
    public:
        RoomSum (Sample& ambienceSource, Sample& echoSource, SourceMixer& fullMixer)
            : ambience (ambienceSource), echo (echoSource), mixer (fullMixer) {}

        void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override
        {
            mixer.prepareToPlay (samplesPerBlockExpected, sampleRate);
            prepared = samplesPerBlockExpected > 0;
        }

        void releaseResources() override
        {
            mixer.releaseResources();
            prepared = false;
        }

        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    private:
        Sample& ambience;
        Sample& echo;
        SourceMixer& mixer;
        bool prepared = false;
    };

    float outputGain = 0.0f;
    Sample closeSample;
    Sample ambienceSample;
    Sample snapEchoSample;
    Panner closePanner;
    Panner roomPanner;
    SourceMixer roomMixer;
    RoomSum roomSum { ambienceSample, snapEchoSample, roomMixer };
    SourceMixer outputMixer;
    StereoSpread stereoSpread;
    Envelope envelope;
    KV4Settings* settings = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Clapper)
};
