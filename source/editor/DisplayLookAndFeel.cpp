/*
 * A LookAndFeel_V4 that applies its current colour scheme at construction and keeps the base label
 * font but forces it to 13 pixels high.
 */
#include "DisplayLookAndFeel.h"

DisplayLookAndFeel::DisplayLookAndFeel()
{
    setColourScheme (getCurrentColourScheme());
}

juce::Font DisplayLookAndFeel::getLabelFont (juce::Label& label)
{
    auto font = LookAndFeel_V4::getLabelFont (label);
    font.setHeight (13.0f);
    return font;
}
