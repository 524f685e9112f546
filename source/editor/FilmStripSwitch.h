#pragma once

#include "FilmStrip.h"
#include "DirtyFlag.h"

#include <juce_audio_processors/juce_audio_processors.h>

/**
    A switch bound to one parameter by ID and drawn as the film-strip frame
    that matches the parameter's value. Parameter changes arrive on any
    thread and only mark a repaint, which a 30 Hz timer does. A press opens a
    change gesture; release closes it, and so does the switch going away.
    Subclasses decide what a press and a drag do.
*/
class FilmStripSwitch : public juce::Component,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public juce::Timer
{
public:
    ~FilmStripSwitch() override;

    int getCurrentFrame() const;
    const juce::String& getParamID() const noexcept   { return paramID; }
    bool isRepaintPending() const noexcept            { return needsRepaint.isSet(); }

    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override {}

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback() override;

protected:
    FilmStripSwitch (juce::AudioProcessorValueTreeState& parameters, const juce::String& paramID, FilmStrip strip);

    juce::RangedAudioParameter* getParameter() const;

    /** Opens a change gesture; null, and no gesture, when the parameter is missing. */
    juce::RangedAudioParameter* beginGesture();

    bool isGestureOpen() const noexcept   { return gestureOpen; }

private:
    juce::AudioProcessorValueTreeState& parameters;
    juce::String paramID;
    FilmStrip strip;
    int frameWidth = 0;
    int frameHeight = 0;
    bool gestureOpen = false;
    DirtyFlag needsRepaint;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilmStripSwitch)
};
