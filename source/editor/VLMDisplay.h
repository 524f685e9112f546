#pragma once

#include "ClapperVisualization.h"
#include "DisplayLookAndFeel.h"
#include "DisplayModeListener.h"
#include "LoadingProgress.h"

#include <array>
#include <atomic>
#include <memory>

class KV4AudioProcessor;

/**
    The editor's LCD display: one full-size screen at a time, the loading
    screen or the clapper visualisation, chosen by the hub's display mode.
    A change of mode fades the old screen out for 100 ms and then the new one
    in for 100 ms.

    The display follows the hub's mode from its own 30 Hz timer on the
    message thread. The hub's report (from the audio thread) only marks that
    a switch is due, so that a report of the current mode still fades, and a
    report that comes while no display listens is still seen: the next tick
    compares the shown mode with the hub's.
*/
class VLMDisplay : public juce::Component,
                   public DisplayModeListener,
                   private juce::Timer
{
public:
    VLMDisplay (KV4AudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters);
    ~VLMDisplay() override;

    void resized() override;
    void displayModeChanged (DisplayMode mode) override;

    static constexpr int fadeMs = 100;

    /** The mode whose screen is shown, or being faded in. */
    DisplayMode getCurrentMode() const noexcept   { return currentMode; }

    DisplayScreen* getScreen (DisplayMode mode) const;
    LoadingProgress& getLoadingScreen() const      { return *loadingScreen; }
    ClapperVisualization& getVisualization() const { return *visualization; }

private:
    void timerCallback() override;
    void switchTo (DisplayMode mode);

    KV4AudioProcessor& processor;
    DisplayMode currentMode = Loading;
    std::unique_ptr<LoadingProgress> loadingScreen;
    std::unique_ptr<ClapperVisualization> visualization;
    DisplayLookAndFeel displayLookAndFeel;
    std::atomic<bool> modeReported { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VLMDisplay)
};
