#pragma once

#include "KV4AudioProcessor.h"

/** Reaches the processor's private stages, for tests that need to see the
    output gain, the loader thread, the parameter state or the audition before
    the engine renders anything. */
struct KV4AudioProcessorProbe
{
    explicit KV4AudioProcessorProbe (KV4AudioProcessor& p) : processor (p) {}

    void applyOutputGain (juce::AudioBuffer<float>& buffer) { processor.applyOutputGain (buffer, buffer.getNumSamples()); }
    float getSampleRate() const                             { return processor.sampleRate; }
    float getVolumeGain() const                             { return processor.volumeGain.getCurrentValue(); }
    float getVolumeTarget() const                           { return processor.volumeGain.getTargetValue(); }
    InitThread* getInitThread() const                       { return processor.initThread.get(); }
    SampleManager& getStore() const                         { return processor.store; }
    juce::AudioProcessorValueTreeState& getParameterState() { return processor.parameters; }
    NotificationQueue& getNotificationQueue()               { return processor.voicePool.getNotificationQueue(); }

    /** The gain the routing last asked for, before the smoother has taken it. */
    float getRequestedVolumeGain() const                    { return processor.volumeTarget.load(); }

    juce::CriticalSection& getAuditionLock()                { return processor.auditionLock; }
    static int auditionLength (float rate, float bpm)       { return KV4AudioProcessor::auditionLength (rate, bpm); }

    KV4AudioProcessor& processor;
};
