/*
 * Draws the 16 step keys with their lights and edits the step parameters of the pattern that
 * "pattern" selects. Parameter callbacks only update the atomics editedPattern and sequencerOn and
 * set a repaint mark, as sequencer changes also do; a 30 Hz timer repaints while the mark is set.
 * A press picks one normalised level and a drag writes that level to every step the pointer
 * crosses. Step IDs, parameter pointers and raw values are looked up once in the constructor for
 * paint, setStep and the destructor.
 */
#include "StepButtons.h"

#include "BinaryData.h"
#include "FilmStrip.h"
#include "KV4AudioProcessor.h"
#include "KV4Parameters.h"
#include "ProjectChange.h"

namespace
{
    // Key images stack an up and a down frame. The light frame is the step's level, one higher on
    // the playing step, clamped to these five when painted.
    constexpr int keyFrames = 2;
    constexpr int ledFrames = 5;
}

StepButtons::StepButtons (juce::AudioProcessorValueTreeState& state, KV4AudioProcessor& owner)
    : stepKeyImage (FilmStrip::load (BinaryData::stepKeyImage_png, BinaryData::stepKeyImage_pngSize)),
      stepLedImage (FilmStrip::load (BinaryData::stepLedImage_png, BinaryData::stepLedImage_pngSize)),
      parameters (state),
      processor (owner)
{
    // Marked so the first timer tick paints the row.
    needsRepaint.mark();

    for (int s = 0; s < numSteps; ++s)
    {
        for (int p = 0; p < 2; ++p)
        {
            // Kept so the destructor removes the same listeners that were added here.
            auto& id = stepIDs[(size_t) p][(size_t) s];
            id = KV4Parameters::stepParameterID (p, s);
            // Either lookup can come back null; getLevel then reads that step as 0 and setStep
            // writes nothing to it.
            stepParameters[(size_t) p][(size_t) s] = parameters.getParameter (id);
            stepValues[(size_t) p][(size_t) s] = parameters.getRawParameterValue (id);
            parameters.addParameterListener (id, this);
        }
    }

    parameters.addParameterListener ("pattern", this);
    parameters.addParameterListener ("auto_rhythm", this);
    accent = parameters.getRawParameterValue ("accent");

    processor.getSequencer().addListener (this);

    // Clamped to 0 or 1 because it indexes the two-row arrays.
    editedPattern = juce::jlimit (0, 1, (int) parameters.getRawParameterValue ("pattern")->load());
    sequencerOn = parameters.getRawParameterValue ("auto_rhythm")->load() > 0.0f;

    startTimerHz (30);
}

StepButtons::~StepButtons()
{
    for (int s = 0; s < numSteps; ++s)
        for (int p = 0; p < 2; ++p)
            parameters.removeParameterListener (stepIDs[(size_t) p][(size_t) s], this);

    parameters.removeParameterListener ("pattern", this);
    parameters.removeParameterListener ("auto_rhythm", this);
    processor.getSequencer().removeListener (this);
}

// x / stepWidth truncates toward zero: x = 95 gives step 3, x = -10 gives 0, and x = 600 gives 20,
// which is clamped to 15.
int StepButtons::getStepAt (int x) noexcept
{
    // A drag past either end of the row keeps acting on the end step.
    return juce::jlimit (0, numSteps - 1, x / stepWidth);
}

int StepButtons::getLevel (int pattern, int step) const
{
    const auto* value = stepValues[(size_t) pattern][(size_t) step];
    // A raw value outside the level range is clamped; a missing one reads as 0.
    return value == nullptr ? 0 : juce::jlimit (0, KV4Parameters::numStepLevels - 1, (int) value->load());
}

int StepButtons::getPlayingStep() const
{
    auto& sequencer = processor.getSequencer();
    // The result is -1 while the host is stopped or the sequencer is off, and -1 matches no step,
    // so no light brightens.
    return processor.isHostPlaying() && sequencer.isEnabled() ? sequencer.getCurrentStep() : -1;
}

StepButtons::LedState StepButtons::getLedState() const
{
    return { getPlayingStep(), editedPattern.load(), sequencerOn.load() };
}

int StepButtons::getLedFrame (int step) const
{
    return getLedFrame (step, getLedState());
}

int StepButtons::getLedFrame (int step, const LedState& state) const
{
    const int level = state.sequencerOn ? getLevel (state.pattern, step) : 0;
    // Level 2 on the playing step gives frame 3; with the sequencer switch off every step shows
    // frame 0, and the playing one frame 1.
    return level + (step == state.playingStep ? 1 : 0);
}

