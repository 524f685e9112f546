/*
 * Checks a WAV file's bytes in memory before JUCE's reader parses them. check walks the RIFF
 * chunks and bounds each one against the buffer. It reads the format chunk into Info and records
 * where the data chunk's body starts. hideMetadata then renames every other chunk in place so the
 * reader skips it, and matchesReader compares the opened reader with Info. The order the code
 * expects is check, then hideMetadata, then open a reader on the bytes and call matchesReader.
 */
#include "WavEntryCheck.h"

namespace
{
    juce::uint32 le32 (const juce::uint8* p) noexcept
    {
        // Builds the value byte by byte, so the result is little-endian on any host; for example
        // the bytes 24 00 00 00 give 36.
        return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
    }

    juce::uint16 le16 (const juce::uint8* p) noexcept
    {
        return (juce::uint16) (p[0] | (p[1] << 8));
    }

    bool isTag (const juce::uint8* p, const char* tag) noexcept
    {
        return std::memcmp (p, tag, 4) == 0;
    }

    juce::String tagText (const juce::uint8* p)
    {
        juce::String s;

        for (int i = 0; i < 4; ++i)
            s << (p[i] >= 32 && p[i] < 127 ? (char) p[i] : '?');

        return s;
    }

    // Tail of the WAVE_FORMAT_EXTENSIBLE sub-format GUIDs for PCM (1) and float (3).
    const juce::uint8 guidTail[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
}

juce::String WavEntryCheck::check (const void* data, size_t size, Info& info)
{
    // Info is reset first, so after a failure it is default or partly filled; only an empty return
    // means every field is set.
    info = {};
    auto* bytes = static_cast<const juce::uint8*> (data);

    if (bytes == nullptr || size < 12)
        return "too short for a WAV file";

    if ((juce::int64) size > maxEntryBytes)
        return "file too large";

    if (! isTag (bytes, "RIFF") || ! isTag (bytes + 8, "WAVE"))
        return "not a RIFF WAVE file";

    // JUCE walks chunks up to the RIFF size or the end of the stream, whichever comes first.
    const auto riffEnd = std::min ((juce::uint64) le32 (bytes + 4) + 8, (juce::uint64) size);
    // Chunks start after the 12-byte RIFF header: the RIFF tag, its size and the WAVE tag.
    juce::uint64 pos = 12;
    bool haveFormat = false, haveData = false;
    int bytesPerFrame = 0;

    while (pos < riffEnd)
    {
        if (pos + 8 > size)
            return "truncated chunk header";

        const auto* chunk = bytes + pos;
        const auto length = (juce::uint64) le32 (chunk + 4);
        const auto body = pos + 8;
        // Chunks are padded to even length, so a 7-byte body occupies 8 bytes and the next chunk
        // starts at body + 8. The sums are 64-bit over 32-bit fields, so they cannot wrap.
        const auto end = body + length + (length & 1);

        // Only the data chunk may lack its pad byte, and only at the very end.
        if (end > size && ! (isTag (chunk, "data") && body + length == size))
            return "chunk '" + tagText (chunk) + "' runs past the end of the file";

        if (isTag (chunk, "fmt "))
        {
            if (haveFormat)  return "more than one format chunk";
            if (haveData)    return "format chunk after the data";
            if (length < 16) return "format chunk too short";

            const auto* fmt = bytes + body;
            const auto format = le16 (fmt);
            const auto channels = le16 (fmt + 2);
            const auto rate = le32 (fmt + 4);
            const auto bits = le16 (fmt + 14);

            if (channels < 1 || channels > 2)
                return "has " + juce::String (channels) + " channels (1 or 2 allowed)";

            if (rate < 1 || rate > 768000)
                return "sample rate " + juce::String (rate) + " out of range";

            bool isFloat = false;

            if (format == 1)
                isFloat = false;
            else if (format == 3)
                isFloat = true;
            else if (format == 0xfffe)
            {
                if (length < 40)
                    return "extensible format chunk too short";

                const auto subFormat = le32 (fmt + 24);

                if ((subFormat != 1 && subFormat != 3) || std::memcmp (fmt + 28, guidTail, sizeof (guidTail)) != 0)
                    return "unsupported extensible sub-format";

                isFloat = subFormat == 3;
            }
            else
            {
                return "unsupported encoding " + juce::String (format);
            }

            if (isFloat ? bits != 32 : (bits != 16 && bits != 24 && bits != 32))
                return juce::String (bits) + "-bit " + (isFloat ? "float" : "PCM") + " is not supported";

            info.numChannels = channels;
            info.bitsPerSample = bits;
            info.isFloat = isFloat;
            info.sampleRate = (double) rate;
            // For example, 2 channels of 24 bits give 6 bytes per frame. It is never zero here,
            // because bits is at least 16 once the checks above pass.
            bytesPerFrame = channels * bits / 8;
            haveFormat = true;
        }
        else if (isTag (chunk, "data"))
        {
            if (haveData)    return "more than one data chunk";
            // Requiring the format chunk first guarantees bytesPerFrame is set before the division
            // below.
            if (! haveFormat) return "data chunk before the format chunk";

            // A trailing partial frame is dropped: a data length of 13 with 6-byte frames gives 2
            // frames.
            info.numFrames = (juce::int64) (length / (juce::uint64) bytesPerFrame);
            info.dataOffset = (juce::int64) body;
            haveData = true;
        }

        pos = end;
    }

    if (! haveFormat) return "no format chunk";
    if (! haveData)   return "no data chunk";
    if (info.numFrames < 1) return "no audio";

    if (info.numFrames > maxFramesPerEntry)
        return "longer than " + juce::String (maxFramesPerEntry) + " frames";

    return {};
}

void WavEntryCheck::hideMetadata (void* data, size_t size) noexcept
{
    auto* bytes = static_cast<juce::uint8*> (data);

    if (bytes == nullptr || size < 12)
        return;

    const auto riffEnd = std::min ((juce::uint64) le32 (bytes + 4) + 8, (juce::uint64) size);

    // Stops at the first header that would not fit, so it never reads past size even if check()
    // was skipped.
    for (juce::uint64 pos = 12; pos < riffEnd && pos + 8 <= size;)
    {
        auto* chunk = bytes + pos;
        const auto length = (juce::uint64) le32 (chunk + 4);

        // The length field is kept, so the reader still steps over the renamed chunk by the same
        // amount.
        if (! isTag (chunk, "fmt ") && ! isTag (chunk, "data"))
            std::memcpy (chunk, "skip", 4);

        pos += 8 + length + (length & 1);
    }
}

juce::String WavEntryCheck::matchesReader (const Info& info, const juce::AudioFormatReader& reader)
{
    // Every field that check() filled must match the reader; any difference gives the same single
    // reason.
    if ((int) reader.numChannels != info.numChannels
        || reader.lengthInSamples != info.numFrames
        || (int) reader.bitsPerSample != info.bitsPerSample
        || reader.usesFloatingPointData != info.isFloat
        || reader.sampleRate != info.sampleRate)
        return "the WAV reader disagrees with the header";

    return {};
}
