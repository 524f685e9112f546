#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The display's glass, laid under it by the panel; every click passes through. */
class DisplayShine : public juce::Component
{
public:
    DisplayShine();

    void paint (juce::Graphics& g) override;

private:
    juce::Image image;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayShine)
};
