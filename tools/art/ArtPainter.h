#pragma once

#include "ArtFonts.h"

/** Drawing pieces shared by the controls and the panel. All coordinates are
    panel units; callers scale the Graphics by 2 for the 2x images. The light
    comes from straight above on the controls (their frames must mirror
    exactly) and from the upper left on the panel. */
class ArtPainter
{
public:
    struct Palette
    {
        static juce::Colour accent()      { return { 224, 133, 51 }; }  // the display's line colour
        static juce::Colour accentHot()   { return { 255, 178, 96 }; }
        static juce::Colour label()       { return { 226, 220, 208 }; }
        static juce::Colour labelDim()    { return { 150, 142, 132 }; }
        static juce::Colour panelTop()    { return { 52, 46, 41 }; }
        static juce::Colour panelBottom() { return { 26, 23, 21 }; }
        static juce::Colour lcd()         { return { 20, 13, 8 }; }
    };

    /** A machined knob: knurled black skirt, spun-metal cap, orange pointer.
        angle in radians, clockwise from 12 o'clock. */
    static void drawKnob (juce::Graphics& g, juce::Point<float> centre, float radius, float angle);

    /** Small caps label: text fitted into box (condensed if it must be),
        with a dark cut under it so it reads as engraved. */
    static void drawLabel (juce::Graphics& g, const juce::Font& font, const juce::String& text,
                           juce::Rectangle<float> box, juce::Colour colour,
                           juce::Justification justification = juce::Justification::centred,
                           float tracking = 0.06f);

    static void drawScrew (juce::Graphics& g, juce::Point<float> centre, float radius, float slotAngle);

    /** Soft shadow of a rounded rectangle, darkest under it. */
    static void drawSoftShadow (juce::Graphics& g, juce::Rectangle<float> r, float corner, float spread, float alpha);

    /** A polished metal ball (lever tips). */
    static void drawBall (juce::Graphics& g, juce::Point<float> centre, float radius);

    /** Deterministic noise in [-1, 1] for a pixel position. */
    static float noise (int x, int y, juce::uint32 seed);

    static juce::Rectangle<float> circle (juce::Point<float> c, float r) { return { c.x - r, c.y - r, 2 * r, 2 * r }; }
};
