#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The colour the display's screens draw in, on their transparent ground. */
inline const juce::Colour accentColour { (juce::uint8) 224, (juce::uint8) 133, (juce::uint8) 51 };

/** One full-size screen of the display. */
class DisplayScreen : public juce::Component
{
public:
    /** Called by the display once a switch to this screen has ended. */
    virtual void screenShown() = 0;
};
