#pragma once

#include <juce_core/juce_core.h>

/**
    Packs a folder of the library's 714 WAV recordings into the plug-in's data
    file: a ZIP archive of the recordings (stored, for load speed), scrambled
    with the inverse of the store's descrambling step.
*/
class LibraryPacker
{
public:
    /** Checks the folder. Every missing, misnamed or unreadable file is added
        to problems; packs only when there is none. No output file is left
        behind on failure. */
    static bool pack (const juce::File& wavDir, const juce::File& outFile, juce::StringArray& problems);

    /** The sample rate the engine assumes for every recording. */
    static constexpr int libraryRate = 96000;
};
