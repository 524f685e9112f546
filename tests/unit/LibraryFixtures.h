#pragma once

// Small sample libraries for the store and library-tool tests: recognisable
// WAV recordings, archives built and scrambled like real data files, and a
// runner for the velmora-library tool.

#include <juce_audio_formats/juce_audio_formats.h>

#include "SampleLibraryLayout.h"
#include "ScratchFolder.h"
#include "TestArchives.h"

#include <functional>
#include <utility>
#include <vector>

namespace fixtures
{
    using namespace test_archives;

    /** A recognisable value for each frame of each recording. */
    inline float sampleValue (int slot, int channel, int frame)
    {
        return (float) (((slot * 7 + frame * 13 + channel * 29) % 201) - 100) / 128.0f;
    }

    /** JUCE's writer scales by 32767 and its reader by 32768: 16-bit values come back this close. */
    constexpr float wavTolerance = 1.0e-4f;

    inline int lengthOf (int slot)         { return 10 + slot % 37; }
    inline int channelsOf (int slot)       { return slot % 3 == 2 ? 2 : 1; }

    // Chunk surgery on a WAV made by JUCE's writer.
    inline size_t findChunk (const juce::MemoryBlock& wav, const char* id)
    {
        auto* b = static_cast<const char*> (wav.getData());

        for (size_t pos = 12; pos + 8 <= wav.getSize();)
        {
            if (std::memcmp (b + pos, id, 4) == 0)
                return pos;

            juce::uint32 len;
            std::memcpy (&len, b + pos + 4, 4);
            pos += 8 + len + (len & 1);
        }

        jassertfalse; // no such chunk
        return 0;
    }

    inline void poke16 (juce::MemoryBlock& b, size_t at, int v) { b[at] = (char) (v & 0xff); b[at + 1] = (char) ((v >> 8) & 0xff); }

    inline void poke32 (juce::MemoryBlock& b, size_t at, juce::uint32 v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + (size_t) i] = (char) ((v >> (8 * i)) & 0xff);
    }

    /** Appends a chunk header (and the given body bytes) and fixes the RIFF size. */
    inline juce::MemoryBlock withChunk (juce::MemoryBlock wav, const char* id, juce::uint32 claimedLength, const juce::MemoryBlock& body)
    {
        juce::MemoryBlock header (8);
        std::memcpy (header.getData(), id, 4);
        poke32 (header, 4, claimedLength);
        wav.append (header.getData(), 8);
        wav.append (body.getData(), body.getSize());
        poke32 (wav, 4, (juce::uint32) wav.getSize() - 8);
        return wav;
    }

    /** The fixture recording for a slot of the library. */
    inline juce::MemoryBlock wavFor (int slot, int bits = 16)
    {
        return makeWav (channelsOf (slot), lengthOf (slot),
                        [slot] (int ch, int i) { return sampleValue (slot, ch, i); }, bits);
    }

    /** Every recording of the library, except those whose slots are listed. */
    inline Entries libraryEntries (std::vector<int> skip = {})
    {
        Entries entries;

        for (int slot = 0; slot < SampleLibraryLayout::numRecordings; ++slot)
            if (std::find (skip.begin(), skip.end(), slot) == skip.end())
                entries.emplace_back (SampleLibraryLayout::entryName (slot), wavFor (slot));

        return entries;
    }

    inline void replaceEntry (Entries& entries, const juce::String& name, juce::MemoryBlock bytes)
    {
        for (auto& e : entries)
            if (e.first == name)
                e.second = std::move (bytes);
    }

    inline juce::File writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        file.getParentDirectory().createDirectory();

        if (bytes.getSize() == 0)
        {
            // replaceWithData would delete the file
            file.deleteFile();
            file.create();
        }
        else
        {
            file.replaceWithData (bytes.getData(), bytes.getSize());
        }

        return file;
    }

    using TempDir = ScratchFolder;

    struct ToolResult
    {
        int exitCode = -1;
        juce::String output;
    };

    /** Runs velmora-library with the arguments; stdout and stderr together. */
    inline ToolResult runTool (const juce::StringArray& args, int timeoutMs = 120000)
    {
        juce::StringArray command { VELMORA_LIBRARY_TOOL };
        command.addArray (args);

        juce::ChildProcess process;
        ToolResult result;

        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return result;

        result.output = process.readAllProcessOutput();

        if (process.waitForProcessToFinish (timeoutMs))
            result.exitCode = (int) process.getExitCode();

        return result;
    }

    /** Writes the fixture library as WAV files, one per recording. */
    inline void writeWavDir (const juce::File& dir, const std::function<juce::MemoryBlock (int slot)>& wav)
    {
        dir.createDirectory();

        for (int slot = 0; slot < SampleLibraryLayout::numRecordings; ++slot)
            writeFile (dir.getChildFile (SampleLibraryLayout::entryName (slot)), wav (slot));
    }
}
