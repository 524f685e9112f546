#include <gtest/gtest.h>

#include "LibraryFixtures.h"
#include "SampleManager.h"
#include "WavEntryCheck.h"

// A data file cut short or damaged in each of its regions (the file's start,
// the recordings, the archive's directory) always ends in Failed with the
// text that names what is wrong, or in Loaded when the damage changed nothing
// that matters; it never crashes. Damage is placed with the archive's own
// layout, so each case knows which recording it can cost.

using namespace fixtures;

namespace
{
    const juce::String corruptText ("Data file is corrupt, please reinstall plugin");

    juce::uint32 le32 (const juce::MemoryBlock& b, size_t at)
    {
        return juce::ByteOrder::littleEndianInt (static_cast<const char*> (b.getData()) + at);
    }

    juce::uint16 le16 (const juce::MemoryBlock& b, size_t at)
    {
        return juce::ByteOrder::littleEndianShort (static_cast<const char*> (b.getData()) + at);
    }

    /** Where things lie in a (descrambled) ZIP archive without comments. */
    struct Layout
    {
        struct Entry
        {
            juce::String name;
            size_t directory = 0, directoryLength = 0;   // its central directory record
            size_t local = 0, dataStart = 0, dataLength = 0;
        };

        size_t endRecord = 0, directoryStart = 0;
        std::vector<Entry> entries;

        explicit Layout (const juce::MemoryBlock& archive)
        {
            const auto size = archive.getSize();
            endRecord = size - 22;
            jassert (le32 (archive, endRecord) == 0x06054b50);
            directoryStart = le32 (archive, endRecord + 16);

            for (size_t pos = directoryStart; pos < endRecord;)
            {
                Entry e;
                const auto nameLength = le16 (archive, pos + 28);
                e.directory = pos;
                e.directoryLength = 46u + nameLength + le16 (archive, pos + 30) + le16 (archive, pos + 32);
                e.name = juce::String (static_cast<const char*> (archive.getData()) + pos + 46, nameLength);
                e.local = le32 (archive, pos + 42);
                e.dataStart = e.local + 30 + le16 (archive, e.local + 26) + le16 (archive, e.local + 28);
                e.dataLength = le32 (archive, pos + 20);
                entries.push_back (e);
                pos += e.directoryLength;
            }
        }
    };

    struct Outcome
    {
        SampleManager::State state;
        juce::String text;
        int stored = 0;
    };

    class DataFileFaults : public ::testing::Test
    {
    protected:
        Outcome load (const juce::MemoryBlock& bytes)
        {
            SampleManager store (writeFile (temp["VLMData.bin"], bytes));
            EXPECT_EQ (store.getState(), SampleManager::Idle) << "a readable file always constructs";
            store.load (0);

            Outcome o { store.getState(), store.getErrorMessage() };

            for (int slot = 0; slot < SampleLibraryLayout::numRecordings; ++slot)
            {
                const auto r = SampleLibraryLayout::recordingAt (slot);

                if (auto* b = store.getSample (r.type, r.velocityLayer, r.microphone, r.variation))
                {
                    ++o.stored;

                    // Damaged sizes may shorten a recording, never leave its tail unset.
                    for (int ch = 0; ch < b->getNumChannels(); ++ch)
                        for (int i = b->getNumSamples() - 4; i < b->getNumSamples(); ++i)
                            EXPECT_EQ (b->getSample (ch, i), 0.0f) << SampleLibraryLayout::entryName (slot);
                }
            }

            EXPECT_TRUE (o.state == SampleManager::Loaded || o.state == SampleManager::Failed);
            EXPECT_EQ (o.state == SampleManager::Loaded, o.stored == SampleLibraryLayout::numRecordings);
            return o;
        }

        static bool isRecordingName (const juce::String& name)
        {
            return SampleLibraryLayout::slotForEntryName (name) >= 0;
        }

        /** Failed as corrupt, or for a recording of the library, or Loaded. */
        static void expectSane (const Outcome& o, const std::string& what)
        {
            if (o.state != SampleManager::Failed)
                return;

            const auto missing = o.text.fromFirstOccurrenceOf ("Missing sample ", false, false);
            EXPECT_TRUE (o.text == corruptText || (o.text.startsWith ("Missing sample ") && isRecordingName (missing)))
                << what << ": " << o.text;
        }

