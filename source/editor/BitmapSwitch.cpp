/*
 * Maps the pointer's vertical position along the switch's travel to the parameter value, on the
 * press and while dragging, inside the change gesture that the base class opens.
 */
#include "BitmapSwitch.h"

BitmapSwitch::BitmapSwitch (juce::AudioProcessorValueTreeState& state, const juce::String& id, FilmStrip s)
    : FilmStripSwitch (state, id, std::move (s))
{
}

void BitmapSwitch::setMargins (int start, int end)
{
    marginStart = start;
    marginEnd = end;
}

void BitmapSwitch::setWidth (int width)
{
    setSize (width, getHeight());
}

void BitmapSwitch::setValueFromPosition (const juce::MouseEvent& e)
{
    // Travel excludes the margins. With height 100 and margins 10 and 10, travel is 80; a pointer
    // at y 50 gives p 40 and v 0.5, so 0.5 is sent. With no travel left, v is 0 and 1 is sent.
    const float travel = (float) getHeight() - (float) (marginStart + marginEnd);
    const float p = juce::jmax (0.0f, (float) e.getPosition().y - (float) marginStart);
    const float v = travel > 0.0f ? juce::jmin (1.0f, p / travel) : 0.0f;

    // Top of the travel is the highest position; the parameter snaps to its steps.
    if (auto* param = getParameter())
        param->setValueNotifyingHost (1.0f - v);
}

void BitmapSwitch::mouseDown (const juce::MouseEvent& e)
{
    auto* p = beginGesture();

    if (p == nullptr)
        return;

    // With Command held, the pointer position is ignored and the parameter's default is sent.
    if (juce::ModifierKeys::currentModifiers.isCommandDown())
        p->setValueNotifyingHost (p->getDefaultValue());
    else
        setValueFromPosition (e);
}

void BitmapSwitch::mouseDrag (const juce::MouseEvent& e)
{
    // A press that found no parameter opened no gesture, so the drags that follow it do nothing.
    if (isGestureOpen())
        setValueFromPosition (e);
}
