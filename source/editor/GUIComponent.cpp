#include "GUIComponent.h"

#include "BinaryData.h"
#include "KV4AudioProcessor.h"

namespace
{
    FilmStrip embeddedStrip (const char* data, int size, int frames)
    {
        return FilmStrip (FilmStrip::load (data, size), frames);
    }
}

GUIComponent::GUIComponent (KV4AudioProcessor& processor, juce::AudioProcessorValueTreeState& state)
    : parameters (state),
      display (processor, state),
      settingsButton (embeddedStrip (BinaryData::settingsButtonImage_png, BinaryData::settingsButtonImage_pngSize, 2),
                      nullptr, nullptr)
{
    background = FilmStrip::load (BinaryData::backgroundImage_png, BinaryData::backgroundImage_pngSize);

    display.setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (displayShine);

    settingsButton.addListener (this);
    addAndMakeVisible (settingsButton);

    // Topmost.
    addAndMakeVisible (display);

    setSize (panelWidth, panelHeight);
}

GUIComponent::~GUIComponent() = default;

void GUIComponent::paint (juce::Graphics& g)
{
    if (background.isValid())
        g.drawImage (background, 0, 0, panelWidth, panelHeight, 0, 0, background.getWidth(), background.getHeight());
}

void GUIComponent::resized()
{
    displayShine.setTopLeftPosition (256, 86);
    settingsButton.setTopLeftPosition (panelWidth - settingsButton.getWidth() - 20, 5);
    display.setBounds (262, 92, 276, 120);
}

void GUIComponent::buttonPressed (QFButton* button)
{
    if (button != &settingsButton)
        return;

    settingsButton.setLatched (true);
    createSettingsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&settingsButton),
                                        juce::ModalCallbackFunction::forComponent (settingsMenuDismissed, &settingsButton));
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
    const bool showTooltips = prefs->getShowTooltips();

    juce::PopupMenu::Item tooltips ("Show Tooltips");
    tooltips.setTicked (showTooltips);
    tooltips.setAction ([prefs, showTooltips]() mutable { prefs->setShowTooltips (! showTooltips); });
    menu.addItem (tooltips);

    juce::PopupMenu sizes;
    const float current = prefs->getScale();

    for (const float s : scaleChoices)
    {
        juce::PopupMenu::Item item (juce::String ((int) (s * 100.0f)) + "%");

        if (std::abs (current - s) < 0.1f)
            item.setTicked (true);
        else
            item.setAction ([prefs, s]() mutable { prefs->setScale (s); });

        sizes.addItem (item);
    }

    menu.addSubMenu ("Window Size", sizes, true);
    menu.addSeparator();
    menu.addItem (juce::PopupMenu::Item ("Version: " JucePlugin_VersionString).setEnabled (false));

    return menu;
}
