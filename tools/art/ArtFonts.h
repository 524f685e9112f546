#pragma once

#include <juce_graphics/juce_graphics.h>

/** The two faces all panel text is set in, loaded from font files so that the
    art never depends on what the system would substitute. */
class ArtFonts
{
public:
    static juce::File defaultDirectory() { return juce::File ("/usr/share/fonts/truetype/liberation2"); }

    /** Loads LiberationSans-Regular.ttf and LiberationSans-Bold.ttf from dir. */
    bool load (const juce::File& dir, juce::String& error);

    juce::Font regular (float height) const { return juce::Font (regularFace).withHeight (height); }
    juce::Font bold (float height) const    { return juce::Font (boldFace).withHeight (height); }

private:
    static juce::Typeface::Ptr loadFace (const juce::File& file, juce::String& error);

    juce::Typeface::Ptr regularFace, boldFace;
};
