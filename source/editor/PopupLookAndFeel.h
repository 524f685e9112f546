#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The look of the editor's pop-ups: the dark settings menu and the pale
    value and help bubbles. "Helvetica" and "Arial", which the pop-ups ask
    for, are mapped to an embedded metric-compatible sans serif, so text
    measures the same on every machine.
*/
class PopupLookAndFeel : public juce::LookAndFeel_V4
{
public:
    PopupLookAndFeel();

    juce::Font getPopupMenuFont() override;
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    /** The font with its typeface resolved through this look-and-feel. */
    juce::Font resolve (const juce::Font& font);

    /** The same for any look-and-feel (the default one resolves as JUCE does). */
    static juce::Font resolve (juce::LookAndFeel& lookAndFeel, const juce::Font& font);

private:
    juce::Typeface::Ptr sans;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PopupLookAndFeel)
};
