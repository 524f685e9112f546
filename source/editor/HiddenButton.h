#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
    An invisible click target that sets one parameter to one fixed value on
    the press, outside any change gesture.
*/
class HiddenButton : public juce::Component
{
public:
    HiddenButton (juce::RangedAudioParameter* parameter, float normalisedValue);

    float getValue() const noexcept                             { return value; }
    juce::RangedAudioParameter* getParameter() const noexcept   { return parameter; }

    void mouseDown (const juce::MouseEvent& e) override;

private:
    juce::RangedAudioParameter* parameter;
    float value;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HiddenButton)
};
