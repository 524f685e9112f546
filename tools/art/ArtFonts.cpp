/*
 * Reads font files into typefaces. load fills the regular and bold faces and reports a failed read
 * or parse through error.
 */
#include "ArtFonts.h"

juce::Typeface::Ptr ArtFonts::loadFace (const juce::File& file, juce::String& error)
{
    juce::MemoryBlock data;

    if (! file.loadFileAsData (data) || data.getSize() == 0)
    {
        error = "cannot read " + file.getFullPathName();
        return nullptr;
    }

    auto face = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());

    if (face == nullptr)
        error = "not a usable font: " + file.getFullPathName();

    return face;
}

bool ArtFonts::load (const juce::File& dir, juce::String& error)
{
    // Both calls write to the same error, so when both fail the bold file's message is the one
    // left.
    regularFace = loadFace (dir.getChildFile ("LiberationSans-Regular.ttf"), error);
    boldFace = loadFace (dir.getChildFile ("LiberationSans-Bold.ttf"), error);
    return regularFace != nullptr && boldFace != nullptr;
}
