#pragma once

#include "FilmStrip.h"
#include "RepaintFlag.h"

#include <juce_audio_processors/juce_audio_processors.h>

/**
    A two-position switch drawn from a film strip: a click flips it, and a
    drag of more than five units from the press point sets it by direction
    (right or up is on). Ctrl-click (Command on macOS) restores the default.
    Each press is one change gesture.
*/
class BitmapToggleSwitch : public juce::Component,
                           public juce::AudioProcessorValueTreeState::Listener,
                           public juce::Timer
{
public:
    BitmapToggleSwitch (juce::AudioProcessorValueTreeState& parameters, const juce::String& paramID, FilmStrip strip);
    ~BitmapToggleSwitch() override;

    /** Which axis a drag switches along; vertical unless set. */
    void setHorizontal (bool isHorizontal);

    int getCurrentFrame() const;
    const juce::String& getParamID() const noexcept   { return paramID; }
    bool isHorizontal() const noexcept                { return horizontal; }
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
    float positionAlongAxis (const juce::MouseEvent& e) const;
    void send (float newValue);

    static constexpr float dragThreshold = 5.0f;

    juce::AudioProcessorValueTreeState& parameters;
    juce::String paramID;
    FilmStrip strip;
    int frameWidth = 0;
    int frameHeight = 0;
    bool horizontal = false;
    float pressPosition = 0.0f;

    // What this switch last sent, not what the parameter holds now.
    float value = 0.0f;

    bool gestureOpen = false;
    RepaintFlag needsRepaint;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BitmapToggleSwitch)
};
