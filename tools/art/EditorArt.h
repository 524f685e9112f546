#pragma once

#include "ArtFonts.h"

#include <functional>
#include <vector>

/** Draws every image of the editor: the panel and each control's film strip.
    Strips stack equal frames top to bottom; all art is at twice the panel's
    resolution. */
class EditorArt
{
public:
    struct Spec
    {
        const char* name;   // file name without ".png"
        int width, height, frames;
    };

    static const std::vector<Spec>& specs();
    static const Spec& spec (const juce::String& name);

    explicit EditorArt (const ArtFonts& fontsToUse) : fonts (fontsToUse) {}

    /** The image of that name, at its exact size. */
    juce::Image draw (const juce::String& name) const;

private:
    using FramePainter = std::function<void (juce::Graphics&, int frame)>;

    /** Runs paint once per frame with a Graphics in panel units (x2) clipped to that frame. */
    static juce::Image strip (const Spec& s, const FramePainter& paint);

    void knob (juce::Graphics&, int frame, float radius, juce::Point<float> centre) const;
    void clappersKnob (juce::Graphics&, int frame) const;
    void settings (juce::Graphics&, int frame) const;
    void accentSwitch (juce::Graphics&, int frame) const;
    void horizontalToggle (juce::Graphics&, int frame) const;
    void verticalToggle (juce::Graphics&, int frame) const;
    void displayShine (juce::Graphics&) const;
    void stepKey (juce::Graphics&, int frame) const;
    void stepLed (juce::Graphics&, int frame) const;
    void triggerPad (juce::Graphics&, bool lit) const;
    void triggerLabel (juce::Graphics&, int frame) const;
    void clapKey (juce::Graphics&, float width, bool lit) const;
    void clapLabel (juce::Graphics&, float width, const juce::String& text, int frame) const;

    const ArtFonts& fonts;
};
