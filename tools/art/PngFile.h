#pragma once

#include <juce_graphics/juce_graphics.h>

/** Writes images as plain 8-bit RGBA PNGs. */
class PngFile
{
public:
    /** JUCE's encoding of the image with only the critical chunks kept
        (IHDR, PLTE, IDAT, IEND): no colour or gamma hints for a decoder to
        act on differently per platform. Empty if encoding failed. */
    static juce::MemoryBlock encode (const juce::Image& image);

    /** Drops every ancillary chunk (lower-case first letter of the type).
        Whole chunks go, so no CRC needs recomputing. Empty if the data is not
        a well-formed PNG chunk list. */
    static juce::MemoryBlock criticalChunksOnly (const juce::MemoryBlock& png);

    /** The chunk types in order, e.g. "IHDR IDAT IEND". */
    static juce::StringArray chunkTypes (const juce::MemoryBlock& png);

    static bool write (const juce::Image& image, const juce::File& file, juce::String& error);
};
