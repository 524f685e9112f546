/*
 * A film-strip button, optionally bound to a parameter. Presses, releases and parameter changes
 * only mark needsRepaint; a 30 Hz timer repaints when it finds the mark, so a parameter change,
 * which may arrive on any thread, never repaints directly. A bound press toggles the parameter
 * within a change gesture; an unbound press toggles the latch.
 */
#include "QFButton.h"

QFButton::QFButton (FilmStrip s, juce::RangedAudioParameter* p, juce::UndoManager* um)
    : strip (std::move (s)), parameter (p), undoManager (um)
{
    if (strip.image.isValid())
    {
        frameWidth = strip.getFrameWidth();
        frameHeight = strip.getFrameHeight();
        // Frames are shown at half size: an 80 by 40 frame gives a 40 by 20 button.
        setSize (frameWidth / 2, frameHeight / 2);
    }

    if (parameter != nullptr)
        parameter->addListener (this);

    startTimerHz (30);
}

QFButton::~QFButton()
{
    if (parameter != nullptr)
        parameter->removeListener (this);
}

void QFButton::addListener (Listener* listener)
{
    listeners.insert (listener);
}

void QFButton::setLatched (bool shouldBeLatched)
{
    latched = shouldBeLatched;
    needsRepaint.mark();
}

void QFButton::mouseDown (const juce::MouseEvent&)
{
    if (! isEnabled())
        return;

    isDown = true;

    if (parameter == nullptr)
    {
        latched = ! latched;
    }
    else
    {
        // Read before the write, so the press sets the opposite of what it found.
        wasOn = parameter->getValue() > 0.5f;
        pressBoundParameter();
    }

    for (auto* listener : listeners)
        listener->buttonPressed (this);

    needsRepaint.mark();
}

void QFButton::mouseUp (const juce::MouseEvent&)
{
    // Not gated on isEnabled, so a release always clears the held look.
    isDown = false;

    for (auto* listener : listeners)
        listener->buttonReleased (this);

    needsRepaint.mark();
}

void QFButton::pressBoundParameter()
{
    if (undoManager != nullptr)
        undoManager->beginNewTransaction ("Change " + parameter->getName (30));

    // Only a two-frame strip toggles; other strips still open the undo transaction but change
    // nothing.
    if (strip.numFrames != 2)
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (wasOn ? 0.0f : 1.0f);

    // The parameter outlives the editor; the button may not.
    auto* p = parameter;
    // Captures the parameter, not this, so the gesture still ends if the button is destroyed
    // within 100 ms.
    juce::Timer::callAfterDelay (100, [p] { p->endChangeGesture(); });
}

int QFButton::getCurrentFrame() const
{
    if (isDown)
        return 1;

    const bool on = parameter == nullptr ? latched : parameter->getValue() > 0.5f;
    // On shows frame 2 when the strip has three or more frames, otherwise its last: a two-frame
    // strip shows frame 1 both held and on.
    return on ? juce::jmin (strip.numFrames - 1, 2) : 0;
}

void QFButton::paint (juce::Graphics& g)
{
    if (! strip.image.isValid())
        return;

    // A disabled button is drawn at half opacity unless it is held.
    g.setOpacity (isEnabled() || isDown ? 1.0f : 0.5f);
    strip.drawFrame (g, getCurrentFrame(), getLocalBounds());
}

void QFButton::parameterValueChanged (int, float)
{
    needsRepaint.mark();
}

void QFButton::timerCallback()
{
    if (needsRepaint.take())
        repaint();
}
