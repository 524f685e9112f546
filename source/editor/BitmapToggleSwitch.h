#pragma once

#include "FilmStripSwitch.h"

/**
    A two-position switch drawn from a film strip: a click flips it, and a
    drag of more than five units from the press point sets it by direction
    (right or up is on). Ctrl-click (Command on macOS) restores the default.
    Each press is one change gesture.
*/
class BitmapToggleSwitch : public FilmStripSwitch
{
public:
    BitmapToggleSwitch (juce::AudioProcessorValueTreeState& parameters, const juce::String& paramID, FilmStrip strip);

    /** Which axis a drag switches along; vertical unless set. */
    void setHorizontal (bool isHorizontal);

    bool isHorizontal() const noexcept   { return horizontal; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

private:
    float positionAlongAxis (const juce::MouseEvent& e) const;
    void send (float newValue);

    static constexpr float dragThreshold = 5.0f;

    bool horizontal = false;
    float pressPosition = 0.0f;

    // What this switch last sent, not what the parameter holds now.
    float value = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitmapToggleSwitch)
};