void StepButtons::setStep (int step, float value)
{
    // The pattern is read on every write, so switching pattern mid-drag sends the rest of the drag
    // to the new one.
    if (auto* parameter = stepParameters[(size_t) editedPattern.load()][(size_t) step])
        parameter->setValueNotifyingHost (value);
}

void StepButtons::mouseDown (const juce::MouseEvent& e)
{
    const int s = getStepAt (e.getPosition().x);
    pressedStep = s;
    // Captured at the press: if the switch is off here, the whole drag writes nothing, even if the
    // switch is turned on midway.
    dragging = sequencerOn;
    needsRepaint.mark();

    if (! sequencerOn)
        return;

    const auto mods = juce::ModifierKeys::currentModifiers;
    int level = 0;

    // Modifiers force a level (Shift 3, Command 2, Alt 1); a plain click clears a lit step or
    // lights an unlit one at the current accent plus one.
    if (mods.isShiftDown())
        level = 3;
    else if (mods.isCommandDown())
        level = 2;
    else if (mods.isAltDown())
        level = 1;
    else if (getLevel (editedPattern, s) != 0)
        level = 0;
    else
        level = juce::jlimit (0, KV4Parameters::numAccents - 1, accent != nullptr ? (int) accent->load() : 0) + 1;

    // Levels map to thirds of the normalised range, so level 2 writes 0.667; the drag writes this
    // same value everywhere it goes.
    dragValue = (float) level / 3.0f;
    setStep (s, dragValue);
    lastPaintedStep = s;
}

void StepButtons::mouseDrag (const juce::MouseEvent& e)
{
    const int s = getStepAt (e.getPosition().x);

    if (s != pressedStep)
    {
        pressedStep = s;
        needsRepaint.mark();
    }

    // The key highlight above follows the pointer even when nothing is written.
    if (! (sequencerOn && dragging) || s == lastPaintedStep)
        return;

    // Fast drags skip steps between two events: paint those too.
    for (int between = juce::jmin (s, lastPaintedStep) + 1; between < juce::jmax (s, lastPaintedStep); ++between)
        setStep (between, dragValue);

    // Going from step 2 to step 6, the loop above writes 3, 4 and 5 and this line writes 6; a
    // leftward drag fills the gap the same way.
    setStep (s, dragValue);
    lastPaintedStep = s;
}

void StepButtons::mouseUp (const juce::MouseEvent&)
{
    pressedStep = -1;
    needsRepaint.mark();

    // The edits carry no gesture: tell the host the project changed.
    ProjectChange::mark (processor);
}

void StepButtons::paint (juce::Graphics& g)
{
    const int kw = stepKeyImage.getWidth();
    const int kh = stepKeyImage.getHeight() / keyFrames;
    const int lw = stepLedImage.getWidth();
    const int lh = stepLedImage.getHeight() / ledFrames;

    // Read once: the sequencer and the switches may change while the row is
    // drawn, and one picture shows one moment (one playing step, one pattern).
    const auto state = getLedState();

    for (int s = 0; s < numSteps; ++s)
    {
        const int x = stepWidth * s;

        // The source rectangle picks the down frame for the pressed key; both images are drawn at
        // half their frame size.
        if (stepKeyImage.isValid())
            g.drawImage (stepKeyImage, x, 0, kw / 2, kh / 2, 0, s == pressedStep ? kh : 0, kw, kh);

        // Each light sits 8 units into its 30-wide key.
        if (stepLedImage.isValid())
            g.drawImage (stepLedImage, x + 8, 1, lw / 2, lh / 2, 0, lh * juce::jlimit (0, ledFrames - 1, getLedFrame (s, state)), lw, lh);
    }
}

void StepButtons::parameterChanged (const juce::String& parameterID, float newValue)
{
    // A step change needs only the repaint mark; pattern and switch changes also update the state
    // that the lights and edits read.
    if (parameterID == "pattern")
        editedPattern = juce::jlimit (0, 1, (int) newValue);
    else if (parameterID == "auto_rhythm")
        sequencerOn = newValue > 0.0f;

    needsRepaint.mark();
}

void StepButtons::sequencerChanged (Sequencer*)
{
    needsRepaint.mark();
}

void StepButtons::timerCallback()
{
    if (needsRepaint.take())
        repaint();
}
