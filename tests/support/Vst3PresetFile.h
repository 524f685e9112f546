#pragma once

// A ".vstpreset" file around a component state, as some hosts hand the whole
// file to setState: for the state tests and the fuzzers' seed tool.

#include <juce_core/juce_core.h>

#include <vector>

namespace test_preset
{
    /** One entry of the preset's chunk list. */
    struct Entry
    {
        const char* id;       // four characters: "Comp", "Cont", "Info"
        juce::int64 offset;   // from the start of the file
        juce::int64 size;
    };

    inline void putLittleEndian (juce::MemoryBlock& b, size_t at, juce::uint64 v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            b[at + (size_t) i] = (char) ((v >> (8 * i)) & 0xff);
    }

    /** The 48-byte header (the list's offset at byte 40), the state, then the list. */
    inline juce::MemoryBlock presetFile (const juce::MemoryBlock& state)
    {
        juce::MemoryBlock file (48, true);
        file.copyFrom ("VST3", 0, 4);
        putLittleEndian (file, 4, 1, 4);
        file.copyFrom ("ABCDEF0123456789ABCDEF0123456789", 8, 32);
        file.append (state.getData(), state.getSize());

        const auto listOffset = file.getSize();
        putLittleEndian (file, 40, listOffset, 8);

        juce::MemoryBlock list (8 + 20, true);
        list.copyFrom ("List", 0, 4);
        putLittleEndian (list, 4, 1, 4);
        list.copyFrom ("Comp", 8, 4);
        putLittleEndian (list, 12, 48, 8);
        putLittleEndian (list, 20, state.getSize(), 8);
        file.append (list.getData(), list.getSize());
        return file;
    }

    /** Where presetFile put the list. */
    inline size_t listOffset (const juce::MemoryBlock& file)
    {
        return (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (file.getData()) + 40);
    }

    /** The file with its list replaced by these entries (its count taken from them). */
    inline juce::MemoryBlock withEntries (const juce::MemoryBlock& file, const std::vector<Entry>& entries)
    {
        juce::MemoryBlock result (file.getData(), listOffset (file) + 8);
        putLittleEndian (result, listOffset (file) + 4, entries.size(), 4);

        for (auto& e : entries)
        {
            juce::MemoryBlock entry (20, true);
            entry.copyFrom (e.id, 0, 4);
            putLittleEndian (entry, 4, (juce::uint64) e.offset, 8);
            putLittleEndian (entry, 12, (juce::uint64) e.size, 8);
            result.append (entry.getData(), entry.getSize());
        }

        return result;
    }
}
