// libFuzzer target: the processor's state restore. The input is the block a
// host hands to setStateInformation (JUCE's VST3 client passes on whatever
// its chunk held after the headers). After it, every parameter must hold a
// finite value in its range, the saved state must restore the same values
// into another instance, a block the processor refuses must change nothing,
// and the engine must still render finite audio.
// The same input is also a whole chunk handed to the built bundle's
// component (IComponent::setState), through JUCE's VST3 client: it must
// not read outside the chunk, a chunk it answers as refused must change
// nothing, and the component must still save a whole, framed chunk that
// restores to itself.

#include "BundleComponent.h"
#include "FuzzSupport.h"
#include "KV4AudioProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstring>
#include <cstdint>

namespace
{
    constexpr size_t chunkHeadersSize = 16 + 160;   // "VstW" header, then the "CcnK" bank header

    /** The client's framing of a saved chunk: both headers, and the sizes
        they give matching what follows. */
    void checkChunkFraming (const juce::MemoryBlock& chunk)
    {
        const auto* bytes = static_cast<const char*> (chunk.getData());
        fuzz::check (chunk.getSize() > chunkHeadersSize, "component saved no chunk", juce::String ((int) chunk.getSize()));
        fuzz::check (std::memcmp (bytes, "VstW", 4) == 0 && std::memcmp (bytes + 16, "CcnK", 4) == 0, "chunk headers");

        const auto dataSize = (size_t) juce::ByteOrder::bigEndianInt (bytes + chunkHeadersSize - 4);
        fuzz::check (dataSize == chunk.getSize() - chunkHeadersSize, "bank data size", juce::String ((int) dataSize));
    }

    struct Rig
    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::SharedResourcePointer<SampleManager> store;
        KV4AudioProcessor processor, copy;
        juce::MemoryBlock defaults;
        juce::AudioBuffer<float> audio { 2, 64 };
        juce::MidiBuffer midi;
        BundleComponent component { juce::File (VELMORA_FUZZ_BUNDLE) };
        juce::MemoryBlock componentDefaults;
        bool componentChanged = false;

        Rig()
        {
            fuzz::check (component.getError().isEmpty(), "cannot open the bundle", component.getError());
            componentDefaults = component.getState();
            checkChunkFraming (componentDefaults);
            component.setState (componentDefaults.getData(), componentDefaults.getSize());
            fuzz::check (component.getState() == componentDefaults, "the component's defaults do not restore to themselves");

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

    const bool taken = processor.restoreState (data, (int) size);
    checkParameters (processor, "restored value out of range");

    // What was restored saves, and restores elsewhere, unchanged; a refused
    // block changed nothing.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    fuzz::check (saved.getSize() > 8, "nothing saved");
    fuzz::check (taken || saved == rig->defaults, "a refused block changed the state");

    auto& copy = rig->copy;
    copy.setStateInformation (rig->defaults.getData(), (int) rig->defaults.getSize());
    copy.setStateInformation (saved.getData(), (int) saved.getSize());

    const auto& ours = processor.getParameters();
    const auto& theirs = copy.getParameters();
    fuzz::check (ours.size() == theirs.size(), "parameter count differs");

    for (int i = 0; i < ours.size(); ++i)
        fuzz::check (std::abs (ours[i]->getValue() - theirs[i]->getValue()) <= 1.0e-6f, "saved state does not restore",
                     ours[i]->getName (64) + ": " + juce::String (ours[i]->getValue()) + " vs " + juce::String (theirs[i]->getValue()));

    // Through the bundle: the client frames the chunk, then the processor
    // restores it. What it saves after restores to the same bytes.
    // (Most inputs are refused and leave the defaults, which were checked once.)
    auto& component = rig->component;

    if (rig->componentChanged)
        component.setState (rig->componentDefaults.getData(), rig->componentDefaults.getSize());

    const bool loaded = component.setState (data, size);
    const auto chunk = component.getState();
    rig->componentChanged = chunk != rig->componentDefaults;
    fuzz::check (loaded || ! rig->componentChanged, "a chunk answered as refused changed the component");

    if (rig->componentChanged)
    {
        checkChunkFraming (chunk);
        component.setState (chunk.getData(), chunk.getSize());
        fuzz::check (component.getState() == chunk, "the component's saved chunk does not restore to itself");
    }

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
