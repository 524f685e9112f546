/*
 * Shows loading status from the sample manager's state and progress. The listener callbacks only
 * set flags; the timer turns them into repaints and stops itself once the final state has been
 * drawn.
 */
#include "LoadingProgress.h"

LoadingProgress::LoadingProgress (SampleManager* store)
    : sampleManager (store)
{
    // Marked up front so the first tick paints even before any report arrives.
    needsRepaint.mark();

    // A null store is accepted; the screen then shows "LOADING..." over an empty bar.
    if (sampleManager != nullptr)
        sampleManager->addListener (this);

    startTimerHz (30);
}

LoadingProgress::~LoadingProgress()
{
    if (sampleManager != nullptr)
        sampleManager->removeListener (this);
}

juce::String LoadingProgress::getText() const
{
    if (sampleManager != nullptr && sampleManager->getState() == SampleManager::Failed)
        return sampleManager->getErrorMessage();

    return "LOADING...";
}

int LoadingProgress::getFillWidth (int barWidth) const
{
    const float progress = sampleManager != nullptr ? sampleManager->getProgress() : 0.0f;

    // Never rounded up: the bar is full only when every sample is stored.
    return (int) ((float) barWidth * progress);
}

void LoadingProgress::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    g.setColour (accentColour);
    g.drawFittedText (getText(), 0, 20, w, h - 10, juce::Justification::centred, 4);
    // The outline and the fill share the same 20 px inset and width, so a full fill exactly covers
    // the frame.
    g.drawRect (20, 40, w - 40, 10, 1);

    g.setOpacity (0.5f);
    g.fillRect (20, 40, getFillWidth (w - 40), 10);
}

void LoadingProgress::timerCallback()
{
    if (! needsRepaint.take())
        return;

    repaint();

    // The last report has been drawn: nothing will change any more.
    if (loadingFinished.load())
        stopTimer();
}

void LoadingProgress::loadingStateChanged (int state)
{
    // Only these two states end loading; any other state keeps the timer running.
    if (state == SampleManager::Loaded || state == SampleManager::Failed)
        loadingFinished = true;

    needsRepaint.mark();
}

void LoadingProgress::loadingProgressChanged()
{
    needsRepaint.mark();
}
