#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/**
    A control that can own one value or help bubble. The bubble's hide timer
    calls hidePopupDisplay, in which the owner destroys the bubble: that call
    is the last thing the bubble does.
*/
class TooltipOwner : public juce::Component
{
public:
    virtual void hidePopupDisplay() = 0;

protected:
    /** Whether a move or enter event comes from a pointer that really moved
        since the control's last mouse event. JUCE replays the last position
        to the component under a resting pointer whenever a component comes,
        goes or moves, a bubble included: an owner that took those replays
        for movement would bring back at once the bubble that just timed
        out, and for good. */
    bool isPointerMove (const juce::MouseEvent& e)
    {
        const auto before = lastPointerPosition;
        notePointer (e);
        return lastPointerPosition != before;
    }

    /** Where the pointer is, from any of the control's mouse events. */
    void notePointer (const juce::MouseEvent& e)
    {
        lastPointerPosition = localPointToGlobal (e.getEventRelativeTo (this).position);
    }

    /** The pointer left: its next move over the control counts. */
    void pointerLeft() noexcept   { lastPointerPosition.reset(); }

private:
    std::optional<juce::Point<float>> lastPointerPosition;
};
