#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The display's own look: labels at 13 pixels. */
class DisplayLookAndFeel : public juce::LookAndFeel_V4
{
public:
    DisplayLookAndFeel();

    juce::Font getLabelFont (juce::Label& label) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayLookAndFeel)
};