        /** Damage to one recording's own bytes may cost that recording only. */
        static void expectAtMost (const Outcome& o, const juce::String& name, const std::string& what)
        {
            if (o.state == SampleManager::Loaded)
                return;

            EXPECT_EQ (o.text, "Missing sample " + name) << what;
            EXPECT_EQ (o.stored, SampleLibraryLayout::numRecordings - 1) << what;
        }

        static juce::MemoryBlock flipped (juce::MemoryBlock bytes, size_t at, int mask)
        {
            // The scrambling is an XOR per position, so a flip of the file's
            // byte is the same flip of the archive's byte.
            bytes[at] = (char) (bytes[at] ^ mask);
            return bytes;
        }

        static std::string where (const char* region, size_t at, int mask)
        {
            return std::string (region) + " byte " + std::to_string (at) + " ^ " + std::to_string (mask);
        }

        TempDir temp;
    };

    juce::MemoryBlock plain (juce::MemoryBlock file)
    {
        DataScrambler::descramble (file.getData(), file.getSize());
        return file;
    }

    /** A data file whose every directory record points at one deflated
        stream holding the given recording (JUCE's builder cannot share). */
    juce::MemoryBlock sharedStreamDataFile (const juce::MemoryBlock& wav)
    {
        juce::MemoryBlock deflated;

        {
            juce::MemoryOutputStream out (deflated, false);
            juce::GZIPCompressorOutputStream zip (out, 9, juce::GZIPCompressorOutputStream::windowBitsRaw);
            zip.write (wav.getData(), wav.getSize());
        }

        juce::MemoryOutputStream out;
        const auto firstName = SampleLibraryLayout::entryName (0);

        auto writeSizes = [&]
        {
            out.writeShort (8);                           // deflated
            out.writeShort (0);                           // time
            out.writeShort (0);                           // date
            out.writeInt (0);                             // CRC (JUCE does not check it)
            out.writeInt ((int) deflated.getSize());
            out.writeInt ((int) wav.getSize());
        };

        out.writeInt (0x04034b50);
        out.writeShort (20);
        out.writeShort (0);
        writeSizes();
        out.writeShort ((short) firstName.length());
        out.writeShort (0);
        out.write (firstName.toRawUTF8(), (size_t) firstName.length());
        out.write (deflated.getData(), deflated.getSize());

        const auto directoryStart = (int) out.getPosition();

        for (int slot = 0; slot < SampleLibraryLayout::numRecordings; ++slot)
        {
            const auto name = SampleLibraryLayout::entryName (slot);
            out.writeInt (0x02014b50);
            out.writeShort (20);
            out.writeShort (20);
            out.writeShort (0);
            writeSizes();
            out.writeShort ((short) name.length());
            out.writeShort (0);                           // extra
            out.writeShort (0);                           // comment
            out.writeShort (0);                           // disk
            out.writeShort (0);                           // internal attributes
            out.writeInt (0);                             // external attributes
            out.writeInt (0);                             // the one local header
            out.write (name.toRawUTF8(), (size_t) name.length());
        }

        const auto directorySize = (int) out.getPosition() - directoryStart;
        out.writeInt (0x06054b50);
        out.writeShort (0);
        out.writeShort (0);
        out.writeShort ((short) SampleLibraryLayout::numRecordings);
        out.writeShort ((short) SampleLibraryLayout::numRecordings);
        out.writeInt (directorySize);
        out.writeInt (directoryStart);
        out.writeShort (0);

        auto file = out.getMemoryBlock();
        DataScrambler::scramble (file.getData(), file.getSize());
        return file;
    }
}

