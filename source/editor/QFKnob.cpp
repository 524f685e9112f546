/*
 * Binds a film-strip knob to one RangedAudioParameter in both directions. Presses and drags write
 * the parameter inside a change gesture. The parameter's listener callback stores the new value
 * and marks a flag, which a 30 Hz timer turns into a repaint and a bubble text update. A drag
 * moves a position in a drag space that each snap value stretches by snapZoneWidth;
 * dragPositionForValue and valueForDragPosition convert between that space and the normalised
 * value. The bubble is created on a later message-loop turn and held in popup.
 */
#include "QFKnob.h"

#include "Preferences.h"

#include <algorithm>
#include <cmath>
#include <limits>

QFKnob::QFKnob (FilmStrip s, juce::RangedAudioParameter* p, juce::UndoManager* um)
    : strip (std::move (s)), parameter (p), undoManager (um)
{
    jassert (parameter != nullptr);

    // An invalid strip leaves the frame size at zero and the component unsized; otherwise the knob
    // takes half the frame's pixel size.
    if (strip.image.isValid())
    {
        frameWidth = strip.getFrameWidth();
        frameHeight = strip.getFrameHeight();
        setSize (frameWidth / 2, frameHeight / 2);
    }

    // Seeded before listening starts, so the first paint shows the current value; later values
    // arrive through parameterValueChanged.
    value = (double) parameter->getValue();
    parameter->addListener (this);
    startTimerHz (30);
}

QFKnob::~QFKnob()
{
    parameter->removeListener (this);

    // Closed mid-drag: the host must not be left with an open edit.
    if (gestureOpen)
        parameter->endChangeGesture();

    // Destroyed while the knob is still whole, since the bubble keeps a pointer to it as its
    // owner.
    popup.reset();
}

void QFKnob::setDragSensitivity (int pixels)
{
    dragSensitivity = juce::jmax (1, pixels);
}

void QFKnob::setPopupDisplay (bool onDrag, bool onHover, int hideDelayMs)
{
    showPopupOnDrag = onDrag;
    showPopupOnHover = onHover;
    popupHideDelay = hideDelayMs;
}

void QFKnob::addSnapValue (double v)
{
    // Kept sorted because both drag-space conversions walk the snaps in ascending order; a
    // duplicate is stored twice and adds a second dead zone.
    snapValues.push_back (v);
    std::sort (snapValues.begin(), snapValues.end());
}

double QFKnob::getDisplayValue() const
{
    const double v = value.load();

    if (! parameter->isDiscrete())
        return v;

    // Maps to the parameter's own range, drops the fraction and maps back, so a value between two
    // steps shows the lower one.
    const float step = std::floor (parameter->convertFrom0to1 ((float) v));
    return (double) parameter->convertTo0to1 (step);
}

int QFKnob::getCurrentFrame() const
{
    // With displayRange 0..1 and a 64-frame strip, 0.5 gives 0.5 × 63 = 31.5, which rounds to
    // frame 32; the clamp keeps out-of-range values on the end frames.
    const double proportion = (getDisplayValue() - displayRange.start) / (displayRange.end - displayRange.start);
    // Halves away from zero, as std::round does.
    return juce::jlimit (0, strip.numFrames - 1, (int) std::round (proportion * (strip.numFrames - 1)));
}

juce::String QFKnob::getPopupText() const
{
    return parameter->getName (256) + ": " + parameter->getCurrentValueAsText();
}

void QFKnob::showPopupDisplay()
{
    if (popup != nullptr)
        return;

    // Read each time: switching tooltips off stops new bubbles at once.
    if (! juce::SharedResourcePointer<Preferences>()->getShowTooltips())
        return;

    // The SafePointer reads null if the knob is deleted before the posted call runs.
    juce::Component::SafePointer<QFKnob> self (this);
    juce::MessageManager::callAsync ([self]
    {
        // The mouse may have left (or a bubble come) since this was posted.
        if (auto* knob = self.getComponent())
            if (knob->popup == nullptr && knob->isMouseOverOrDragging())
                Tooltip::show (knob->popup, *knob, popupPlacement, knob->getPopupText());
    });
}

void QFKnob::hidePopupDisplay()
{
    popup.reset();
}

//==============================================================================
void QFKnob::mouseMove (const juce::MouseEvent& e)
{
    if (! isPointerMove (e) || ! showPopupOnHover)
        return;

    if (popup == nullptr)
        showPopupDisplay();

    // The countdown starts with the first movement after the bubble exists.
    if (popup != nullptr && popupHideDelay != -1)
        popup->startTimer (popupHideDelay);
}

void QFKnob::mouseEnter (const juce::MouseEvent& e)
{
    mouseMove (e);
}

void QFKnob::mouseExit (const juce::MouseEvent&)
{
    pointerLeft();
    popup.reset();
}

