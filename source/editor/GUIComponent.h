#pragma once

#include "BitmapSwitch.h"
#include "BitmapToggleSwitch.h"
#include "ClappersComponent.h"
#include "DisplayShine.h"
#include "FilmStrip.h"
#include "HiddenButton.h"
#include "MIDIButton.h"
#include "PopupLookAndFeel.h"
#include "Preferences.h"
#include "QFButton.h"
#include "QFKnob.h"
#include "SoundSelector.h"
#include "StepButtons.h"
#include "TriggerPad.h"
#include "VLMDisplay.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <initializer_list>

class KV4AudioProcessor;

/**
    The whole user interface: a fixed 800 x 650 panel that builds, owns and
    places every control and paints the background behind them. The editor
    scales it as a whole; it always works in its own coordinates.
*/
class GUIComponent : public juce::Component,
                     public juce::DragAndDropContainer,
                     public QFButton::Listener
{
public:
    GUIComponent (KV4AudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters);
    ~GUIComponent() override;

    static constexpr int panelWidth = 800;
    static constexpr int panelHeight = 650;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void buttonPressed (QFButton* button) override;

    /** The settings menu as it stands now: tooltips, window size, version. */
    juce::PopupMenu createSettingsMenu();

    static void settingsMenuDismissed (int result, QFButton* button);

    QFButton& getSettingsButton() noexcept   { return settingsButton; }
    VLMDisplay& getDisplay() noexcept        { return display; }
    PopupLookAndFeel& getPopupLookAndFeel() noexcept { return lookAndFeel; }

    /** The scales the settings menu offers. */
    static constexpr float scaleChoices[] = { 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f };

private:
    /** A knob in the panel's look, added on top of the children so far. */
    std::unique_ptr<QFKnob> createKnob (FilmStrip strip, const juce::String& parameterID,
                                        std::initializer_list<double> snapValues = {});

    juce::AudioProcessorValueTreeState& parameters;
    PopupLookAndFeel lookAndFeel;
    juce::Image background;
    std::unique_ptr<BitmapToggleSwitch> closeMicSwitch;
    std::unique_ptr<QFKnob> ambienceKnob, slopKnob, spreadKnob;
    std::unique_ptr<BitmapToggleSwitch> sequencerSwitch;
    std::unique_ptr<QFKnob> autoVelocityKnob, decayKnob, echoKnob, tiltKnob, pitchKnob, volumeKnob, midGainKnob,
                            slideKnob, compKnob, panKnob;
    std::unique_ptr<BitmapToggleSwitch> patternSwitch;
    std::unique_ptr<BitmapSwitch> accentSwitch;
    VLMDisplay display;
    DisplayShine displayShine;
    std::unique_ptr<TriggerPad> triggerPad;
    SoundSelector soundSelector;
    StepButtons stepButtons;
    MIDIButton midiButton;
    ClappersComponent clappersSelector;
    HiddenButton condenserTarget, ribbonTarget;
    HiddenButton patternATarget, patternBTarget;
    QFButton settingsButton;
    juce::SharedResourcePointer<Preferences> preferences;
    juce::Component::SafePointer<juce::Component> settingsMenu;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GUIComponent)
};
