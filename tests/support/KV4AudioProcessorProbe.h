#pragma once

#include "KV4AudioProcessor.h"

/** Reaches the processor's private stages, for tests that need to see the
    output gain or the loader thread before the engine renders anything. */
struct KV4AudioProcessorProbe
{
    explicit KV4AudioProcessorProbe (KV4AudioProcessor& p) : processor (p) {}

    void applyOutputGain (juce::AudioBuffer<float>& buffer) { processor.applyOutputGain (buffer, buffer.getNumSamples()); }
    float getSampleRate() const                             { return processor.sampleRate; }
    float getVolumeGain() const                             { return processor.volumeGain.getCurrentValue(); }
    float getVolumeTarget() const                           { return processor.volumeGain.getTargetValue(); }
    InitThread* getInitThread() const                       { return processor.initThread.get(); }
    SampleManager& getStore() const                         { return processor.sampleManager.getObject(); }

    KV4AudioProcessor& processor;
};
