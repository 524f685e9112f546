/*
 * Builds the panel. Each embedded strip is decoded once and shared. Switches, knobs, selectors and
 * hidden click targets are then created in stacking order, since every addAndMakeVisible puts a
 * child above all earlier ones. resized places each child at fixed panel coordinates, and the
 * editor's transform does any scaling. The settings button opens a popup menu whose actions change
 * only the shared preferences, so they still work after the panel is gone.
 */
#include "GUIComponent.h"

#include "BinaryData.h"
#include "KV4AudioProcessor.h"

namespace
{
    FilmStrip embeddedStrip (const char* data, int size, int frames)
    {
        // FilmStrip raises a frame count below 1 to 1, so a bad count still yields one whole-image
        // frame.
        return FilmStrip (FilmStrip::load (data, size), frames);
    }
}

GUIComponent::GUIComponent (KV4AudioProcessor& processor, juce::AudioProcessorValueTreeState& state)
    : parameters (state),
      display (processor, state),
      soundSelector (state, processor),
      stepButtons (state, processor),
      midiButton (state, processor),
      clappersSelector (state.getParameter ("clappers")),
      condenserTarget (state.getParameter ("close_mic_balance"), 0.0f),
      ribbonTarget (state.getParameter ("close_mic_balance"), 1.0f),
      patternATarget (state.getParameter ("pattern"), 0.0f),
      patternBTarget (state.getParameter ("pattern"), 1.0f),
      settingsButton (embeddedStrip (BinaryData::settingsButtonImage_png, BinaryData::settingsButtonImage_pngSize, 2),
                      nullptr, nullptr)
{
    // May be invalid if decoding fails; paint checks before drawing.
    background = FilmStrip::load (BinaryData::backgroundImage_png, BinaryData::backgroundImage_pngSize);

    // Decoded once; every knob gets a copy that shares the pixels.
    const auto largeKnob = embeddedStrip (BinaryData::largeKnobImage_png, BinaryData::largeKnobImage_pngSize, 127);
    const auto smallKnob = embeddedStrip (BinaryData::smallKnobImage_png, BinaryData::smallKnobImage_pngSize, 127);
    const auto horizontalToggle = embeddedStrip (BinaryData::horizontalToggleImage_png, BinaryData::horizontalToggleImage_pngSize, 2);

    // The same horizontal toggle strip serves the pattern switch too.
    closeMicSwitch = std::make_unique<BitmapToggleSwitch> (parameters, "close_mic_balance", horizontalToggle);
    closeMicSwitch->setHorizontal (true);
    addAndMakeVisible (*closeMicSwitch);

    ambienceKnob = createKnob (smallKnob, "ambience_level");
    slopKnob = createKnob (largeKnob, "slop");
    spreadKnob = createKnob (largeKnob, "spread", { 0.25, 0.75 });
    panKnob = createKnob (smallKnob, "pan", { 0.5 });
    tiltKnob = createKnob (smallKnob, "tilt", { 0.5 });

    sequencerSwitch = std::make_unique<BitmapToggleSwitch> (
        parameters, "auto_rhythm",
        embeddedStrip (BinaryData::verticalToggleImage_png, BinaryData::verticalToggleImage_pngSize, 2));
    addAndMakeVisible (*sequencerSwitch);

    autoVelocityKnob = createKnob (largeKnob, "auto_velocity", { 0.6667 });
    slideKnob = createKnob (smallKnob, "slide", { 0.5 });
    decayKnob = createKnob (smallKnob, "decay");
    echoKnob = createKnob (smallKnob, "echo_level");
    pitchKnob = createKnob (largeKnob, "pitch", { 0.5 });
    volumeKnob = createKnob (largeKnob, "volume", { 0.7 });
    midGainKnob = createKnob (smallKnob, "mid_gain");
    compKnob = createKnob (smallKnob, "comp");

    patternSwitch = std::make_unique<BitmapToggleSwitch> (parameters, "pattern", horizontalToggle);
    patternSwitch->setHorizontal (true);
    addAndMakeVisible (*patternSwitch);

    accentSwitch = std::make_unique<BitmapSwitch> (
        parameters, "accent",
        embeddedStrip (BinaryData::accentSwitchImage_png, BinaryData::accentSwitchImage_pngSize, 3));
    accentSwitch->setMargins (11, 32);
    accentSwitch->setWidth (75);
    addAndMakeVisible (*accentSwitch);

    // lookAndFeel is declared before every control that uses it, so it is destroyed after them and
    // no child is left pointing at a dead look.
    midiButton.setLookAndFeel (&lookAndFeel);
    display.setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (soundSelector);
    addAndMakeVisible (stepButtons);
    addAndMakeVisible (midiButton);
    addAndMakeVisible (clappersSelector);
    addAndMakeVisible (displayShine);

    // Created after the selectors and step buttons, so it sits above them.
    triggerPad = std::make_unique<TriggerPad> (processor);
    addAndMakeVisible (*triggerPad);

    // Above the toggles they overlap, so a click there sets the target's value.
    addAndMakeVisible (condenserTarget);
    addAndMakeVisible (ribbonTarget);
    addAndMakeVisible (patternATarget);
    addAndMakeVisible (patternBTarget);

    settingsButton.addListener (this);
    addAndMakeVisible (settingsButton);

    // Topmost.
    addAndMakeVisible (display);

    // Last on purpose: going from zero to panel size calls resized, which dereferences every
    // control made above.
    setSize (panelWidth, panelHeight);
}

GUIComponent::~GUIComponent()
{
    // A menu left open would outlive the editor, lose its look and still
    // change the preferences. It is the only menu the plug-in opens, and a
    // click anywhere else closes it, so an open one is ours alone.
    if (settingsMenu != nullptr)
        juce::PopupMenu::dismissAllActiveMenus();
}

