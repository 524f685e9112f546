// libFuzzer target: the processor's state restore. The input is the block a
// host hands to setStateInformation (JUCE's VST3 client passes on whatever
// its chunk held after the headers). After it, every parameter must hold a
// finite value in its range, the saved state must restore the same values
// into another instance, and the engine must still render finite audio.

#include "FuzzSupport.h"
#include "KV4AudioProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>

namespace
{
    struct Rig
    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::SharedResourcePointer<SampleManager> store;
        KV4AudioProcessor processor, copy;
        juce::MemoryBlock defaults;
        juce::AudioBuffer<float> audio { 2, 64 };
        juce::MidiBuffer midi;

        Rig()
        {
            processor.getStateInformation (defaults);
            processor.prepareToPlay (48000.0, audio.getNumSamples());

            // The loader thread runs once, now, rather than under the inputs
            // (its coverage would look new to every one of them).
            for (int i = 0; i < 600 && store->getState() <= SampleManager::Decoding; ++i)
                juce::Thread::sleep (50);
        }
    };

    Rig* rig = nullptr;

    void checkParameters (KV4AudioProcessor& processor, const char* when)
    {
        for (auto* parameter : processor.getParameters())
        {
            const auto v = parameter->getValue();
            fuzz::check (std::isfinite (v) && v >= 0.0f && v <= 1.0f, when, parameter->getName (64) + " = " + juce::String (v));
        }
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    rig = new Rig();   // lives as long as the process
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto& processor = rig->processor;

    // Every input starts from the defaults, so a finding replays alone.
    processor.setStateInformation (rig->defaults.getData(), (int) rig->defaults.getSize());

    processor.setStateInformation (data, (int) size);
    checkParameters (processor, "restored value out of range");

    // What was restored saves, and restores elsewhere, unchanged.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    fuzz::check (saved.getSize() > 8, "nothing saved");

    auto& copy = rig->copy;
    copy.setStateInformation (rig->defaults.getData(), (int) rig->defaults.getSize());
    copy.setStateInformation (saved.getData(), (int) saved.getSize());

    const auto& ours = processor.getParameters();
    const auto& theirs = copy.getParameters();
    fuzz::check (ours.size() == theirs.size(), "parameter count differs");

    for (int i = 0; i < ours.size(); ++i)
        fuzz::check (std::abs (ours[i]->getValue() - theirs[i]->getValue()) <= 1.0e-6f, "saved state does not restore",
                     ours[i]->getName (64) + ": " + juce::String (ours[i]->getValue()) + " vs " + juce::String (theirs[i]->getValue()));

    // The engine takes whatever was restored: a clap through it stays finite.
    auto& audio = rig->audio;
    auto& midi = rig->midi;
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOn (1, 60 + (size % 4) * 2, (juce::uint8) 100), 0);

    for (int block = 0; block < 2; ++block)
    {
        audio.clear();
        processor.processBlock (audio, midi);
        midi.clear();

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                fuzz::check (std::isfinite (audio.getSample (ch, i)), "output not finite");
    }

    return 0;
}
