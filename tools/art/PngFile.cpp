/*
 * Encodes images as PNG through JUCE, then rewrites the byte stream to keep only the critical
 * chunks. forEachChunk walks the chunk list after the signature, checks every length against the
 * data, and hands each chunk's type and byte span to a visitor. criticalChunksOnly and chunkTypes
 * are both built on that walk. write reports encode or file failures through its error string.
 */
#include "PngFile.h"

namespace
{
    const juce::uint8 signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

    juce::uint32 bigEndian32 (const juce::uint8* p)
    {
        return (juce::uint32 (p[0]) << 24) | (juce::uint32 (p[1]) << 16) | (juce::uint32 (p[2]) << 8) | juce::uint32 (p[3]);
    }

    /** Calls visit (type, start, total) for every chunk; false if the list is malformed. */
    template <typename Visitor>
    bool forEachChunk (const juce::MemoryBlock& png, Visitor&& visit)
    {
        const auto* bytes = static_cast<const juce::uint8*> (png.getData());
        const size_t size = png.getSize();

        if (size < 8 || memcmp (bytes, signature, 8) != 0)
            return false;

        size_t pos = 8;
        bool sawEnd = false;

        while (pos < size && ! sawEnd)
        {
            // Every chunk takes at least 12 bytes: a 4-byte length, a 4-byte type and a 4-byte
            // CRC.
            if (size - pos < 12)
                return false;

            const size_t length = bigEndian32 (bytes + pos);
            const size_t total = 12 + length;

            // The length is compared against the room left, rather than adding it to pos, so a
            // huge length cannot overflow the sum.
            if (length > size - pos - 12)
                return false;

            const juce::String type (reinterpret_cast<const char*> (bytes + pos + 4), 4);
            visit (type, pos, total);
            sawEnd = type == "IEND";
            pos += total;
        }

        // A list without IEND, or with bytes after it, counts as malformed.
        return sawEnd && pos == size;
    }
}

juce::MemoryBlock PngFile::criticalChunksOnly (const juce::MemoryBlock& png)
{
    juce::MemoryOutputStream out;
    out.write (signature, 8);

    const bool ok = forEachChunk (png, [&] (const juce::String& type, size_t start, size_t total)
    {
        // An upper-case first letter marks a critical chunk; each one is copied whole, CRC
        // included.
        if (juce::CharacterFunctions::isUpperCase (type[0]))
            out.write (static_cast<const char*> (png.getData()) + start, total);
    });

    // On malformed input, whatever was already copied is thrown away.
    return ok ? out.getMemoryBlock() : juce::MemoryBlock();
}

juce::StringArray PngFile::chunkTypes (const juce::MemoryBlock& png)
{
    juce::StringArray types;
    // The walk's result is ignored, so for malformed data this returns the types read before the
    // walk stopped.
    forEachChunk (png, [&] (const juce::String& type, size_t, size_t) { types.add (type); });
    return types;
}

juce::MemoryBlock PngFile::encode (const juce::Image& image)
{
    // RGBA output needs an ARGB image even where every pixel is opaque
    const auto argb = image.convertedToFormat (juce::Image::ARGB);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat format;

    if (! format.writeImageToStream (argb, out))
        return {};

    return criticalChunksOnly (out.getMemoryBlock());
}

bool PngFile::write (const juce::Image& image, const juce::File& file, juce::String& error)
{
    const auto data = encode (image);

    if (data.isEmpty())
    {
        error = "cannot encode " + file.getFileName();
        return false;
    }

    if (! file.replaceWithData (data.getData(), data.getSize()))
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }

    return true;
}