std::unique_ptr<QFKnob> GUIComponent::createKnob (FilmStrip strip, const juce::String& parameterID,
                                                  std::initializer_list<double> snapValues)
{
    auto knob = std::make_unique<QFKnob> (std::move (strip), parameters.getParameter (parameterID));
    knob->setLookAndFeel (&lookAndFeel);
    knob->setDragSensitivity (150);
    knob->setPopupDisplay (true, true, 2000);
    addAndMakeVisible (*knob);

    for (auto v : snapValues)
        knob->addSnapValue (v);

    return knob;
}

void GUIComponent::paint (juce::Graphics& g)
{
    // Stretched to the panel whatever the image's own size; a 1600 x 1300 image, for example, is
    // drawn at half scale.
    if (background.isValid())
        g.drawImage (background, 0, 0, panelWidth, panelHeight, 0, 0, background.getWidth(), background.getHeight());
}

void GUIComponent::resized()
{
    // Panel coordinates only; the wrapper's scale transform maps them to the window.
    closeMicSwitch->setTopLeftPosition (118, 225);
    ambienceKnob->setTopLeftPosition (129, 267);
    slopKnob->setTopLeftPosition (259, 257);
    spreadKnob->setTopLeftPosition (481, 257);
    panKnob->setTopLeftPosition (579, 235);
    tiltKnob->setTopLeftPosition (564, 344);
    sequencerSwitch->setTopLeftPosition (27, 536);
    autoVelocityKnob->setTopLeftPosition (259, 336);
    slideKnob->setTopLeftPosition (720, 558);
    decayKnob->setTopLeftPosition (79, 344);
    echoKnob->setTopLeftPosition (179, 344);
    pitchKnob->setTopLeftPosition (481, 336);
    volumeKnob->setTopLeftPosition (668, 225);
    midGainKnob->setTopLeftPosition (628, 344);
    compKnob->setTopLeftPosition (691, 344);
    patternSwitch->setTopLeftPosition (87, 575);
    accentSwitch->setTopLeftPosition (648, 554);
    soundSelector.setBounds (255, 436, 290, 40);
    stepButtons.setBounds (160, 563, 480, 45);
    midiButton.setBounds (32, 595, 41, 21);
    // Centred rather than bounded, so the selector keeps the size it sets for itself.
    clappersSelector.setCentrePosition (402, 342);
    displayShine.setTopLeftPosition (256, 86);
    triggerPad->setTopLeftPosition (94, 420);
    condenserTarget.setBounds (83, 236, 37, 9);
    ribbonTarget.setBounds (177, 236, 49, 9);
    patternATarget.setBounds (94, 569, 12, 9);
    patternBTarget.setBounds (130, 569, 12, 9);
    // Right-aligned 20 px in from the panel edge: a 40 px wide button lands at x = 740.
    settingsButton.setTopLeftPosition (panelWidth - settingsButton.getWidth() - 20, 5);
    display.setBounds (262, 92, 276, 120);
}

void GUIComponent::buttonPressed (QFButton* button)
{
    // Only the settings button has this panel as a listener; anything else is ignored.
    if (button != &settingsButton)
        return;

    // Stays latched while the menu is open; settingsMenuDismissed unlatches it.
    settingsButton.setLatched (true);
    // The deletion check ties the menu to this panel. forComponent hands the callback a null
    // button if the button has been deleted by then, which is why the callback tests for null.
    createSettingsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&settingsButton)
                                                                  .withDeletionCheck (*this),
                                        juce::ModalCallbackFunction::forComponent (settingsMenuDismissed, &settingsButton));

    // The menu's window is what has just become modal; it deletes itself
    // when the menu closes.
    settingsMenu = juce::Component::getCurrentlyModalComponent();
}

void GUIComponent::settingsMenuDismissed (int, QFButton* button)
{
    if (button != nullptr)
        button->setLatched (false);
}

juce::PopupMenu GUIComponent::createSettingsMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lookAndFeel);

    // The actions hold the shared preferences, not the panel: they run after
    // the menu has closed, when the editor may be gone.
    auto prefs = preferences;
    // A snapshot: the tooltip item's action sets the opposite of this value, not the opposite of
    // whatever holds when it runs.
    const bool showTooltips = prefs->getShowTooltips();

    juce::PopupMenu::Item tooltips ("Show Tooltips");
    tooltips.setTicked (showTooltips);
    // Captures a copy of the shared pointer, which keeps the preferences alive for as long as the
    // menu holds the action.
    tooltips.setAction ([prefs, showTooltips]() mutable { prefs->setShowTooltips (! showTooltips); });
    menu.addItem (tooltips);

    juce::PopupMenu sizes;
    const float current = prefs->getScale();

    for (const float s : scaleChoices)
    {
        // The label is the scale in whole percent: 1.25 gives "125%" and 0.75 gives "75%".
        juce::PopupMenu::Item item (juce::String ((int) (s * 100.0f)) + "%");

        // Choices are 0.25 apart, so a tolerance of 0.1 ticks at most one of them. At a scale of
        // 1.1 the 100% item is ticked. A ticked item gets no action, so choosing the current size
        // changes nothing.
        if (std::abs (current - s) < 0.1f)
            item.setTicked (true);
        else
            item.setAction ([prefs, s]() mutable { prefs->setScale (s); });

        sizes.addItem (item);
    }

    menu.addSubMenu ("Window Size", sizes, true);
    menu.addSeparator();
    // The version is pasted into the literal at compile time, and the item is disabled so it can
    // only be read.
    menu.addItem (juce::PopupMenu::Item ("Version: " JucePlugin_VersionString).setEnabled (false));

    return menu;
}
