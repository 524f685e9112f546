/*
 * Wires voices into the mixer, presence EQ and tilter once, and hands out claps round-robin. Each
 * block pushes the hub's settings into the chain, renders, then applies make-up gain and
 * compression. With no active voice it skips the mixer, clears the region and lets each stage step
 * its state, tracking whether the region is still all +0 so the dynamics stage can skip its work.
 */
#include "VoicePool.h"
#include "KV4Settings.h"

#include <algorithm>
#include <cmath>

VoicePool::VoicePool (KV4Settings* hub)
    : notifications (*hub),
      settings (hub)
{
    presenceFilter.setFrequency (3150.0f);
    presenceFilter.setBandwidth (5.0f);
    presenceFilter.setGain (0.0f);
    presenceFilter.setEnabled (true);

    compressor.setAttack (10.0);
    compressor.setRelease (40.0);

    // Unity gain until a nonzero compression value first sets a new target.
    makeupGain.setCurrentAndTargetValue (1.0f);

    // All voices share one random generator, notification queue and scratch buffer.
    for (auto& voice : voices)
    {
        voice.setSettings (hub);
        voice.setRandom (&random);
        voice.setNotificationQueue (&notifications);
        voice.setScratch (&voiceScratch);
        mixer.addInputSource (&voice);
    }

    presenceFilter.setSource (&mixer);
    tilter.setSource (&presenceFilter);
}

VoicePool::~VoicePool() = default;

void VoicePool::clap (int sound, int velocity, int sampleOffset)
{
    // A voiceCount of 0 still yields one voice. With count 3, lastVoice steps 0, 1, 2, 0; after
    // the count shrinks, the modulo wraps an old index, so 7 with count 3 goes to 2.
    const int count = std::clamp (settings->voiceCount.get(), 1, numVoices);
    lastVoice = (lastVoice + 1) % count;
    voices[(size_t) lastVoice].clap (sound, velocity, sampleOffset);
}

void VoicePool::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    tilter.prepareToPlay (samplesPerBlockExpected, sampleRate);
    compressor.setSampleRate (sampleRate);
    compressor.resetEnvelope();
    // Ramps take 0.1 s, and the reset jumps the current gain to its target.
    makeupGain.reset (sampleRate, 0.1);
}

void VoicePool::releaseResources()
{
    tilter.releaseResources();
}

void VoicePool::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    presenceFilter.setGain (12.0f * settings->midGain.get());
    presenceFilter.setFrequency (3150.0f * settings->getPitchRatio());
    tilter.setTilt (settings->tilt.get());

    bool silent = true;

    for (const auto& voice : voices)
        silent = silent && ! voice.isActive();

    if (! silent)
    {
        tilter.getNextAudioBlock (info);
        processDynamics (info, false);
        return;
    }

    // No voice sounds: the mixer would only clear the region. The filters and
    // the compressor then just step their states while they stay provably silent.
    info.clearActiveBufferRegion();

    // A presence EQ still ringing puts its tail into the region: from there on
    // the block is no longer silent.
    if (presenceFilter.processSilence (info))
    {
        silent = tilter.processSilence (info);
    }
    else
    {
        tilter.processAfterSource (info);
        silent = false;
    }

    processDynamics (info, silent);
}

void VoicePool::processDynamics (const juce::AudioSourceChannelInfo& info, bool inputSilent)
{
    const float c = settings->compression.get();

    // Example: c = 1 gives a threshold of -36 dB, a ratio of 1/15.8 and +8.6 dB of make-up; c = 0
    // gives -10.5 dB, 1/2.95 and 0 dB.
    if (c != lastCompression)
    {
        lastCompression = c;
        compressor.setThreshold (-10.5 - 25.5 * (double) c);
        compressor.setRatio (1.0 / (double) (2.95f + 12.85f * c));
        makeupGain.setTargetValue (juce::Decibels::decibelsToGain (8.6f * c));
    }

    const int n = info.numSamples;

    if (n <= 0)
        return;

    float* left = info.buffer->getWritePointer (0, info.startSample);
    float* right = info.buffer->getWritePointer (1, info.startSample);

    // All +0 in, make-up gains above zero, and the compressor resting at its
    // floor with the threshold far above the silence level: +0 out, nothing
    // moves but the make-up ramp.
    const auto positive = [] (float g) { return std::isfinite (g) && g >= 0.001f; };

    if (inputSilent && positive (makeupGain.getCurrentValue()) && positive (makeupGain.getTargetValue())
        && (lastCompression <= 0.0f
                        || (compressor.getEnvelope() == chunkware_simple::SimpleComp::floorValue
                            && compressor.getThreshold() > -400.0)))
    {
        // The ramp still advances n samples, so it stays in step with time.
        if (makeupGain.isSmoothing())
            for (int i = 0; i < n; ++i)
                makeupGain.getNextValue();

        return;
    }

    if (makeupGain.isSmoothing())
    {
        for (int i = 0; i < n; ++i)
        {
            const float g = makeupGain.getNextValue();
            left[i] *= g;
            right[i] *= g;
        }
    }
    else
    {
        const float g = makeupGain.getCurrentValue();

        // Constant gain reaches every channel, while the ramp above touches only the first two.
        for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
            info.buffer->applyGain (ch, info.startSample, n, g);
    }

    // At zero compression the compressor is skipped and its envelope stays where it was.
    if (lastCompression > 0.0f)
    {
        for (int i = 0; i < n; ++i)
        {
            double l = left[i];
            double r = right[i];
            compressor.process (l, r);
            left[i] = (float) l;
            right[i] = (float) r;
        }
    }
}
