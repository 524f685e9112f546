/*
 * Ties a film-strip switch to its parameter. The constructor sizes the switch from the strip and
 * subscribes to the parameter. The frame that gets painted follows the parameter's normalised
 * value. Listener calls only set a flag, and the timer turns that flag into a repaint. A gesture
 * opened by a subclass's press is closed on release or, failing that, in the destructor.
 */
#include "FilmStripSwitch.h"

FilmStripSwitch::FilmStripSwitch (juce::AudioProcessorValueTreeState& state, const juce::String& id, FilmStrip s)
    : parameters (state), paramID (id), strip (std::move (s))
{
    if (strip.image.isValid())
    {
        frameWidth = strip.getFrameWidth();
        frameHeight = strip.getFrameHeight();
        // Half the frame size, because the strip holds 2x pixels; with an image that did not
        // decode, the switch keeps a zero size.
        setSize (frameWidth / 2, frameHeight / 2);
    }

    parameters.addParameterListener (paramID, this);
    startTimerHz (30);
}

FilmStripSwitch::~FilmStripSwitch()
{
    parameters.removeParameterListener (paramID, this);

    // If the switch goes while the mouse is still down, the host would otherwise be left inside a
    // change gesture that nobody ends.
    if (gestureOpen)
        if (auto* p = getParameter())
            p->endChangeGesture();
}

juce::RangedAudioParameter* FilmStripSwitch::getParameter() const
{
    return parameters.getParameter (paramID);
}

juce::RangedAudioParameter* FilmStripSwitch::beginGesture()
{
    auto* p = getParameter();

    if (p == nullptr)
        return nullptr;

    p->beginChangeGesture();
    gestureOpen = true;
    return p;
}

int FilmStripSwitch::getCurrentFrame() const
{
    auto* p = getParameter();
    // Rounds the 0..1 value to the nearest frame: with three frames, 0.5 gives round(1.0) = 1 and
    // 0.74 gives round(1.48) = 1. A one-frame strip always gives frame 0.
    return p != nullptr ? juce::jlimit (0, strip.numFrames - 1, (int) std::round (p->getValue() * (float) (strip.numFrames - 1))) : 0;
}

void FilmStripSwitch::mouseUp (const juce::MouseEvent&)
{
    if (! gestureOpen)
        return;

    // Cleared first, so a release without a press that opened a gesture ends nothing.
    gestureOpen = false;

    if (auto* p = getParameter())
        p->endChangeGesture();
}

void FilmStripSwitch::paint (juce::Graphics& g)
{
    // At the strip's own size: extra width (the accent's labels) stays clear.
    strip.drawFrame (g, getCurrentFrame(), strip.getControlBounds());
}

void FilmStripSwitch::parameterChanged (const juce::String&, float)
{
    // Any thread, the audio thread included: only mark.
    needsRepaint.mark();
}

void FilmStripSwitch::timerCallback()
{
    if (needsRepaint.take())
        repaint();
}
