#pragma once

#include "DisplayScreen.h"
#include "DirtyFlag.h"
#include "SampleManager.h"

#include <atomic>

/**
    The display's screen while the sample store loads: "LOADING..." under a
    progress bar, or the store's error text once it has failed. The store's
    reports come on the loader thread and only mark the screen; a 30 Hz timer
    repaints, until the tick after loading has ended.
*/
class LoadingProgress : public DisplayScreen,
                        public juce::Timer,
                        public SampleManager::Listener
{
public:
    explicit LoadingProgress (SampleManager* store);
    ~LoadingProgress() override;

    void paint (juce::Graphics& g) override;
    void screenShown() override {}
    void timerCallback() override;
    void loadingStateChanged (int state) override;
    void loadingProgressChanged() override;

    /** What the screen shows above the bar now. */
    juce::String getText() const;

    /** The bar's filled width in a bar of the given width. */
    int getFillWidth (int barWidth) const;

private:
    SampleManager* sampleManager;
    DirtyFlag needsRepaint;
    std::atomic<bool> loadingFinished { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadingProgress)
};
