#pragma once

#include "DirtyFlag.h"
#include "Sequencer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class KV4AudioProcessor;

/**
    The row of 16 step keys with their lights. Edits the pattern that the
    "pattern" switch selects straight from the mouse (no change gestures) and
    lights the step the sequencer is playing.
*/
class StepButtons : public juce::Component,
                    public juce::AudioProcessorValueTreeState::Listener,
                    public Sequencer::Listener,
                    public juce::Timer
{
public:
    StepButtons (juce::AudioProcessorValueTreeState& parameters, KV4AudioProcessor& processor);
    ~StepButtons() override;

    static constexpr int numSteps = 16;
    static constexpr int stepWidth = 30;

    /** The step that owns this x, clamped to the row. */
    static int getStepAt (int x) noexcept;

    /** Light frame of a step as painted now: its level (0 while the
        sequencer switch is off), one brighter on the playing step. */
    int getLedFrame (int step) const;

    /** The step whose key is drawn down, -1 for none. */
    int getPressedStep() const noexcept     { return pressedStep; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void sequencerStepTriggered (Sequencer*, int, int) override {}
    void sequencerChanged (Sequencer*) override;
    void timerCallback() override;

private:
    /** What the lights show, as of one moment. */
    struct LedState
    {
        int playingStep;
        int pattern;
        bool sequencerOn;
    };

    int getPlayingStep() const;
    LedState getLedState() const;
    int getLedFrame (int step, const LedState& state) const;
    int getLevel (int pattern, int step) const;
    void setStep (int step, float value);

    juce::Image stepKeyImage;
    juce::Image stepLedImage;
    juce::AudioProcessorValueTreeState& parameters;
    KV4AudioProcessor& processor;
    DirtyFlag needsRepaint;
    int lastPaintedStep = 0;
    float dragValue = 0.0f;
    std::atomic<int> editedPattern { 0 };
    std::atomic<bool> sequencerOn { false };
    bool dragging = false;
    int pressedStep = -1;

    // Looked up once: the audio thread's callbacks and paint compare and read
    // without building IDs.
    std::array<std::array<juce::String, numSteps>, 2> stepIDs;
    std::array<std::array<juce::RangedAudioParameter*, numSteps>, 2> stepParameters {};
    std::array<std::array<std::atomic<float>*, numSteps>, 2> stepValues {};
    std::atomic<float>* accent = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepButtons)
};
