#pragma once

#include "FilmStrip.h"
#include "RepaintFlag.h"

#include <juce_audio_processors/juce_audio_processors.h>

/**
    A switch of several positions drawn from a film strip: where the pointer
    is along its travel sets the parameter, on the press and while dragging.
    Ctrl-click (Command on macOS) restores the default. Each press is one
    change gesture.
*/
class BitmapSwitch : public juce::Component,
                     public juce::AudioProcessorValueTreeState::Listener,
                     public juce::Timer
{
public:
    BitmapSwitch (juce::AudioProcessorValueTreeState& parameters, const juce::String& paramID, FilmStrip strip);
    ~BitmapSwitch() override;

    /** Units at the top and bottom of the switch outside its travel. */
    void setMargins (int start, int end);

    /** The image keeps its width at the left; the rest still takes clicks. */
    void setWidth (int width);

    int getCurrentFrame() const;
    const juce::String& getParamID() const noexcept   { return paramID; }
    bool isRepaintPending() const noexcept            { return needsRepaint.isSet(); }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override {}

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback() override;

private:
    juce::RangedAudioParameter* getParameter() const;
    void setValueFromPosition (const juce::MouseEvent& e);

    juce::AudioProcessorValueTreeState& parameters;
    juce::String paramID;
    FilmStrip strip;
    int frameWidth = 0;
    int frameHeight = 0;
    int marginStart = 0;
    int marginEnd = 0;
    bool gestureOpen = false;
    RepaintFlag needsRepaint;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitmapSwitch)
};
