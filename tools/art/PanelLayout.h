#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <vector>

/** Where the editor puts its controls on the 800 x 650 panel, in panel units
    (the images are drawn at twice that). The background's labels, tick rings
    and sockets are laid out from these, and the preview composites with them. */
struct PanelLayout
{
    static constexpr int width = 800, height = 650;

    enum class KnobSize { large, small };

    struct Knob
    {
        const char* label;
        KnobSize size;
        int x, y;               // top-left of the control
        float previewValue;     // a plausible setting for the preview
    };

    static const std::vector<Knob>& knobs()
    {
        static const std::vector<Knob> list {
            { "Mic Balance", KnobSize::small, 129, 267, 0.55f },
            { "Looseness",   KnobSize::large, 259, 257, 0.3f },
            { "Spread",      KnobSize::large, 481, 257, 0.62f },
            { "Pan",         KnobSize::small, 579, 235, 0.5f },
            { "Tilt EQ",     KnobSize::small, 564, 344, 0.5f },
            { "Strength",    KnobSize::large, 259, 336, 0.6667f },
            { "Slide",       KnobSize::small, 720, 558, 0.5f },
            { "Echo Decay",  KnobSize::small, 79, 344, 0.4f },
            { "Echo Level",  KnobSize::small, 179, 344, 0.25f },
            { "Pitch",       KnobSize::large, 481, 336, 0.5f },
            { "Volume",      KnobSize::large, 668, 225, 0.7f },
            { "Presence",    KnobSize::small, 628, 344, 0.5f },
            { "Compression", KnobSize::small, 691, 344, 0.35f },
        };
        return list;
    }

    // Knob frames: large 65 x 75, small 50 x 60; the disc sits in the upper part.
    static juce::Point<float> knobCentre (const Knob& k)
    {
        const float half = k.size == KnobSize::large ? 32.5f : 25.0f;
        return { (float) k.x + half, (float) k.y + half };
    }

    static float knobRadius (KnobSize s) { return s == KnobSize::large ? 23.0f : 16.5f; }

    // Clapper selector: 126 x 126 at (339, 279); its knob (110 x 115) is centred on (63, 67).
    static constexpr int clappersX = 339, clappersY = 279;
    static juce::Rectangle<float> clappersKnobBounds() { return { 347.0f, 289.0f, 110.0f, 115.0f }; }
    static juce::Point<float> clappersKnobCentre() { return { 402.0f, 346.5f }; }
    static constexpr float clappersKnobRadius = 32.0f;

    /** The selector's eight target centres, selector coordinates. */
    static juce::Point<int> clapperTarget (int i)
    {
        static const juce::Point<int> centres[8] = { { 10, 35 }, { 21, 20 }, { 36, 9 }, { 54, 4 },
                                                     { 72, 4 }, { 90, 9 }, { 105, 20 }, { 116, 35 } };
        return centres[i];
    }

    /** Direction from the knob's centre (63, 67) to target i, radians clockwise from 12 o'clock. */
    static float clapperAngle (int i)
    {
        const auto t = clapperTarget (i);
        return std::atan2 ((float) t.x - 63.0f, 67.0f - (float) t.y);
    }

    /** Knob strips: frame k points at -135 + 270 k / 126 degrees. Written about
        the centre frame so that frames k and 126 - k are exact mirror angles. */
    static float knobAngle (int frame)
    {
        return juce::degreesToRadians ((float) (frame - 63) * (270.0f / 126.0f));
    }

    static constexpr int closeMicX = 118, closeMicY = 225;
    static constexpr int patternX = 87, patternY = 575;
    static constexpr int sequencerX = 27, sequencerY = 536;
    static constexpr int accentX = 648, accentY = 554;
    static juce::Rectangle<int> soundSelector() { return { 255, 436, 290, 40 }; }
    static constexpr int stepsX = 160, stepsY = 563, stepPitch = 30;
    static juce::Rectangle<int> midiArea() { return { 32, 595, 41, 21 }; }
    static constexpr int triggerX = 94, triggerY = 420;
    static constexpr int shineX = 256, shineY = 86;
    static juce::Rectangle<int> display() { return { 262, 92, 276, 120 }; }
    static constexpr int settingsX = 765, settingsY = 5;

    static juce::Rectangle<float> condenserLabel() { return { 83, 236, 37, 9 }; }
    static juce::Rectangle<float> ribbonLabel()    { return { 177, 236, 49, 9 }; }
    static juce::Rectangle<float> patternALabel()  { return { 94, 569, 12, 9 }; }
    static juce::Rectangle<float> patternBLabel()  { return { 130, 569, 12, 9 }; }
};
