#pragma once

#include "GuiTestFixture.h"
#include "SoundSelector.h"
#include "StepButtons.h"
#include "TriggerPad.h"

#include <atomic>
#include <thread>
#include <vector>

/** The panel's child of this class (the panel builds exactly one). */
template <typename ControlType>
ControlType& panelChild (GUIComponent& panel)
{
    for (auto* child : panel.getChildren())
        if (auto* control = dynamic_cast<ControlType*> (child))
            return *control;

    throw std::runtime_error ("the panel has no such control");
}

/** A parameter of the processor by its ID. */
inline juce::RangedAudioParameter& parameterOf (KV4AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (ranged->getParameterID() == id)
                return *ranged;

    throw std::runtime_error (("no parameter " + id).toStdString());
}

inline float rawValue (KV4AudioProcessor& processor, const juce::String& id)
{
    auto& p = parameterOf (processor, id);
    return p.convertFrom0to1 (p.getValue());
}

/** Sets a parameter as host automation does (no gesture), on this thread. */
inline void automate (KV4AudioProcessor& processor, const juce::String& id, float raw)
{
    auto& p = parameterOf (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (raw));
}

/** The same from another thread, as a host's audio thread would. */
inline void automateFromAnotherThread (KV4AudioProcessor& processor, std::vector<std::pair<juce::String, float>> changes)
{
    std::thread host ([&processor, changes]
    {
        for (const auto& [id, raw] : changes)
            automate (processor, id, raw);
    });
    host.join();
}

inline int stepLevel (KV4AudioProcessor& processor, int pattern, int step)
{
    return (int) rawValue (processor, KV4Parameters::stepParameterID (pattern, step));
}

/** Counts change gestures on every parameter of the processor. */
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (KV4AudioProcessor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }

    ~GestureCounter() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool) override { ++gestures; }

    KV4AudioProcessor& processor;
    std::atomic<int> gestures { 0 };
};

/**
    A see-through child on top of a control that counts how often the
    window paints that area: a control's repaint shows up here.
*/
struct PaintProbe : juce::Component
{
    explicit PaintProbe (juce::Component& control)
    {
        setInterceptsMouseClicks (false, false);
        control.getParentComponent()->addAndMakeVisible (this);
        setBounds (control.getBounds());
    }

    void paint (juce::Graphics&) override { ++paints; }

    int paints = 0;
};

/** A host transport for hand-driven blocks. */
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (0.0);
        return info;
    }

    bool playing = false;
    double ppq = 0.0;
};

/** Runs processBlock by hand at 48 kHz in 512-sample blocks and keeps the MIDI it sends. */
struct BlockDriver
{
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    struct Event
    {
        int block, position;
        juce::MidiMessage message;
    };

    explicit BlockDriver (KV4AudioProcessor& p) : processor (p)
    {
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    ~BlockDriver()
    {
        processor.releaseResources();
        processor.setPlayHead (nullptr);
    }

    /** One block on a thread of its own, as a host's audio thread would. */
    void runBlock (juce::MidiBuffer input = {})
    {
        std::thread audio ([this, &input]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            buffer.clear();
            processor.processBlock (buffer, input);

            for (const auto m : input)
                events.push_back ({ blocks, m.samplePosition, m.getMessage() });
        });
        audio.join();
        ++blocks;
    }

    void run (int n)
    {
        for (int i = 0; i < n; ++i)
            runBlock();
    }

    KV4AudioProcessor& processor;
    TestPlayHead playHead;
    std::vector<Event> events;
    int blocks = 0;
};

/** Panel point in the middle of a step key. */
inline juce::Point<int> stepPoint (int step)
{
    return { 160 + 30 * step + 15, 563 + 22 };
}

/** Where the trigger pad sits on the panel. */
inline juce::Point<int> padPoint (juce::Point<int> inPad)
{
    return inPad + juce::Point<int> (94, 420);
}

/** Panel point in the visible part of a clap-type button. */
inline juce::Point<int> soundButtonPoint (int type)
{
    static constexpr int centres[] = { 38, 111, 179, 251 };
    return { 255 + centres[type], 436 + 20 };
}
