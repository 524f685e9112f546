#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

/** The panel as the editor would show it: the background with every control's
    image drawn at its place, each at a plausible frame, at any scale. For
    judging the art, not used by the plug-in. */
class PanelPreview
{
public:
    /** imageNamed returns the full (unsliced) image of that name. */
    using ImageSource = std::function<juce::Image (const juce::String& name)>;

    static juce::Image render (const ImageSource& imageNamed, float scale);
};
