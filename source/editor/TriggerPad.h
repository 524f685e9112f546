#pragma once

#include "DirtyFlag.h"

#include <juce_gui_basics/juce_gui_basics.h>

class KV4AudioProcessor;

/**
    The TRIG pad: a press plays one audition clap, loudest at the pad's
    centre, and lights the pad as strongly; the light holds for three timer
    ticks and fades.
*/
class TriggerPad : public juce::Component,
                   public juce::Timer
{
public:
    explicit TriggerPad (KV4AudioProcessor& processor);

    /** Velocity of a press at this point: 127 at the centre, 0 from 50 units out. */
    int getVelocityAt (juce::Point<int> position) const noexcept;

    float getFlashLevel() const noexcept   { return flashLevel; }
    bool isPressed() const noexcept        { return pressed; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

private:
    float strengthAt (juce::Point<int> position) const noexcept;

    KV4AudioProcessor& processor;
    const juce::Rectangle<int> padBounds { 11, 6, 93, 44 };
    const juce::Point<int> centre;
    const float maxDistance;
    bool pressed = false;
    DirtyFlag needsRepaint;
    float flashLevel = 0.0f;
    float holdTime = 0.0f;
    juce::Image labelImage;
    juce::Image unlitImage;
    juce::Image litImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TriggerPad)
};
