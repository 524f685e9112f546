/*
 * Checks each WAV recording in a folder and packs them into one scrambled archive for the plug-in.
 * pack maps every .wav file to its library slot by name. It then loads and checks each slot's file
 * with checkRecording, and gathers every problem before it decides anything. Only a clean set is
 * zipped, in the order entryOrder gives. The archive is then scrambled and written through a
 * temporary file, so a failed run never leaves a partial output file.
 */
#include "LibraryPacker.h"

#include "DataScrambler.h"
#include "SampleLibraryLayout.h"
#include "WavEntryCheck.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    juce::String checkRecording (const juce::MemoryBlock& bytes)
    {
        WavEntryCheck::Info info;
        auto problem = WavEntryCheck::check (bytes.getData(), bytes.getSize(), info);

        if (problem.isNotEmpty())
            return problem;

        // hideMetadata works on a copy, so the bytes that get packed are the ones loaded from
        // disk.
        auto audioOnly = bytes;
        WavEntryCheck::hideMetadata (audioOnly.getData(), audioOnly.getSize());

        juce::WavAudioFormat wav;
        // The stream does not copy audioOnly. The reader is declared after it and so is destroyed
        // first, which keeps the stream's memory alive while the reader uses it.
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::MemoryInputStream (audioOnly, false), true));

        if (reader == nullptr)
            return "not readable as WAV";

        problem = WavEntryCheck::matchesReader (info, *reader);

        if (problem.isNotEmpty())
            return problem;

        // The rate is compared as a whole number, so a 96000.0 Hz header passes and 44100 or 48000
        // are refused.
        if ((int) info.sampleRate != LibraryPacker::libraryRate)
            return "sample rate " + juce::String ((int) info.sampleRate) + " Hz, the library is recorded at "
                   + juce::String (LibraryPacker::libraryRate) + " Hz";

        return {};
    }

    // The order a default load (Basic first) reads the entries in.
    std::vector<int> entryOrder()
    {
        // Lists the slots type by type, following the type order typeOrder(0) returns, and within
        // each type from its first slot upward.
        std::vector<int> order;

        for (auto type : SampleLibraryLayout::typeOrder (0))
            for (int i = 0; i < SampleLibraryLayout::numSlotsOfType (type); ++i)
                order.push_back (SampleLibraryLayout::firstSlotOfType (type) + i);

        return order;
    }
}

bool LibraryPacker::pack (const juce::File& wavDir, const juce::File& outFile, juce::StringArray& problems)
{
    if (! wavDir.isDirectory())
    {
        problems.add ("not a folder: " + wavDir.getFullPathName());
        return false;
    }

    std::vector<juce::File> bySlot ((size_t) SampleLibraryLayout::numRecordings);
    juce::StringArray misnamed;

    // Subfolders are not searched, and files without a .wav extension are ignored without a
    // report.
    for (const auto& entry : juce::RangedDirectoryIterator (wavDir, false, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();

        if (! file.hasFileExtension ("wav"))
            continue;

        const auto slot = SampleLibraryLayout::slotForEntryName (file.getFileName());

        if (slot < 0)
            misnamed.add ("misnamed: " + file.getFileName());
        else
            bySlot[(size_t) slot] = file;
    }

    // The case-sensitive sort makes the report order independent of the order the directory is
    // listed in.
    misnamed.sort (false);
    problems.addArray (misnamed);

    std::vector<juce::MemoryBlock> contents ((size_t) SampleLibraryLayout::numRecordings);

    for (int slot = 0; slot < SampleLibraryLayout::numRecordings; ++slot)
    {
        const auto& file = bySlot[(size_t) slot];

        if (file == juce::File())
        {
            problems.add ("missing: " + SampleLibraryLayout::entryName (slot));
            continue;
        }

        auto& bytes = contents[(size_t) slot];
        juce::String problem;

        // The size is checked before loading, so an oversized file is never read into memory.
        if (file.getSize() > WavEntryCheck::maxEntryBytes)
            problem = "file too large";
        else if (! file.loadFileAsData (bytes))
            problem = "cannot be read";
        else
            problem = checkRecording (bytes);

        if (problem.isNotEmpty())
            problems.add ("unreadable: " + file.getFileName() + " (" + problem + ")");
    }

    // A misnamed file alone is enough to refuse packing, even when every slot has a valid
    // recording.
    if (! problems.isEmpty())
        return false;

    juce::ZipFile::Builder builder;
    const juce::Time fixedTime (2024, 0, 1, 0, 0); // the same input gives the same file

    for (auto slot : entryOrder())
        builder.addEntry (new juce::MemoryInputStream (std::move (contents[(size_t) slot])), 0,
                          SampleLibraryLayout::entryName (slot), fixedTime);

    juce::MemoryBlock archive;

    {
        // The stream is scoped so that it is destroyed before scrambling, which trims archive to
        // the bytes actually written.
        juce::MemoryOutputStream out (archive, false);

        if (! builder.writeToStream (out, nullptr))
        {
            problems.add ("could not build the archive");
            return false;
        }
    }

    DataScrambler::scramble (archive.getData(), archive.getSize());

    if (! outFile.getParentDirectory().createDirectory())
    {
        problems.add ("cannot create the folder of " + outFile.getFullPathName());
        return false;
    }

    // The data goes to a sibling temporary file, which then replaces outFile. If either step
    // fails, the temporary file is deleted when temp goes out of scope.
    juce::TemporaryFile temp (outFile);

    if (! temp.getFile().replaceWithData (archive.getData(), archive.getSize())
        || ! temp.overwriteTargetFileWithTemporary())
    {
        problems.add ("cannot write " + outFile.getFullPathName());
        return false;
    }

    return true;
}
