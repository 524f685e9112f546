/*
 * Flips a two-state parameter on a press and lets a drag along one axis set it by direction. value
 * keeps what the switch last sent, so a drag sends only when it would change that state.
 */
#include "BitmapToggleSwitch.h"

BitmapToggleSwitch::BitmapToggleSwitch (juce::AudioProcessorValueTreeState& state, const juce::String& id, FilmStrip s)
    : FilmStripSwitch (state, id, std::move (s))
{
}

void BitmapToggleSwitch::setHorizontal (bool isHorizontal)
{
    horizontal = isHorizontal;
}

float BitmapToggleSwitch::positionAlongAxis (const juce::MouseEvent& e) const
{
    return (float) (horizontal ? e.getPosition().x : e.getPosition().y);
}

void BitmapToggleSwitch::send (float newValue)
{
    // value is updated even without a parameter, so later drags compare against the same state.
    value = newValue;

    if (auto* p = getParameter())
        p->setValueNotifyingHost (value);
}

void BitmapToggleSwitch::mouseDown (const juce::MouseEvent& e)
{
    auto* p = beginGesture();

    if (p == nullptr)
        return;

    // A press always starts from the parameter's value, not from what was last sent.
    send (juce::ModifierKeys::currentModifiers.isCommandDown() ? p->getDefaultValue() : 1.0f - p->getValue());
    pressPosition = positionAlongAxis (e);
}

void BitmapToggleSwitch::mouseDrag (const juce::MouseEvent& e)
{
    if (! isGestureOpen())
        return;

    const float c = positionAlongAxis (e);

    // Right or up is positive; screen y grows downwards.
    const float d = horizontal ? c - pressPosition : pressPosition - c;

    // Vertically, a press at y 40 dragged to y 34 gives d 6, which is over 5 and turns an off
    // switch on. Dragging to y 46 gives -6 and turns it off. Between those points nothing is sent,
    // so small jitter never toggles the switch.
    if (d > dragThreshold && value < 0.5f)
        send (1.0f);
    else if (d < -dragThreshold && value > 0.5f)
        send (0.0f);
}
