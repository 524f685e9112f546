/*
 * Builds four image buttons, one per clap type, and keeps their lit state in step with the "sound"
 * parameter. Every button reads one atomic index owned by the selector. The parameter listener
 * writes that index and marks the buttons, and each button's 30 Hz timer repaints it and fades its
 * note flash. A click reaches the selector through the button listener, which writes the
 * parameter. The lit button then changes through the parameter callback, and note-on events flash
 * the matching button.
 */
#include "SoundSelector.h"

#include "BinaryData.h"
#include "FilmStrip.h"
#include "KV4AudioProcessor.h"
#include "LitFace.h"
#include "ProjectChange.h"

#include <cmath>

namespace
{
    // Embedded image data and byte sizes for one button's three faces; the buttonImages table
    // lists them in clap-type order.
    struct ButtonImages
    {
        const char* label;  int labelSize;
        const char* unlit;  int unlitSize;
        const char* lit;    int litSize;
    };

    const ButtonImages buttonImages[SoundSelector::numTypes] = {
        { BinaryData::basicLabelImage_png,  BinaryData::basicLabelImage_pngSize,
          BinaryData::basicUnlitImage_png,  BinaryData::basicUnlitImage_pngSize,
          BinaryData::basicLitImage_png,    BinaryData::basicLitImage_pngSize },
        { BinaryData::brightLabelImage_png, BinaryData::brightLabelImage_pngSize,
          BinaryData::brightUnlitImage_png, BinaryData::brightUnlitImage_pngSize,
          BinaryData::brightLitImage_png,   BinaryData::brightLitImage_pngSize },
        { BinaryData::softLabelImage_png,   BinaryData::softLabelImage_pngSize,
          BinaryData::softUnlitImage_png,   BinaryData::softUnlitImage_pngSize,
          BinaryData::softLitImage_png,     BinaryData::softLitImage_pngSize },
        { BinaryData::snapLabelImage_png,   BinaryData::snapLabelImage_pngSize,
          BinaryData::snapUnlitImage_png,   BinaryData::snapUnlitImage_pngSize,
          BinaryData::snapLitImage_png,     BinaryData::snapLitImage_pngSize },
    };

    // Each button starts where the one before it ends.
    constexpr int buttonSteps[SoundSelector::numTypes] = { 0, 77, 68, 68 };
}

//==============================================================================
SoundButton::SoundButton (juce::Image label, juce::Image unlit, juce::Image lit,
                          int type, const std::atomic<int>& selectedType)
    : labelImage (std::move (label)),
      unlitImage (std::move (unlit)),
      litImage (std::move (lit)),
      index (type),
      selection (selectedType)
{
    // Marked so the first timer tick paints the button.
    needsRepaint.mark();

    // Sized at half the unlit face's pixel size; an invalid image leaves the button unsized.
    if (unlitImage.isValid())
        setSize (unlitImage.getWidth() / 2, unlitImage.getHeight() / 2);

    startTimerHz (30);
}

void SoundButton::addListener (Listener* listener)
{
    // A set, so a listener added twice is still called once per click; the order in which
    // listeners are called is not fixed.
    listeners.insert (listener);
}

void SoundButton::flash()
{
    flashLevel = 1.0f;
    markDirty();
}

float SoundButton::glowFor (bool selected, float flash) noexcept
{
    // Being selected gives 0.8 and the flash adds up to 0.4, capped at 1. Selected with a full
    // flash gives 1.0, unselected with a full flash 0.4, and selected with a half flash 0.8 + 0.2
    // = 1.0.
    return juce::jmin (1.0f, 0.4f * flash + (selected ? 0.8f : 0.0f));
}

void SoundButton::mouseDown (const juce::MouseEvent&)
{
    for (auto* listener : listeners)
        listener->soundButtonClicked (this);
}

void SoundButton::paint (juce::Graphics& g)
{
    const bool selected = isSelected();
    LitFace::draw (g, getWidth(), getHeight(), unlitImage, litImage, glowFor (selected, flashLevel), labelImage, selected);
}

void SoundButton::timerCallback()
{
    if (flashLevel > 0.0f)
    {
        // Fades by one sixth per tick, so at 30 Hz a flash dies in about six ticks, a fifth of a
        // second; each step needs a repaint.
        flashLevel = juce::jmax (0.0f, flashLevel - 1.0f / 6.0f);
        markDirty();
    }

    if (needsRepaint.take())
        repaint();
}

//==============================================================================
SoundSelector::SoundSelector (juce::AudioProcessorValueTreeState& state, KV4AudioProcessor& owner)
    : parameters (state), processor (owner)
{
    for (int i = 0; i < numTypes; ++i)
    {
        const auto& images = buttonImages[i];
        buttons.push_back (std::make_unique<SoundButton> (FilmStrip::load (images.label, images.labelSize),
                                                          FilmStrip::load (images.unlit, images.unlitSize),
                                                          FilmStrip::load (images.lit, images.litSize),
                                                          i, selectedType));
        buttons.back()->addListener (this);
        // With -1, each button is placed in front of the ones added before it.
        addAndMakeVisible (*buttons.back(), -1);
    }

    // Listening starts before the initial read, so a change that lands between the two still
    // reaches select.
    parameters.addParameterListener ("sound", this);
    select (parameters.getRawParameterValue ("sound")->load());
    processor.getSettings().addNoteOnListener (this);
}

SoundSelector::~SoundSelector()
{
    parameters.removeParameterListener ("sound", this);
    processor.getSettings().removeNoteOnListener (this);
}

void SoundSelector::resized()
{
    int x = 0;

    for (int i = 0; i < numTypes; ++i)
    {
        // The steps add up, placing the buttons at x = 0, 77, 145 and 213.
        x += buttonSteps[i];
        buttons[(size_t) i]->setTopLeftPosition (x, 0);
    }
}

void SoundSelector::soundButtonClicked (SoundButton* button)
{
    float value = 0.0f;

    // A Command-click, or a button not in the list, leaves the value at 0, the first type. Button
    // i writes i/3, so the third button writes 0.667.
    if (! juce::ModifierKeys::currentModifiers.isCommandDown())
        for (int i = 0; i < numTypes; ++i)
            if (buttons[(size_t) i].get() == button)
            {
                value = (float) i / 3.0f;
                break;
            }

    // The selection follows through parameterChanged.
    if (auto* parameter = parameters.getParameter ("sound"))
        parameter->setValueNotifyingHost (value);

    // Called on every click, even one that leaves the value as it was.
    ProjectChange::mark (processor);
}

void SoundSelector::select (float rawValue) noexcept
{
    // Takes the raw parameter value: 2.0 or 2.7 selects type 2, while a negative value or one of 4
    // or more gives -1 and lights no button.
    const int type = rawValue >= 0.0f && rawValue < (float) numTypes ? (int) rawValue : -1;

    // exchange returns the old index. The buttons are marked only on a real change, since both the
    // old and the new button must be redrawn.
    if (selectedType.exchange (type) != type)
        for (auto& b : buttons)
            b->markDirty();
}

void SoundSelector::parameterChanged (const juce::String&, float newValue)
{
    // Any thread: only the index and the buttons' repaint marks change.
    select (newValue);
}

void SoundSelector::noteOn (int sound)
{
    // Sounds outside 0..3 are ignored.
    if (sound >= 0 && sound < numTypes)
        buttons[(size_t) sound]->flash();
}
