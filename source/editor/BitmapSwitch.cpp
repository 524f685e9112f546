#include "BitmapSwitch.h"

BitmapSwitch::BitmapSwitch (juce::AudioProcessorValueTreeState& state, const juce::String& id, FilmStrip s)
    : parameters (state), paramID (id), strip (std::move (s))
{
    if (strip.image.isValid())
    {
        frameWidth = strip.getFrameWidth();
        frameHeight = strip.getFrameHeight();
        setSize (frameWidth / 2, frameHeight / 2);
    }

    parameters.addParameterListener (paramID, this);
    startTimerHz (30);
}

BitmapSwitch::~BitmapSwitch()
{
    parameters.removeParameterListener (paramID, this);

    if (gestureOpen)
        if (auto* p = getParameter())
            p->endChangeGesture();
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

juce::RangedAudioParameter* BitmapSwitch::getParameter() const
{
    return parameters.getParameter (paramID);
}

int BitmapSwitch::getCurrentFrame() const
{
    auto* p = getParameter();
    return p != nullptr ? juce::jlimit (0, strip.numFrames - 1, (int) std::round (p->getValue() * (float) (strip.numFrames - 1))) : 0;
}

void BitmapSwitch::setValueFromPosition (const juce::MouseEvent& e)
{
    const float travel = (float) getHeight() - (float) (marginStart + marginEnd);
    const float p = juce::jmax (0.0f, (float) e.getPosition().y - (float) marginStart);
    const float v = travel > 0.0f ? juce::jmin (1.0f, p / travel) : 0.0f;

    // Top of the travel is the highest position; the parameter snaps to its steps.
    if (auto* param = getParameter())
        param->setValueNotifyingHost (1.0f - v);
}

void BitmapSwitch::mouseDown (const juce::MouseEvent& e)
{
    auto* p = getParameter();

    if (p == nullptr)
        return;

    p->beginChangeGesture();
    gestureOpen = true;

    if (juce::ModifierKeys::currentModifiers.isCommandDown())
        p->setValueNotifyingHost (p->getDefaultValue());
    else
        setValueFromPosition (e);
}

void BitmapSwitch::mouseDrag (const juce::MouseEvent& e)
{
    if (gestureOpen)
        setValueFromPosition (e);
}

void BitmapSwitch::mouseUp (const juce::MouseEvent&)
{
    if (! gestureOpen)
        return;

    gestureOpen = false;

    if (auto* p = getParameter())
        p->endChangeGesture();
}

void BitmapSwitch::paint (juce::Graphics& g)
{
    if (! strip.image.isValid())
        return;

    g.drawImage (strip.image, 0, 0, frameWidth / 2, frameHeight / 2,
                 0, getCurrentFrame() * frameHeight, frameWidth, frameHeight);
}

void BitmapSwitch::parameterChanged (const juce::String&, float)
{
    // Any thread, the audio thread included: only mark.
    needsRepaint.markDirty();
}

void BitmapSwitch::timerCallback()
{
    if (needsRepaint.take())
        repaint();
}
