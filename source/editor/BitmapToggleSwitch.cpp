#include "BitmapToggleSwitch.h"

BitmapToggleSwitch::BitmapToggleSwitch (juce::AudioProcessorValueTreeState& state, const juce::String& id, FilmStrip s)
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

BitmapToggleSwitch::~BitmapToggleSwitch()
{
    parameters.removeParameterListener (paramID, this);

    if (gestureOpen)
        if (auto* p = getParameter())
            p->endChangeGesture();
}

void BitmapToggleSwitch::setHorizontal (bool isHorizontal)
{
    horizontal = isHorizontal;
}

juce::RangedAudioParameter* BitmapToggleSwitch::getParameter() const
{
    return parameters.getParameter (paramID);
}

int BitmapToggleSwitch::getCurrentFrame() const
{
    auto* p = getParameter();
    return p != nullptr ? juce::jlimit (0, strip.numFrames - 1, (int) std::round (p->getValue() * (float) (strip.numFrames - 1))) : 0;
}

float BitmapToggleSwitch::positionAlongAxis (const juce::MouseEvent& e) const
{
    return (float) (horizontal ? e.getPosition().x : e.getPosition().y);
}

void BitmapToggleSwitch::send (float newValue)
{
    value = newValue;

    if (auto* p = getParameter())
        p->setValueNotifyingHost (value);
}

void BitmapToggleSwitch::mouseDown (const juce::MouseEvent& e)
{
    auto* p = getParameter();

    if (p == nullptr)
        return;

    p->beginChangeGesture();
    gestureOpen = true;

    // A press always starts from the parameter's value, not from what was last sent.
    send (juce::ModifierKeys::currentModifiers.isCommandDown() ? p->getDefaultValue() : 1.0f - p->getValue());
    pressPosition = positionAlongAxis (e);
}

void BitmapToggleSwitch::mouseDrag (const juce::MouseEvent& e)
{
    if (! gestureOpen)
        return;

    const float c = positionAlongAxis (e);

    // Right or up is positive; screen y grows downwards.
    const float d = horizontal ? c - pressPosition : pressPosition - c;

    if (d > dragThreshold && value < 0.5f)
        send (1.0f);
    else if (d < -dragThreshold && value > 0.5f)
        send (0.0f);
}

void BitmapToggleSwitch::mouseUp (const juce::MouseEvent&)
{
    if (! gestureOpen)
        return;

    gestureOpen = false;

    if (auto* p = getParameter())
        p->endChangeGesture();
}

void BitmapToggleSwitch::paint (juce::Graphics& g)
{
    if (! strip.image.isValid())
        return;

    g.drawImage (strip.image, 0, 0, frameWidth / 2, frameHeight / 2,
                 0, getCurrentFrame() * frameHeight, frameWidth, frameHeight);
}

void BitmapToggleSwitch::parameterChanged (const juce::String&, float)
{
    // Any thread, the audio thread included: only mark.
    needsRepaint.markDirty();
}

void BitmapToggleSwitch::timerCallback()
{
    if (needsRepaint.take())
        repaint();
}
