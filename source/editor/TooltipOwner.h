#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    A control that can own one value or help bubble. The bubble's hide timer
    calls hidePopupDisplay, in which the owner destroys the bubble: that call
    is the last thing the bubble does.
*/
class TooltipOwner : public juce::Component
{
public:
    virtual void hidePopupDisplay() = 0;
};