TEST_F (DataFileFaults, TruncatedAtAnyLengthIsCorruptUnlessOnlyTheEndRecordsTailWentMissing)
{
    const auto file = dataFileBytes (libraryEntries());
    const Layout layout (plain (file));
    const auto size = file.getSize();

    std::vector<size_t> cuts;

    for (size_t n = 0; n < 160; ++n)                                    // the file's start
        cuts.push_back (n);

    for (size_t n = 160; n < layout.directoryStart; n += 331)           // through the recordings
        cuts.push_back (n);

    for (size_t n = layout.directoryStart - 8; n < layout.directoryStart + 200; n += 3)   // into the directory
        cuts.push_back (n);

    for (size_t n = layout.endRecord - 64; n < size; ++n)               // the directory's end
        cuts.push_back (n);

    for (auto n : cuts)
    {
        const auto o = load (juce::MemoryBlock (file.getData(), n));
        const auto what = "cut at " + std::to_string (n) + " of " + std::to_string (size);

        // Without the whole end record's signature nothing can be found.
        if (n < layout.endRecord + 4)
        {
            EXPECT_EQ (o.state, SampleManager::Failed) << what;
            EXPECT_EQ (o.text, corruptText) << what;
            EXPECT_EQ (o.stored, 0) << what;
        }
        else
        {
            expectSane (o, what);
        }
    }
}

TEST_F (DataFileFaults, DamageToOneRecordingCostsThatRecordingAtMost)
{
    for (int compression : { 0, 9 })
    {
        const auto entries = libraryEntries();
        const auto file = dataFileBytes (entries, compression);
        const Layout layout (plain (file));
        ASSERT_EQ (layout.entries.size(), (size_t) SampleLibraryLayout::numRecordings);

        for (size_t index : { (size_t) 0, (size_t) 357, layout.entries.size() - 1 })
        {
            const auto& e = layout.entries[index];
            const auto what = [&] (const char* region, size_t at) { return std::to_string (compression) + " " + e.name.toStdString() + " " + where (region, at, 0xff); };

            // Its local header: the signature and the lengths that place the data.
            for (size_t at = e.local; at < e.dataStart; ++at)
                expectAtMost (load (flipped (file, at, 0xff)), e.name, what ("local header", at));

            // Its bytes: the WAV header, or the deflated stream.
            for (size_t at = e.dataStart; at < e.dataStart + juce::jmin ((size_t) 48, e.dataLength); ++at)
                expectAtMost (load (flipped (file, at, 0xff)), e.name, what ("recording", at));
        }
    }
}

TEST_F (DataFileFaults, DamageToTheDirectoryEndsCleanly)
{
    const auto file = dataFileBytes (libraryEntries());
    const Layout layout (plain (file));

    // The record that finds the directory: signature, counts, size, offset.
    for (size_t at = layout.endRecord; at < file.getSize(); ++at)
        for (int mask : { 0x01, 0x80, 0xff })
            expectSane (load (flipped (file, at, mask)), where ("end record", at, mask));

    // Directory records of the first, a middle and the last recording: every
    // field, the name included.
    for (size_t index : { (size_t) 0, (size_t) 400, layout.entries.size() - 1 })
    {
        const auto& e = layout.entries[index];

        for (size_t at = e.directory; at < e.directory + e.directoryLength; ++at)
        {
            for (int mask : { 0x01, 0xff })
            {
                const auto o = load (flipped (file, at, mask));
                expectSane (o, e.name.toStdString() + " " + where ("directory", at, mask));

                // Its name, offset or sizes lose it at most; its name length
                // may also shift the records after it.
                if (o.state == SampleManager::Failed && o.text != corruptText && index == layout.entries.size() - 1)
                {
                    EXPECT_EQ (o.text, "Missing sample " + e.name) << where ("last directory record", at, mask);
                }
            }
        }
    }
}

TEST_F (DataFileFaults, EntriesSharingOneHugeStreamCannotKeepTheLoaderReading)
{
    // Every record of a small file inflates to the longest recording there
    // may be. Left alone the loader would inflate gigabytes, and a host
    // closing the plug-in would wait for it. It reads at most 16 times the
    // file's size (no less than 64 MB), then counts the rest as missing.
    const auto wav = makeWav (1, (int) WavEntryCheck::maxFramesPerEntry, [] (int, int) { return 0.0f; });
    const auto file = sharedStreamDataFile (wav);
    ASSERT_LT (file.getSize(), (size_t) 1 << 20);

    const auto o = load (file);
    EXPECT_EQ (o.state, SampleManager::Failed);
    EXPECT_TRUE (o.text.startsWith ("Missing sample ")) << o.text;
    EXPECT_GT (o.stored, 0) << "the recording itself is valid";
    EXPECT_LE ((juce::int64) o.stored * (juce::int64) wav.getSize(), (juce::int64) 64 << 20) << o.stored << " stored";
}
