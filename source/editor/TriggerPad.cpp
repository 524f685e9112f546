/*
 * Maps a press to an audition velocity and a light level by the press's distance from a fixed
 * centre. The 30 Hz timer holds the light, then fades it, and is the only caller of repaint. The
 * mouse handlers only change state and mark the flag, so any change shows on the next tick.
 */
#include "TriggerPad.h"

#include "BinaryData.h"
#include "FilmStrip.h"
#include "KV4AudioProcessor.h"
#include "LitFace.h"

#include <cmath>

namespace
{
    int integerDistance (juce::Point<int> a, juce::Point<int> b) noexcept
    {
        return (int) std::hypot ((double) (a.x - b.x), (double) (a.y - b.y));
    }

    juce::Point<int> centreOf (juce::Rectangle<int> r) noexcept
    {
        return { r.getX() + r.getWidth() / 2, r.getY() + r.getHeight() / 2 };
    }
}

// centre and maxDistance read padBounds, which is declared before them and so is already set.
// centre is (57, 28), and the distance from the top-left (11, 6) is hypot(46, 22) ≈ 50.99,
// truncated to 50.
TriggerPad::TriggerPad (KV4AudioProcessor& owner)
    : processor (owner),
      centre (centreOf (padBounds)),
      maxDistance ((float) integerDistance (padBounds.getTopLeft(), centreOf (padBounds))),
      labelImage (FilmStrip::load (BinaryData::triggerLabelImage_png, BinaryData::triggerLabelImage_pngSize)),
      unlitImage (FilmStrip::load (BinaryData::triggerUnlitImage_png, BinaryData::triggerUnlitImage_pngSize)),
      litImage (FilmStrip::load (BinaryData::triggerLitImage_png, BinaryData::triggerLitImage_pngSize))
{
    if (labelImage.isValid())
        setSize (labelImage.getWidth() / 2, labelImage.getHeight() / 4);

    startTimerHz (30);
}

float TriggerPad::strengthAt (juce::Point<int> position) const noexcept
{
    // A press 25 units out gives 1 - 25/50 = 0.5, which is velocity 63. A press 50 or more units
    // out gives 0.
    return juce::jmax (0.0f, 1.0f - (float) integerDistance (position, centre) / maxDistance);
}

int TriggerPad::getVelocityAt (juce::Point<int> position) const noexcept
{
    return (int) (127.0f * strengthAt (position));
}

void TriggerPad::mouseDown (const juce::MouseEvent& e)
{
    const auto position = e.getPosition();
    const float s = strengthAt (position);

    // The processor keeps the note-on's velocity a MIDI note-on (at least 1).
    processor.triggerAudition (getVelocityAt (position));

    pressed = true;
    // The light starts between 0.5 at the rim and 1.0 at the centre.
    flashLevel = 0.5f + 0.5f * s;
    holdTime = 0.1f;
    needsRepaint.mark();
}

void TriggerPad::mouseUp (const juce::MouseEvent&)
{
    pressed = false;
    needsRepaint.mark();
}

void TriggerPad::paint (juce::Graphics& g)
{
    LitFace::draw (g, getWidth(), getHeight(), unlitImage, litImage, flashLevel, labelImage, pressed);
}

void TriggerPad::timerCallback()
{
    // While holdTime is positive the level stays and nothing new is marked. After that it drops
    // 1/6 per tick, so 1.0 fades in six ticks (0.2 s) and 0.5 in three.
    if (holdTime > 0.0f)
    {
        holdTime -= 1.0f / 30.0f;
    }
    else if (flashLevel > 0.0f)
    {
        flashLevel = juce::jmax (0.0f, flashLevel - 1.0f / 6.0f);
        needsRepaint.mark();
    }

    if (needsRepaint.take())
        repaint();
}
