#include "VLMDisplay.h"

#include "KV4AudioProcessor.h"

VLMDisplay::VLMDisplay (KV4AudioProcessor& owner, juce::AudioProcessorValueTreeState& parameters)
    : processor (owner)
{
    auto& hub = processor.getSettings();

    loadingScreen = std::make_unique<LoadingProgress> (hub.sampleManager);
    visualization = std::make_unique<ClapperVisualization> (processor, parameters);

    // In mode order, so the visualisation lies above the loading screen.
    addChildComponent (*loadingScreen);
    addChildComponent (*visualization);

    hub.addDisplayModeListener (this);

    // Shown at once, without a fade.
    currentMode = hub.getDisplayMode();

    if (auto* screen = getScreen (currentMode))
        screen->setVisible (true);

    setLookAndFeel (&displayLookAndFeel);
    startTimerHz (30);
}

VLMDisplay::~VLMDisplay()
{
    stopTimer();
    processor.getSettings().removeDisplayModeListener (this);
    setLookAndFeel (nullptr);

    // The screens go before the look-and-feel they may use.
    visualization.reset();
    loadingScreen.reset();
}

DisplayScreen* VLMDisplay::getScreen (DisplayMode mode) const
{
    switch (mode)
    {
        case Loading:        return loadingScreen.get();
        case Visualization:  return visualization.get();
    }

    return nullptr;
}

void VLMDisplay::resized()
{
    for (auto mode : { Loading, Visualization })
        if (auto* screen = getScreen (mode))
            screen->setBounds (getLocalBounds());
}

void VLMDisplay::displayModeChanged (DisplayMode)
{
    // Any thread, in practice the audio thread: nothing but a mark. The
    // timer reads the mode from the hub, which holds the latest one.
    modeReported = true;
}

void VLMDisplay::timerCallback()
{
    const auto hubMode = processor.getSettings().getDisplayMode();

    if (modeReported.exchange (false) || hubMode != currentMode)
        switchTo (hubMode);
}

void VLMDisplay::switchTo (DisplayMode mode)
{
    auto& animator = juce::Desktop::getInstance().getAnimator();

    // Hidden at once; a snapshot of it fades.
    if (auto* old = getScreen (currentMode))
        animator.fadeOut (old, fadeMs);

    if (auto* next = getScreen (mode))
    {
        juce::Component::SafePointer<VLMDisplay> self (this);

        juce::Timer::callAfterDelay (fadeMs, [self, next, mode]
        {
            if (self == nullptr)
                return;

            // A later switch has taken over: this screen stays hidden.
            if (self->currentMode == mode)
                juce::Desktop::getInstance().getAnimator().fadeIn (next, fadeMs);

            next->screenShown();
        });
    }

    currentMode = mode;
}
