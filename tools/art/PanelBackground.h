#pragma once

#include "ArtFonts.h"

/** The panel behind every control: plates, scales, sockets and all printed
    text (names, positions, numbers), at 1600 x 1300 for the 800 x 650 panel. */
class PanelBackground
{
public:
    explicit PanelBackground (const ArtFonts& fontsToUse) : fonts (fontsToUse) {}

    juce::Image draw() const;

private:
    static void brushTexture (juce::Image& image);
    void plates (juce::Graphics&) const;
    void header (juce::Graphics&) const;
    void knobScales (juce::Graphics&) const;
    void clappersScale (juce::Graphics&) const;
    void switchLabels (juce::Graphics&) const;
    void sequencer (juce::Graphics&) const;

    void label (juce::Graphics&, const juce::String& text, juce::Rectangle<float> box, float height = 10.5f,
                juce::Justification justification = juce::Justification::centred) const;

    const ArtFonts& fonts;
};