void QFKnob::mouseDown (const juce::MouseEvent& e)
{
    notePointer (e);
    popup.reset();
    // Read once at the press and used for the whole gesture, so pressing the modifier mid-drag
    // changes nothing.
    resetClick = juce::ModifierKeys::currentModifiers.isCommandDown();
    gestureOpen = false;

    if (! isEnabled())
        return;

    // The gesture opens before the undo transaction and any write, so the reset and every drag
    // write fall inside it.
    parameter->beginChangeGesture();
    gestureOpen = true;

    if (undoManager != nullptr)
        undoManager->beginNewTransaction ("Change " + parameter->getName (30));

    // A reset click writes the default once and skips drag setup; mouseDrag then ignores movement,
    // and mouseUp closes the gesture without moving the pointer back.
    if (resetClick)
        parameter->setValueNotifyingHost (parameter->getDefaultValue());

    if (showPopupOnDrag || showPopupOnHover)
        showPopupDisplay();

    if (resetClick)
        return;

    lastMousePosition = e.position;
    // Starts from the current value's place in drag space, so a value sitting on a snap starts
    // mid-zone.
    dragPosition = dragPositionForValue (value.load());

    // Hidden and unbounded while dragging; put back where it was on release.
    e.source.enableUnboundedMouseMovement (true, false);
    pressScreenPosition = juce::Desktop::getMousePosition();
}

void QFKnob::mouseDrag (const juce::MouseEvent& e)
{
    notePointer (e);

    if (! gestureOpen || resetClick)
        return;

    // Upward motion is positive: with the default 70, moving up 70 units covers one unit of drag
    // space, and one snap stretches the full range to 1.1 units, 77 of movement. Shift slows this
    // eightfold.
    double delta = (double) (lastMousePosition.y - e.position.y) / (double) dragSensitivity;

    if (juce::ModifierKeys::currentModifiers.isShiftDown())
        delta *= 0.125;

    dragPosition += delta;
    const double v = juce::jlimit (0.0, 1.0, valueForDragPosition (dragPosition));

    // Movement beyond either end is not stored up.
    dragPosition = juce::jlimit (0.0, 1.0 + snapZoneWidth * (double) snapValues.size(), dragPosition);

    parameter->setValueNotifyingHost ((float) v);
    lastMousePosition = e.position;
}

void QFKnob::mouseUp (const juce::MouseEvent& e)
{
    notePointer (e);

    if (! gestureOpen)
        return;

    gestureOpen = false;
    parameter->endChangeGesture();

    if (resetClick)
        return;

    e.source.enableUnboundedMouseMovement (false);
    juce::Desktop::setMousePosition (pressScreenPosition);
}

//==============================================================================
double QFKnob::dragPositionForValue (double v) const
{
    // With snaps {0.5} and width 0.1, 0.3 maps to 0.3, 0.5 to 0.55 and 0.7 to 0.8.
    double position = v;

    for (const double s : snapValues)
    {
        // A value on a snap starts in the middle of its dead zone.
        if (isOnSnap (s, v))
            position += snapZoneWidth / 2.0;
        else if (s > v)
            break;
        else
            position += snapZoneWidth;
    }

    return position;
}

bool QFKnob::isOnSnap (double snap, double v) noexcept
{
    // The parameter holds a float, and its range conversions round once
    // more: a snap of 0.7 comes back as 0.7f, or an ulp or two off.
    return std::abs ((float) snap - (float) v) <= 4.0f * std::numeric_limits<float>::epsilon();
}

double QFKnob::valueForDragPosition (double p) const
{
    // Snap k's zone spans snap + k·z to snap + (k+1)·z. Inside a zone the snap is returned;
    // elsewhere the zones already passed are subtracted. With snaps {0.5}: 0.8 gives 0.5 + (0.8 −
    // 0.6) = 0.7, and the top clamp 1.1 gives 1.0.
    const double z = snapZoneWidth;
    const size_t n = snapValues.size();

    for (size_t k = 0; k < n; ++k)
    {
        const double zoneStart = snapValues[k] + (double) k * z;
        const double zoneEnd = snapValues[k] + (double) (k + 1) * z;

        if (p < zoneStart)
            return k == 0 ? p : snapValues[k - 1] + (p - (snapValues[k - 1] + (double) k * z));

        if (p <= zoneEnd)
            return snapValues[k];
    }

    return n == 0 ? p : snapValues[n - 1] + (p - (snapValues[n - 1] + (double) n * z));
}

void QFKnob::paint (juce::Graphics& g)
{
    strip.drawFrame (g, getCurrentFrame(), getLocalBounds());
}

//==============================================================================
void QFKnob::parameterValueChanged (int, float newValue)
{
    // Any thread, the audio thread included: store and mark, nothing more.
    value = (double) newValue;
    needsRepaint.mark();
}

void QFKnob::timerCallback()
{
    // Hides the bubble once the pointer is neither over this knob nor dragging it, with children
    // not counted.
    if (popup != nullptr && ! isMouseOverOrDragging (false))
        popup.reset();

    // take clears the mark, so a burst of audio-thread updates costs one repaint.
    if (needsRepaint.take())
    {
        if (popup != nullptr)
            popup->setText (getPopupText());

        repaint();
    }
}
