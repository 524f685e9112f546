#pragma once

#include "FilmStripSwitch.h"

/**
    A switch of several positions drawn from a film strip: where the pointer
    is along its travel sets the parameter, on the press and while dragging.
    Ctrl-click (Command on macOS) restores the default. Each press is one
    change gesture.
*/
class BitmapSwitch : public FilmStripSwitch
{
public:
    BitmapSwitch (juce::AudioProcessorValueTreeState& parameters, const juce::String& paramID, FilmStrip strip);

    /** Units at the top and bottom of the switch outside its travel. */
    void setMargins (int start, int end);

    /** The image keeps its width at the left; the rest still takes clicks. */
    void setWidth (int width);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

private:
    void setValueFromPosition (const juce::MouseEvent& e);

    int marginStart = 0;
    int marginEnd = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitmapSwitch)
};
