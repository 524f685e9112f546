#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "ClapRandom.h"
#include "Director.h"
#include "NotificationQueue.h"
#include "ParametricEQ.h"
#include "SimpleComp.h"
#include "SourceMixer.h"
#include "Tilter.h"

#include <array>
#include <cstdint>

class KV4Settings;

/**
    The sound engine as the processor sees it: eight clap voices taking claps
    in round-robin order, summed and passed through the presence EQ, the tilt
    EQ, a smoothed make-up gain and the stereo-linked compressor, whose
    settings all follow the hub's one compression value.
*/
class VoicePool : public juce::AudioSource
{
public:
    static constexpr int numVoices = 8;

    /** Message thread. The hub must outlive the pool. */
    explicit VoicePool (KV4Settings* hub);
    ~VoicePool() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** Audio thread, before the block's render: starts a clap on the next voice. */
    void clap (int sound, int velocity, int sampleOffset);

    /** The make-up and compressor stage of the render; inputSilent tells it
        that the region holds only +0. */
    void processDynamics (const juce::AudioSourceChannelInfo& info, bool inputSilent = false);

    /** Restarts the voices' random sequence; for tests. Not while audio runs. */
    void seedRandom (std::uint32_t seed) noexcept  { random.setSeed (seed); }

    int getLastVoice() const noexcept               { return lastVoice; }
    const Director& getVoice (int i) const          { return voices[(size_t) i]; }
    const chunkware_simple::SimpleComp& getCompressor() const noexcept { return compressor; }
    const ParametricEQ& getPresenceFilter() const noexcept             { return presenceFilter; }
    float getMakeupGain() const noexcept            { return makeupGain.getCurrentValue(); }
    float getMakeupTarget() const noexcept          { return makeupGain.getTargetValue(); }
    NotificationQueue& getNotificationQueue() noexcept { return notifications; }

private:
    // First in, last out: the display hand-off stops only once the voices that post into it are gone.
    NotificationQueue notifications;
    ClapRandom random;

    int lastVoice = 0;
    Director::SharedScratch voiceScratch;   // before the voices, which point into it
    std::array<Director, numVoices> voices;
    SourceMixer mixer;
    Tilter tilter;
    KV4Settings* settings;
    ParametricEQ presenceFilter;
    float lastCompression = 0.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> makeupGain;
    chunkware_simple::SimpleComp compressor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoicePool)
};
