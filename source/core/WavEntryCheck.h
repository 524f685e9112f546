#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/**
    Checks the bytes of one WAV recording before JUCE's WAV reader sees them.

    The library's WAV files come from an untrusted data file. JUCE's reader
    trusts chunk sizes (it sizes metadata buffers from them and loops until
    a chunk's claimed end), so every chunk must lie inside the bytes we
    have, and the metadata chunks are hidden from it altogether (its XML
    parser recurses without limit). The audio must be what the engine plays: one or two channels of
    16/24/32-bit PCM or 32-bit float, of bounded length. The store and the
    packer use the same rules.
*/
class WavEntryCheck
{
public:
    /** 20 s at 96 kHz: far beyond any clap or echo take. */
    static constexpr juce::int64 maxFramesPerEntry = 20 * 96000;

    /** Largest WAV file (header and metadata included) worth reading. */
    static constexpr juce::int64 maxEntryBytes = maxFramesPerEntry * 2 * 4 + (1 << 20);

    struct Info
    {
        int numChannels = 0;
        int bitsPerSample = 0;
        bool isFloat = false;
        double sampleRate = 0;
        juce::int64 numFrames = 0;
        juce::int64 dataOffset = 0;     // where the data chunk's body starts
    };

    /** Empty when the bytes are a WAV that is safe to read and playable; otherwise the reason. */
    static juce::String check (const void* data, size_t size, Info& info);

    /** Renames every chunk but the format and the data, so that JUCE's reader
        skips them: their contents (XML, cue lists, labels) are never parsed.
        Call after check() has passed. */
    static void hideMetadata (void* data, size_t size) noexcept;

    /** Empty when JUCE's reader agrees with what check() found; otherwise the reason. */
    static juce::String matchesReader (const Info& info, const juce::AudioFormatReader& reader);
};
