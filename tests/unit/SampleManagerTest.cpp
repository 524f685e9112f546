/*
 * Exercises the sample store: its key formula and slot layout, the byte scrambler, and every way a
 * load can succeed, fail or be cut short. A store opens its data file at construction and stays
 * Idle, or goes straight to Failed if the file is missing or unreadable. load(type) runs on the
 * calling thread and moves Idle to Decoding, then to Loaded or Failed, and once the load is over,
 * later calls do nothing. During the load, listeners hear each state change and one progress call
 * per stored recording. Recorder captures these notifications in order, along with the error text
 * present at each failure. Later tests cover concurrent loaders, readers racing the loader,
 * damaged files, and the memory the loaded library keeps.
 */
#include <gtest/gtest.h>

#include "LibraryFixtures.h"
#include "SampleManager.h"
#include "Waiting.h"
#include "WavEntryCheck.h"

#include <atomic>
#include <functional>
#include <iostream>
#include <new>
#include <stdexcept>
#include <mutex>
#include <thread>

using namespace fixtures;

namespace
{
    // Messages are compared exactly. The corrupt text marks archive-level failures. The unreadable
    // text marks files that cannot be opened and loads ended by an exception.
    const juce::String corruptText ("Data file is corrupt, please reinstall plugin");
    const juce::String unreadableText ("Unable to load data file, please reinstall plugin");

    // This maps a layout slot to its four-part key. It yields nullptr wherever the store holds
    // nothing for that slot.
    const juce::AudioBuffer<float>* sampleAt (const SampleManager& store, int slot)
    {
        const auto r = SampleLibraryLayout::recordingAt (slot);
        return store.getSample (r.type, r.velocityLayer, r.microphone, r.variation);
    }

    // Counts stored recordings by looking up every one of the layout's slots.
    int countStored (const SampleManager& store)
    {
        int n = 0;

        for (int slot = 0; slot < SampleLibraryLayout::numRecordings; ++slot)
            n += sampleAt (store, slot) != nullptr ? 1 : 0;

        return n;
    }

    /** Records what the store reports, in order, and which recording each
        progress call announced. */
    struct Recorder : SampleManager::Listener
    {
        // The destructor removes the listener through the store reference, so a Recorder must be
        // destroyed before its store. The tests declare it after the store so that this holds.
        explicit Recorder (SampleManager& s) : store (s) { store.addListener (this); }
        ~Recorder() override { store.removeListener (this); }

        // The mutex guards the vectors because, in the concurrency tests, notifications can arrive
        // from a loader thread. The error text is read during the Failed notification itself,
        // which shows whether it was in place before Failed was announced.
        void loadingStateChanged (int state) override
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                states.push_back (state);
                messagesAtFailure.push_back (state == SampleManager::Failed ? store.getErrorMessage() : juce::String());
            }

            // The callback runs after the lock is released, so a test callback that blocks, starts
            // another load or throws never does so while holding the mutex.
            if (onState)
                onState (state);
        }

        // Every call rescans all slots and records how many turned up new since the previous call.
        // Tests expect 1 each time, which is how they check that each progress call announces
        // exactly one recording.
        void loadingProgressChanged() override
        {
            // Exactly one recording is new at each call.
            int newSlots = 0;

            for (int slot = 0; slot < SampleLibraryLayout::numRecordings; ++slot)
            {
                if (! seen[(size_t) slot] && sampleAt (store, slot) != nullptr)
                {
                    seen[(size_t) slot] = true;
                    order.push_back (slot);
                    ++newSlots;
                }
            }

            newPerCall.push_back (newSlots);
            progress.push_back (store.getProgress());

            if (onProgress)
                onProgress();
        }

        SampleManager& store;
        std::mutex mutex;
        std::vector<int> states;
        std::vector<juce::String> messagesAtFailure;
        std::vector<int> order, newPerCall;
        std::vector<float> progress;
        // Holds one flag per slot, all false at first, so the first sighting of each recording is
        // counted once.
        std::vector<bool> seen = std::vector<bool> ((size_t) SampleLibraryLayout::numRecordings);
        std::function<void (int)> onState;
        std::function<void()> onProgress;
    };

    /** The whole fixture library as a data file, made once. */
    const juce::MemoryBlock& fullLibrary()
    {
        // A function-local static builds the fixture library once. It is then shared by every test
        // that needs the full file.
        static const auto bytes = dataFileBytes (libraryEntries());
        return bytes;
    }

    // A type's slots are contiguous: they run from firstSlotOfType for numSlotsOfType entries.
    std::vector<int> slotsOfType (int type)
    {
        std::vector<int> slots;

        for (int i = 0; i < SampleLibraryLayout::numSlotsOfType (type); ++i)
            slots.push_back (SampleLibraryLayout::firstSlotOfType (type) + i);

        return slots;
    }

    juce::MemoryBlock textBlock (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); }
}

//==============================================================================
TEST (SampleManagerKeys, MakeKeyFollowsTheFormula)
{
    // The key is type × 10000 + layer × 1000 + microphone × 100 + variation. For example, 4, 5, 3,
    // 5 gives 40000 + 5000 + 300 + 5 = 45305, and variation 13 still fits its two digits.
    EXPECT_EQ (SampleManager::makeKey (4, 5, 3, 5), 45305);
    EXPECT_EQ (SampleManager::makeKey (0, 1, 0, 1), 1001);
    EXPECT_EQ (SampleManager::makeKey (3, 5, 3, 13), 35313);
    EXPECT_EQ (SampleManager::makeKey (2, 3, 1, 7), 23107);
}

// Every slot must round-trip through slotIndex and slotForEntryName, and all keys and names must
// be distinct. The per-type counts add up to 195 × 3 + 104 + 25 = 714.
TEST (SampleManagerKeys, LayoutHoldsTheLibraryOnceEach)
{
    std::set<int> keys;
    std::set<juce::String> names;
    int perType[5] = {};

    for (int slot = 0; slot < SampleLibraryLayout::numRecordings; ++slot)
    {
        const auto r = SampleLibraryLayout::recordingAt (slot);
        EXPECT_EQ (SampleLibraryLayout::slotIndex (r.type, r.velocityLayer, r.microphone, r.variation), slot);
        keys.insert (SampleManager::makeKey (r.type, r.velocityLayer, r.microphone, r.variation));

        const auto name = SampleLibraryLayout::entryName (slot);
        // 14 characters fits the longest form, such as "Sn_V5_E_13.wav".
        EXPECT_LE (name.length(), 14) << name;
        EXPECT_EQ (SampleLibraryLayout::slotForEntryName (name), slot) << name;
        names.insert (name);
        ++perType[r.type];
    }

    EXPECT_EQ (keys.size(), 714u);
    EXPECT_EQ (names.size(), 714u);
    EXPECT_EQ (perType[0], 195);
    EXPECT_EQ (perType[1], 195);
    EXPECT_EQ (perType[2], 195);
    EXPECT_EQ (perType[3], 104);
    EXPECT_EQ (perType[4], 25);

    // These four examples pin the name format for each position of the key against the indices
    // used elsewhere in the file.
    EXPECT_EQ (SampleLibraryLayout::entryName (SampleLibraryLayout::slotIndex (0, 1, 0, 1)), "Ba_V1_R_1.wav");
    EXPECT_EQ (SampleLibraryLayout::entryName (SampleLibraryLayout::slotIndex (3, 5, 3, 13)), "Sn_V5_E_13.wav");
    EXPECT_EQ (SampleLibraryLayout::entryName (SampleLibraryLayout::slotIndex (4, 3, 3, 5)), "Ec_V3_E_5.wav");
    EXPECT_EQ (SampleLibraryLayout::entryName (SampleLibraryLayout::slotIndex (1, 2, 2, 10)), "Cl_V2_A_10.wav");

    // Names match case-sensitively.
    EXPECT_EQ (SampleLibraryLayout::slotForEntryName ("ba_V1_R_1.wav"), -1);
    EXPECT_EQ (SampleLibraryLayout::slotForEntryName ("Ba_V1_R_1.WAV"), -1);
    // This name is well formed but names a recording the layout does not have, so it must also
    // give -1.
    EXPECT_EQ (SampleLibraryLayout::slotForEntryName ("Sn_V1_R_1.wav"), -1);
}

TEST (SampleManagerKeys, ScramblingIsItsOwnInverse)
{
    // The pattern i × 31 + 7 gives varied bytes, so any change the scrambler makes shows up in a
    // comparison.
    juce::MemoryBlock original (100000);

    for (size_t i = 0; i < original.getSize(); ++i)
        original[i] = (char) (i * 31 + 7);

    auto block = original;
    DataScrambler::scramble (block.getData(), block.getSize());
    EXPECT_NE (block, original);

    // Every byte of the leading stretch changes or not by its value; beyond
    // it only the stride positions may differ.
    for (size_t i = DataScrambler::leadingStretch; i < block.getSize(); ++i)
    {
        // Beyond the leading stretch, only offsets that are whole strides past its end may have
        // changed.
        if ((i - DataScrambler::leadingStretch) % DataScrambler::stride != 0)
        {
            ASSERT_EQ (block[i], original[i]) << i;
        }
    }

    // Piece by piece, in pieces that start inside and across the leading
    // stretch and at and around stride positions, as the store reads a file.
    for (const size_t piece : { (size_t) 1, (size_t) 52, (size_t) 53, (size_t) 54, (size_t) 4097, (size_t) 65536 })
    {
        // Each piece is descrambled with its offset in the file. Every piece size, from 1 byte to
        // 64 KiB, must reproduce the original exactly.
        auto pieces = block;
        auto* bytes = static_cast<char*> (pieces.getData());

        for (size_t at = 0; at < pieces.getSize(); at += piece)
            DataScrambler::descramble (bytes + at, std::min (piece, pieces.getSize() - at), at);

        ASSERT_EQ (pieces, original) << "pieces of " << piece;
    }

    // Called without an offset, descrambling undoes the whole-block scramble.
    DataScrambler::descramble (block.getData(), block.getSize());
    EXPECT_EQ (block, original);
}

//==============================================================================
TEST (SampleManagerFile, MissingFileFailsAtConstruction)
{
    TempDir temp;
    // The folder does not exist, so the file cannot be there either.
    const auto path = temp["nowhere/VLMData.bin"];
    SampleManager store (path);

    EXPECT_EQ (store.getState(), SampleManager::Failed);
    // The message carries the full path between its fixed first and last lines.
    EXPECT_EQ (store.getErrorMessage(), "Missing file:\n" + path.getFullPathName() + "\nPlease reinstall.");

    Recorder recorder (store);
    // load on a store that failed at construction returns without notifying anyone or storing
    // anything.
    store.load (0);

    EXPECT_EQ (store.getState(), SampleManager::Failed);
    EXPECT_TRUE (recorder.states.empty());
    EXPECT_TRUE (recorder.progress.empty());
    EXPECT_EQ (store.getProgress(), 0.0f);
    EXPECT_EQ (countStored (store), 0);
}

TEST (SampleManagerFile, UnreadableFileFailsAtConstruction)
{
    TempDir temp;

    // Something is there, but it cannot be read as the data file.
    const auto folder = temp["folder.bin"];
    // A directory stands at the path: the path exists but cannot be read as a file.
    folder.createDirectory();

    // Larger than any library may be: never read in (sparse, costs no disk).
    const auto huge = temp["huge.bin"];
    {
        juce::FileOutputStream out (huge);
        // Seeking past the end and writing one byte makes a 600 MiB file. The assertion below
        // confirms it exceeds 512 MiB before the store sees it.
        out.setPosition ((juce::int64) 600 << 20);
        out.writeByte (1);
    }
    ASSERT_GT (huge.getSize(), (juce::int64) 512 << 20);

    for (auto& file : { folder, huge })
    {
        SampleManager store (file);
        EXPECT_EQ (store.getState(), SampleManager::Failed) << file.getFileName();
        EXPECT_EQ (store.getErrorMessage(), unreadableText) << file.getFileName();

        store.load (0);
        EXPECT_EQ (store.getState(), SampleManager::Failed);
        EXPECT_EQ (countStored (store), 0);
    }
}

// Each of these files opens fine, so the store starts Idle. The failure comes only from load, as
// Decoding then Failed with the corrupt text and no progress calls.
TEST (SampleManagerFile, NotAnArchiveFailsWhenLoading)
{
    TempDir temp;
    juce::Random random (42);
    juce::MemoryBlock noise (50000);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    // An unscrambled archive is not the data file either: its directory
    // stays intact but its first entries are garbled.
    juce::MemoryBlock plainZip;
    {
        juce::ZipFile::Builder builder;
        builder.addEntry (new juce::MemoryInputStream (textBlock ("hello"), true), 0, "a.txt", juce::Time (2024, 0, 1, 0, 0));
        juce::MemoryOutputStream out (plainZip, false);
        builder.writeToStream (out, nullptr);
    }
    // A scrambled archive built from no entries: a valid container that holds no recordings.
    const auto scrambledEmptyZip = dataFileBytes ({});

    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "empty file", juce::MemoryBlock() },
        { "random bytes", noise },
        { "text", textBlock ("Velmora sample library, version 1") },
        { "archive without entries", scrambledEmptyZip },
    };

    for (auto& [what, bytes] : cases)
    {
        // Each case rewrites the same path and builds a fresh store on it.
        SampleManager store (writeFile (temp["data.bin"], bytes));
        EXPECT_EQ (store.getState(), SampleManager::Idle) << what;

        Recorder recorder (store);
        store.load (0);

        EXPECT_EQ (store.getState(), SampleManager::Failed) << what;
        EXPECT_EQ (store.getErrorMessage(), corruptText) << what;
        ASSERT_EQ (recorder.states, (std::vector<int> { SampleManager::Decoding, SampleManager::Failed })) << what;
        EXPECT_EQ (recorder.messagesAtFailure.back(), corruptText) << what;
        EXPECT_TRUE (recorder.progress.empty()) << what;
        EXPECT_EQ (countStored (store), 0) << what;
    }

    // The unscrambled archive decodes to nothing usable: some failure, no crash.
    SampleManager store (writeFile (temp["plain.bin"], plainZip));
    store.load (0);
    EXPECT_EQ (store.getState(), SampleManager::Failed);
}

namespace
{
    /** Cuts a file to the given length in place, or grows it. */
    void resizeInPlace (const juce::File& file, juce::int64 length)
    {
        // Setting the position and then truncating cuts the file at that length. A position past
        // the end grows the file instead.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition (length));
        ASSERT_TRUE (out.truncate().wasOk());
    }

    /** Overwrites a file's bytes from the given position, in place. */
    void overwriteInPlace (const juce::File& file, juce::int64 position, const juce::MemoryBlock& bytes)
    {
        // Writes over the existing bytes from the given position. The file keeps its length unless
        // the write runs past the end.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (out.setPosition (position));
        ASSERT_TRUE (out.write (bytes.getData(), bytes.getSize()));
    }
}

// The data file is opened when the first instance is made, but read only when
// it is loaded, after the host has activated it: a library copied over the old
// one (or an installer writing in place) may change it in between, or while
// it is being read.
TEST (SampleManagerFile, AFileChangedOnDiskAfterConstructionEndsTheLoadCleanly)
{
    TempDir temp;
    const auto file = temp["data.bin"];
    const auto size = (juce::int64) fullLibrary().getSize();
    // A block of zeros as long as the whole library, for the case that wipes the file entirely.
    juce::MemoryBlock zeros ((size_t) size, true);

    struct Case
    {
        const char* what;
        std::function<void()> change;
        SampleManager::State state;
        const char* text;   // the start of the error text
    };

    // Zeroing the first half leaves the archive's directory at the end intact, so entries fail one
    // by one as missing samples. Renaming only replaces the directory entry, so the store still
    // reads the file it already opened and loads in full.
    const std::vector<Case> cases {
        { "cut to 4096 bytes",           [&] { resizeInPlace (file, 4096); },                      SampleManager::Failed, "Data file is corrupt" },
        { "cut in half",                 [&] { resizeInPlace (file, size / 2); },                  SampleManager::Failed, "Data file is corrupt" },
        { "emptied",                     [&] { resizeInPlace (file, 0); },                         SampleManager::Failed, "Data file is corrupt" },
        { "overwritten with zeros",      [&] { overwriteInPlace (file, 0, zeros); },               SampleManager::Failed, "Data file is corrupt" },
        { "grown past any library",      [&] { resizeInPlace (file, (juce::int64) 600 << 20); },   SampleManager::Failed, "Data file is corrupt" },
        { "its recordings overwritten",  [&] { overwriteInPlace (file, 0, juce::MemoryBlock ((size_t) size / 2, true)); },
                                                                                                   SampleManager::Failed, "Missing sample " },
        // A new file put in its place by renaming: the opened one is still read.
        { "replaced by renaming",        [&] { writeFile (temp["new.bin"], textBlock ("not a library")).moveFileTo (file); },
                                                                                                   SampleManager::Loaded, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case writes the library anew, and the file is deleted at the end of the round.
        SampleManager store (writeFile (file, fullLibrary()));
        ASSERT_EQ (store.getState(), SampleManager::Idle);

        c.change();
        store.load (1);

        EXPECT_EQ (store.getState(), c.state);
        EXPECT_TRUE (store.getErrorMessage().startsWith (c.text)) << store.getErrorMessage();
        EXPECT_TRUE (store.hasFinishedLoading());
        // All recordings are stored exactly when the case expects Loaded.
        EXPECT_EQ (countStored (store) == SampleLibraryLayout::numRecordings, c.state == SampleManager::Loaded);
        file.deleteFile();
    }

    // Cut short while it is being read: what was read stays, the rest is missing.
    SampleManager store (writeFile (file, fullLibrary()));
    Recorder recorder (store);
    // The file is cut to 4096 bytes at the 100th progress call, while the load is still running.
    // By then at least 100 recordings have already been stored.
    recorder.onProgress = [&]
    {
        if (recorder.progress.size() == 100)
            resizeInPlace (file, 4096);
    };

    store.load (0);

    EXPECT_EQ (store.getState(), SampleManager::Failed);
    EXPECT_TRUE (store.getErrorMessage().startsWith ("Missing sample ")) << store.getErrorMessage();
    EXPECT_GE (countStored (store), 100);
    EXPECT_LT (countStored (store), SampleLibraryLayout::numRecordings);

    // Every recording that was announced must still be whole, with its four-sample zero tail.
    for (int slot : recorder.order)
    {
        const auto* b = sampleAt (store, slot);
        ASSERT_NE (b, nullptr);

        for (int ch = 0; ch < b->getNumChannels(); ++ch)
            for (int i = b->getNumSamples() - 4; i < b->getNumSamples(); ++i)
                ASSERT_EQ (b->getSample (ch, i), 0.0f);
    }
}

//==============================================================================
TEST (SampleManagerLoad, StoresEveryRecordingWithAZeroedTail)
{
    TempDir temp;
    SampleManager store (writeFile (temp["data.bin"], fullLibrary()));
    ASSERT_EQ (store.getState(), SampleManager::Idle);
    // Constructing the store reads no recordings.
    EXPECT_EQ (countStored (store), 0);

    Recorder recorder (store);
    store.load (0);

    ASSERT_EQ (store.getState(), SampleManager::Loaded);
    EXPECT_TRUE (store.getErrorMessage().isEmpty());
    EXPECT_FLOAT_EQ (store.getProgress(), 1.0f);
    EXPECT_EQ (recorder.states, (std::vector<int> { SampleManager::Decoding, SampleManager::Loaded }));
    // There are 714 progress calls, and each one announced exactly one new recording.
    ASSERT_EQ (recorder.progress.size(), 714u);
    EXPECT_EQ (std::count (recorder.newPerCall.begin(), recorder.newPerCall.end(), 1), 714);

    // Progress after call i is (i + 1) / 714: about 0.0014 after the first call and 1 after the
    // last.
    for (size_t i = 0; i < recorder.progress.size(); ++i)
        EXPECT_FLOAT_EQ (recorder.progress[i], (float) (i + 1) / 714.0f);

    for (int slot = 0; slot < SampleLibraryLayout::numRecordings; ++slot)
    {
        auto* b = sampleAt (store, slot);
        ASSERT_NE (b, nullptr) << slot;
        ASSERT_EQ (b->getNumChannels(), channelsOf (slot)) << slot;
        // Each stored buffer is the recording's length plus four zero samples, which the next loop
        // checks.
        ASSERT_EQ (b->getNumSamples(), lengthOf (slot) + 4) << slot;

        for (int ch = 0; ch < b->getNumChannels(); ++ch)
        {
            for (int i = 0; i < lengthOf (slot); ++i)
                ASSERT_NEAR (b->getSample (ch, i), sampleValue (slot, ch, i), wavTolerance) << slot << " " << ch << " " << i;

            for (int i = lengthOf (slot); i < b->getNumSamples(); ++i)
                ASSERT_EQ (b->getSample (ch, i), 0.0f) << slot;
        }
    }

    // Loaded is final: another load changes nothing and tells nobody.
    auto* before = sampleAt (store, 100);
    // A load with another type returns without notifying anyone, and the same buffer pointer
    // remains in place.
    store.load (3);
    EXPECT_EQ (store.getState(), SampleManager::Loaded);
    EXPECT_EQ (recorder.states.size(), 2u);
    EXPECT_EQ (recorder.progress.size(), 714u);
    EXPECT_EQ (sampleAt (store, 100), before);
}

TEST (SampleManagerLoad, DeflatedArchiveLoadsToo)
{
    TempDir temp;
    // dataFileBytes is given 9 here, which builds the deflated archive this test is named for.
    SampleManager store (writeFile (temp["data.bin"], dataFileBytes (libraryEntries(), 9)));
    store.load (0);

    ASSERT_EQ (store.getState(), SampleManager::Loaded);
    auto* b = sampleAt (store, 500);
    ASSERT_NE (b, nullptr);
    EXPECT_NEAR (b->getSample (0, 3), sampleValue (500, 0, 3), wavTolerance);
}

TEST (SampleManagerLoad, OrderBeginsWithTheSelectedType)
{
    TempDir temp;
    const auto file = writeFile (temp["data.bin"], fullLibrary());

    // The selected type comes first, then type 4, then the remaining types in ascending order. For
    // example, selecting 2 gives 2, 4, 0, 1, 3.
    const std::vector<std::pair<int, std::vector<int>>> cases {
        { 0, { 0, 4, 1, 2, 3 } },
        { 2, { 2, 4, 0, 1, 3 } },
        { 3, { 3, 4, 0, 1, 2 } },
    };

    for (auto& [firstType, typeOrder] : cases)
    {
        SampleManager store (file);
        Recorder recorder (store);
        store.load (firstType);
        ASSERT_EQ (store.getState(), SampleManager::Loaded);

        // Type by type; inside a type layer, then variation, then microphone, ascending.
        std::vector<int> expected;

        for (auto type : typeOrder)
        {
            std::vector<SampleLibraryLayout::Recording> recordings;

            for (auto slot : slotsOfType (type))
                recordings.push_back (SampleLibraryLayout::recordingAt (slot));

            // A stable sort by layer, then variation, then microphone gives the order the store
            // must announce within a type.
            std::stable_sort (recordings.begin(), recordings.end(), [] (auto& a, auto& b)
            {
                return std::tie (a.velocityLayer, a.variation, a.microphone) < std::tie (b.velocityLayer, b.variation, b.microphone);
            });

            for (auto& r : recordings)
                expected.push_back (SampleLibraryLayout::slotIndex (r.type, r.velocityLayer, r.microphone, r.variation));
        }

        EXPECT_EQ (recorder.order, expected) << "first type " << firstType;
    }
}

TEST (SampleManagerLoad, OneMissingEntryFailsButStoresTheRest)
{
    TempDir temp;
    const auto missing = SampleLibraryLayout::slotIndex (3, 5, 3, 13);
    // Slot 3, 5, 3, 13 is "Sn_V5_E_13.wav", the entry left out of this archive.
    SampleManager store (writeFile (temp["data.bin"], dataFileBytes (libraryEntries ({ missing }))));

    Recorder recorder (store);
    store.load (0);

    EXPECT_EQ (store.getState(), SampleManager::Failed);
    EXPECT_EQ (store.getErrorMessage(), "Missing sample Sn_V5_E_13.wav");
    EXPECT_EQ (countStored (store), 713);
    EXPECT_EQ (recorder.progress.size(), 713u);
    // 713 of 714 were stored, so progress stops at about 0.9986 and never reaches 1.
    EXPECT_FLOAT_EQ (store.getProgress(), 713.0f / 714.0f);
    EXPECT_LT (store.getProgress(), 1.0f);
    EXPECT_EQ (sampleAt (store, missing), nullptr);

    // Failed is announced with its text already in place, and decoding went on.
    ASSERT_EQ (recorder.states, (std::vector<int> { SampleManager::Decoding, SampleManager::Failed }));
    EXPECT_EQ (recorder.messagesAtFailure[1], "Missing sample Sn_V5_E_13.wav");
    // The neighbouring variation 12 is stored, so the load did not stop at the missing entry.
    EXPECT_NE (sampleAt (store, SampleLibraryLayout::slotIndex (3, 5, 3, 12)), nullptr);
}

TEST (SampleManagerLoad, LastFailureWins)
{
    TempDir temp;
    // Loading Basic first: the Bright entry fails before the Snap one.
    const auto bright = SampleLibraryLayout::slotIndex (1, 1, 0, 1);
    // With type 0 selected, the order is 0, 4, 1, 2, 3, so the type 1 entry fails before the type
    // 3 one.
    const auto snap = SampleLibraryLayout::slotIndex (3, 3, 1, 2);
    SampleManager store (writeFile (temp["data.bin"], dataFileBytes (libraryEntries ({ bright, snap }))));

    Recorder recorder (store);
    store.load (0);

    EXPECT_EQ (store.getErrorMessage(), "Missing sample Sn_V3_C_2.wav");
    EXPECT_EQ (countStored (store), 712);
    // Each failure is announced separately, and the stored message is the one from the later
    // failure.
    EXPECT_EQ (recorder.states, (std::vector<int> { SampleManager::Decoding, SampleManager::Failed, SampleManager::Failed }));
    EXPECT_EQ (recorder.messagesAtFailure[1], "Missing sample Cl_V1_R_1.wav");
}

TEST (SampleManagerLoad, BadEntryFailsAloneAndNeverCrashes)
{
    const auto slot = SampleLibraryLayout::slotIndex (1, 2, 1, 7);
    const auto name = SampleLibraryLayout::entryName (slot);
    ASSERT_EQ (name, "Cl_V2_C_7.wav");

    // This is a one-channel, 200-frame recording. Stored with its four-sample tail, it has 204
    // samples, as checked below.
    const auto good = makeWav (1, 200, [] (int, int i) { return (float) (i % 50) / 64.0f; });
    // fmt and data are the offsets of those chunk ids. The patches count from them: +4 is the
    // chunk size, +8 the format code, +10 the channel count, +12 the sample rate, +20 the block
    // size and +22 the bits per sample.
    const auto fmt = findChunk (good, "fmt ");
    const auto data = findChunk (good, "data");
    ASSERT_EQ (std::memcmp (good.begin() + fmt, "fmt ", 4), 0);
    ASSERT_EQ (std::memcmp (good.begin() + data, "data", 4), 0);

    // Each patch edits its own copy, so every case starts from the unmodified good recording.
    auto patched = [&] (std::function<void (juce::MemoryBlock&)> change)
    {
        auto b = good;
        change (b);
        return b;
    };

    juce::Random random (7);
    juce::MemoryBlock garbage (300);
    random.fillBitsRandomly (garbage.getData(), garbage.getSize());

    // 30 s of mono 16-bit audio: over the per-recording cap.
    const auto tooLong = makeWav (1, 30 * 96000, [] (int, int i) { return (float) (i % 64) / 128.0f; });

    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "empty entry", juce::MemoryBlock() },
        { "random bytes", garbage },
        { "truncated in the data", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "data length claims 4 GB", patched ([&] (auto& b) { poke32 (b, data + 4, 0xfffffff0u); }) },
        { "data length claims 2 GB, RIFF too", patched ([&] (auto& b) { poke32 (b, data + 4, 0x7ffffff0u); poke32 (b, 4, 0x7ffffff8u); }) },
        { "1000 channels", patched ([&] (auto& b) { poke16 (b, fmt + 10, 1000); poke16 (b, fmt + 20, 2000); }) },
        { "0 channels", patched ([&] (auto& b) { poke16 (b, fmt + 10, 0); }) },
        { "3 channels", makeWav (3, 100, [] (int, int) { return 0.25f; }) },
        { "8-bit", makeWav (1, 100, [] (int, int) { return 0.25f; }, 8) },
        { "12-bit", patched ([&] (auto& b) { poke16 (b, fmt + 22, 12); }) },
        { "compressed encoding", patched ([&] (auto& b) { poke16 (b, fmt + 8, 2); }) },
        { "zero sample rate", patched ([&] (auto& b) { poke32 (b, fmt + 12, 0); }) },
        { "no audio", patched ([&] (auto& b) { poke32 (b, data + 4, 0); }) },
        { "format chunk too short", patched ([&] (auto& b) { poke32 (b, fmt + 4, 8); }) },
        { "not RIFF", patched ([&] (auto& b) { b[0] = 'X'; }) },
        { "metadata chunk claims 4 GB", withChunk (good, "bext", 0xffffffffu, textBlock ("abc")) },
        { "cue chunk past the end", withChunk (good, "cue ", 100000, textBlock ("\x05\0\0\0")) },
        { "endless LIST adtl", withChunk (good, "LIST", 0x7ffffff0u, textBlock ("adtl")) },
        { "endless LIST INFO", withChunk (good, "LIST", 5000, textBlock ("INFOINAM")) },
        { "longer than 20 s", tooLong },
    };

    TempDir temp;

    // The same archive with the good entry loads: the table tests only its entry.
    {
        // The good entry loads in the same archive, so each failure below comes from the replaced
        // entry alone.
        auto entries = libraryEntries();
        replaceEntry (entries, name, good);
        SampleManager store (writeFile (temp["good.bin"], dataFileBytes (entries)));
        store.load (0);
        ASSERT_EQ (store.getState(), SampleManager::Loaded);
        ASSERT_EQ (sampleAt (store, slot)->getNumSamples(), 204);
    }

    // Each bad entry must fail only its own slot: the message names that entry and the other 713
    // recordings are stored.
    for (auto& [what, bytes] : cases)
    {
        auto entries = libraryEntries();
        replaceEntry (entries, name, bytes);
        SampleManager store (writeFile (temp["bad.bin"], dataFileBytes (entries)));
        store.load (0);

        EXPECT_EQ (store.getState(), SampleManager::Failed) << what;
        EXPECT_EQ (store.getErrorMessage(), "Missing sample " + name) << what;
        EXPECT_EQ (countStored (store), 713) << what;
        EXPECT_EQ (sampleAt (store, slot), nullptr) << what;
    }
}

TEST (SampleManagerLoad, MetadataInRecordingsIsNeverParsed)
{
    // Valid recordings whose metadata chunks would make JUCE's parsers
    // recurse or search without end; the audio itself is fine.
    const auto slot = SampleLibraryLayout::slotIndex (0, 4, 2, 11);
    const auto name = SampleLibraryLayout::entryName (slot);
    const auto good = wavFor (slot);

    juce::MemoryOutputStream nested;

    // 300000 repetitions of "<a>" make 900000 bytes of ever deeper nesting.
    for (int i = 0; i < 300000; ++i)
        nested << "<a>";

    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "deeply nested iXML", withChunk (good, "iXML", (juce::uint32) nested.getDataSize(), nested.getMemoryBlock()) },
        { "deeply nested axml", withChunk (good, "axml", (juce::uint32) nested.getDataSize(), nested.getMemoryBlock()) },
        { "LIST adtl with a runaway label", withChunk (good, "LIST", 12, textBlock ("adtlnote\xff\xff\xff\x7f")) },
    };

    TempDir temp;

    for (auto& [what, bytes] : cases)
    {
        auto entries = libraryEntries();
        replaceEntry (entries, name, bytes);
        SampleManager store (writeFile (temp["data.bin"], dataFileBytes (entries)));
        store.load (0);

        // Each case must load in full despite the chunk, and the audio must still match the
        // original recording.
        ASSERT_EQ (store.getState(), SampleManager::Loaded) << what << ": " << store.getErrorMessage();
        auto* b = sampleAt (store, slot);
        ASSERT_NE (b, nullptr);
        ASSERT_EQ (b->getNumSamples(), lengthOf (slot) + 4) << what;
        EXPECT_NEAR (b->getSample (0, 5), sampleValue (slot, 0, 5), wavTolerance) << what;
    }
}

TEST (SampleManagerLoad, DecodedValuesAreJucesReaderBitForBit)
{
    // Every encoding the store accepts, mono and stereo, with the extreme
    // words and noise, and a metadata chunk ahead of the data at an odd
    // offset: each stored value has the same bits as JUCE's WAV reader gives.
    struct Case { int format, bits, channels; };
    // Format 1 is integer PCM and format 3 is IEEE float, each at the given bit depth, in mono and
    // stereo.
    const Case cases[] = { { 1, 16, 1 }, { 1, 16, 2 }, { 1, 24, 1 }, { 1, 24, 2 },
                           { 1, 32, 1 }, { 1, 32, 2 }, { 3, 32, 1 }, { 3, 32, 2 } };

    const auto rawWav = [] (const Case& c, int frames, juce::Random& random)
    {
        const int bytesPerSample = c.bits / 8;
        juce::MemoryBlock audio;

        for (int i = 0; i < frames * c.channels; ++i)
        {
            // For integer formats the word is shifted down to the sample size. The forced extremes
            // 0x7fffffff and 0x80000000 become 0x7fff and 0x8000 at 16 bits, the largest and
            // smallest values.
            juce::uint32 word = (juce::uint32) random.nextInt();

            if (i < 8)
                word = (i & 1) ? 0x7fffffffu : 0x80000000u;     // the extremes, shifted into range below

            if (c.format == 3)
            {
                // Floats are drawn from -2 to 2, so values beyond full scale must also come
                // through with the reader's exact bits.
                const float v = i < 8 ? ((i & 1) ? 1.0f : -1.0f) : random.nextFloat() * 4.0f - 2.0f;
                std::memcpy (&word, &v, 4);
            }
            else if (c.bits < 32)
            {
                word >>= 32 - c.bits;
            }

            for (int b = 0; b < bytesPerSample; ++b)
                audio.append (reinterpret_cast<const char*> (&word) + b, 1);   // little-endian words
        }

        juce::MemoryOutputStream out;
        const int frameBytes = bytesPerSample * c.channels;
        out.write ("RIFF", 4);
        // The RIFF size is written as 0 here and patched after the last write to the total length
        // minus 8.
        out.writeInt (0);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort ((short) c.format);
        out.writeShort ((short) c.channels);
        out.writeInt (96000);
        out.writeInt (96000 * frameBytes);
        out.writeShort ((short) frameBytes);
        out.writeShort ((short) c.bits);
        out.write ("junk", 4);                                  // odd-sized: the data lands at an odd offset
        out.writeInt (3);
        out.write ("abc\0", 4);
        out.write ("data", 4);
        out.writeInt ((int) audio.getSize());
        out.write (audio.getData(), audio.getSize());

        auto bytes = out.getMemoryBlock();
        poke32 (bytes, 4, (juce::uint32) bytes.getSize() - 8);
        return bytes;
    };

    const auto slot = SampleLibraryLayout::slotIndex (1, 2, 0, 5);
    const auto name = SampleLibraryLayout::entryName (slot);
    TempDir temp;
    juce::Random random (17);

    for (const auto& c : cases)
    {
        const auto what = juce::String (c.format == 3 ? "float " : "PCM ") + juce::String (c.bits) + " bits, "
                          + juce::String (c.channels) + " channels";
        const int frames = 1001;
        const auto wav = rawWav (c, frames, random);

        juce::WavAudioFormat format;
        // JUCE's reader decodes the same bytes and serves as the reference.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (wav, false), true));
        ASSERT_NE (reader, nullptr) << what;
        juce::AudioBuffer<float> expected (c.channels, frames);
        ASSERT_TRUE (reader->read (&expected, 0, frames, 0, true, true)) << what;

        auto entries = libraryEntries();
        replaceEntry (entries, name, wav);
        SampleManager store (writeFile (temp["data.bin"], dataFileBytes (entries)));
        store.load (0);

        ASSERT_EQ (store.getState(), SampleManager::Loaded) << what << ": " << store.getErrorMessage();
        auto* b = sampleAt (store, slot);
        ASSERT_NE (b, nullptr) << what;
        ASSERT_EQ (b->getNumChannels(), c.channels) << what;
        // 1001 frames plus the four-sample tail give 1005 samples.
        ASSERT_EQ (b->getNumSamples(), frames + 4) << what;

        // memcmp compares bits, so even values that compare equal as floats but differ in bits
        // would fail.
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (0, std::memcmp (b->getReadPointer (ch), expected.getReadPointer (ch), (size_t) frames * sizeof (float)))
                << what << ", channel " << ch;
    }
}

// Whatever ends a load early, it ends as a failure that every listener hears,
// so that nothing (an offline block, the loading screen) waits for it.
TEST (SampleManagerLoad, AnExceptionDuringTheLoadEndsItAsFailed)
{
    struct Thrower : SampleManager::Listener
    {
        std::function<void (int)> onState;
        std::function<void()> onProgress;

        void loadingStateChanged (int state) override { if (onState) onState (state); }
        void loadingProgressChanged() override        { if (onProgress) onProgress(); }
    };

    struct Case
    {
        const char* what;
        std::function<void (Thrower&)> arm;
        int stored;
    };

    // calls is shared by the cases and reset at the start of each one.
    int calls = 0;

    const std::vector<Case> cases {
        { "an error as decoding begins",
          [] (Thrower& t) { t.onState = [] (int s) { if (s == SampleManager::Decoding) throw std::runtime_error ("listener"); }; }, 0 },
        { "no memory after the tenth recording",
          [&] (Thrower& t) { t.onProgress = [&] { if (++calls == 10) throw std::bad_alloc(); }; }, 10 },
        { "an int at every change of state, the failure's too",
          [] (Thrower& t) { t.onState = [] (int s) { throw s; }; }, 0 },
    };

    TempDir temp;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        calls = 0;
        SampleManager store (writeFile (temp["data.bin"], fullLibrary()));

        Thrower thrower;
        c.arm (thrower);
        store.addListener (&thrower);
        Recorder recorder (store);

        // load must absorb every exception, including the std::bad_alloc and the plain int thrown
        // by the cases.
        EXPECT_NO_THROW (store.load (0));
        store.removeListener (&thrower);

        EXPECT_EQ (store.getState(), SampleManager::Failed);
        // Whatever was thrown, the load ends as Failed with the unreadable text, and waiting for
        // it returns at once.
        EXPECT_EQ (store.getErrorMessage(), unreadableText);
        EXPECT_TRUE (store.hasFinishedLoading());
        EXPECT_TRUE (store.waitUntilFinishedLoading (0));

        // Every listener heard the load begin and fail, with the text.
        EXPECT_EQ (recorder.states, (std::vector<int> { SampleManager::Decoding, SampleManager::Failed }));
        EXPECT_EQ (recorder.messagesAtFailure.back(), unreadableText);

        // What was stored before stays; nothing loads again.
        EXPECT_EQ (countStored (store), c.stored);
        // The failed load is final: loading again announces nothing and stores nothing.
        store.load (0);
        EXPECT_EQ (recorder.states.size(), 2u);
        EXPECT_EQ (countStored (store), c.stored);
    }
}

TEST (SampleManagerLoad, KeysOutsideTheLibraryAnswerNone)
{
    TempDir temp;
    SampleManager store (writeFile (temp["data.bin"], fullLibrary()));
    store.load (1);
    ASSERT_EQ (store.getState(), SampleManager::Loaded);

    const int outside[][4] = {
        { 3, 1, 0, 1 },   // Snap has layers 3 and 5 only
        { 3, 4, 2, 5 },
        { 0, 1, 3, 1 },   // only Snap and the echo set have echo takes
        { 4, 1, 0, 1 },   // the echo set has echo takes only
        { 4, 2, 3, 6 },   // and five variations
        { 0, 0, 0, 1 }, { 0, 6, 0, 1 }, { 0, 1, 0, 0 }, { 0, 1, 0, 14 }, { 0, 1, 4, 1 },
        { 5, 1, 0, 1 }, { -1, 1, 0, 1 }, { 0, -1, -1, -1 }, { 1 << 30, 1 << 30, 1 << 30, 1 << 30 },
    };

    for (auto& k : outside)
        EXPECT_EQ (store.getSample (k[0], k[1], k[2], k[3]), nullptr) << k[0] << " " << k[1] << " " << k[2] << " " << k[3];

    EXPECT_EQ (countStored (store), 714);
    // The largest keys that do exist in the library, for types 3 and 4, still answer.
    EXPECT_NE (store.getSample (3, 5, 3, 13), nullptr);
    EXPECT_NE (store.getSample (4, 5, 3, 5), nullptr);
}

//==============================================================================
TEST (SampleManagerConcurrency, ALoaderDuringALoadReturnsAtOnce)
{
    TempDir temp;
    SampleManager store (writeFile (temp["data.bin"], fullLibrary()));
    Recorder recorder (store);

    std::atomic<bool> secondReturned { false };
    int progressWhenSecondReturned = -1;

    // Start a second loader from inside the first one's Decoding notification:
    // the first holds the load lock for the whole load.
    recorder.onState = [&] (int state)
    {
        if (state != SampleManager::Decoding)
            return;

        // The second loader runs on its own thread while the first is inside its Decoding
        // notification. The wait below proves it returned instead of blocking.
        std::thread ([&] { store.load (3); secondReturned = true; }).detach();

        waitUntil ([&] { return secondReturned.load(); });

        // Zero progress calls at this point show the second loader returned before the first had
        // stored anything.
        progressWhenSecondReturned = (int) recorder.progress.size();
    };

    store.load (0);

    EXPECT_TRUE (secondReturned);
    EXPECT_EQ (progressWhenSecondReturned, 0);
    EXPECT_EQ (store.getState(), SampleManager::Loaded);
    EXPECT_EQ (recorder.states, (std::vector<int> { SampleManager::Decoding, SampleManager::Loaded }));
    EXPECT_EQ (recorder.progress.size(), 714u);
    ASSERT_FALSE (recorder.order.empty());
    // Type 0 comes first, so the second loader's type 3 did not change the order of the running
    // load.
    EXPECT_EQ (SampleLibraryLayout::recordingAt (recorder.order.front()).type, 0);
}

TEST (SampleManagerConcurrency, TwoLoadersStartedTogetherDecodeOnce)
{
    TempDir temp;
    const auto file = writeFile (temp["data.bin"], fullLibrary());

    // Five rounds give the two loaders several chances to overlap.
    for (int round = 0; round < 5; ++round)
    {
        SampleManager store (file);
        Recorder recorder (store);
        std::atomic<int> decodingThreads { 0 };
        recorder.onState = [&] (int state) { if (state == SampleManager::Decoding) ++decodingThreads; };
        // Slows decoding a little so that the loaders overlap.
        recorder.onProgress = [] { std::this_thread::sleep_for (std::chrono::microseconds (100)); };

        std::atomic<bool> go { false };
        std::atomic<int> returnedEarly { 0 };

        // Both loaders spin until go is set, so they call load as close together as possible.
        auto loader = [&] (int type)
        {
            while (! go)
                std::this_thread::yield();

            store.load (type);

            if (store.getState() != SampleManager::Loaded)
                ++returnedEarly;
        };

        std::thread a (loader, 1), b (loader, 2);
        go = true;
        a.join();
        b.join();

        // Exactly one thread decoded. The other returned while decoding was still under way, so it
        // did not yet see Loaded.
        EXPECT_EQ (decodingThreads, 1);
        EXPECT_EQ (returnedEarly, 1) << "one loader returns while the other decodes";
        EXPECT_EQ (store.getState(), SampleManager::Loaded);
        EXPECT_EQ (recorder.progress.size(), 714u);
        EXPECT_EQ (countStored (store), 714);
    }
}

TEST (SampleManagerConcurrency, ReadersSeeWholeBuffersAndWholeMessages)
{
    TempDir temp;
    std::vector<int> missing;

    // Every 37th slot from 5 is missing: 5, 42 and so on up to 708, 20 slots in all, leaving 694
    // stored.
    for (int slot = 5; slot < SampleLibraryLayout::numRecordings; slot += 37)
        missing.push_back (slot);

    std::set<juce::String> possibleMessages;

    for (auto slot : missing)
        possibleMessages.insert ("Missing sample " + SampleLibraryLayout::entryName (slot));

    SampleManager store (writeFile (temp["data.bin"], dataFileBytes (libraryEntries (missing))));
    std::atomic<bool> done { false };
    std::atomic<int> badBuffers { 0 }, badMessages { 0 }, messagesSeen { 0 };

    // The audio thread: once a buffer shows up it is complete and stays put.
    std::thread audio ([&]
    {
        std::vector<const juce::AudioBuffer<float>*> seen ((size_t) SampleLibraryLayout::numRecordings);

        while (! done)
        {
            for (int slot = 0; slot < SampleLibraryLayout::numRecordings; ++slot)
            {
                auto* b = sampleAt (store, slot);

                // Once a slot has shown a pointer, it must keep the same one for the rest of the
                // load.
                if (seen[(size_t) slot] != nullptr && b != seen[(size_t) slot])
                    ++badBuffers;

                if (b != nullptr && seen[(size_t) slot] == nullptr)
                {
                    seen[(size_t) slot] = b;

                    // On first sight the buffer must already be complete: the full length with its
                    // tail, the right second sample, and a zero last sample.
                    if (b->getNumSamples() != lengthOf (slot) + 4 || std::abs (b->getSample (0, 1) - sampleValue (slot, 0, 1)) > wavTolerance
                        || b->getSample (0, b->getNumSamples() - 1) != 0.0f)
                        ++badBuffers;
                }
            }
        }
    });

    // The loading screen: every text it reads is one whole message. It reads
    // once more after the load, which may end before the thread first runs.
    std::thread screen ([&]
    {
        // last is taken from done before the read, so at least one full read happens after the
        // load has ended.
        for (bool last = false; ! last;)
        {
            last = done;
            const auto text = store.getErrorMessage();

            if (text.isNotEmpty())
            {
                ++messagesSeen;

                if (possibleMessages.count (text) == 0)
                    ++badMessages;
            }
        }
    });

    store.load (2);
    done = true;
    audio.join();
    screen.join();

    EXPECT_EQ (badBuffers, 0);
    EXPECT_EQ (badMessages, 0);
    EXPECT_GT (messagesSeen, 0);
    EXPECT_EQ (store.getState(), SampleManager::Failed);
    EXPECT_EQ (countStored (store), 714 - (int) missing.size());
}

TEST (SampleManagerConcurrency, ListenerRemovedIsNotCalledAgain)
{
    TempDir temp;
    SampleManager store (writeFile (temp["data.bin"], fullLibrary()));

    struct Counter : SampleManager::Listener
    {
        std::atomic<int> calls { 0 };
        std::atomic<bool> removed { false }, calledAfterRemoval { false };
        void loadingStateChanged (int) override { note(); }
        void loadingProgressChanged() override { note(); }
        void note() { ++calls; if (removed) calledAfterRemoval = true; }
    } counter;

    store.addListener (&counter);

    std::thread loader ([&] { store.load (0); });

    // Removal waits until 50 notifications have arrived, so it happens while the load is still
    // running.
    while (counter.calls < 50)
        std::this_thread::yield();

    store.removeListener (&counter);
    counter.removed = true;
    loader.join();

    EXPECT_FALSE (counter.calledAfterRemoval);
    EXPECT_EQ (store.getState(), SampleManager::Loaded);
}

//==============================================================================
TEST (SampleManagerDamage, TruncatedOrFlippedDataFilesEndCleanly)
{
    // A smaller library keeps the many loads quick; the damage is the point.
    Entries entries;

    // Every third slot, 238 recordings, keeps the many loads quick.
    for (int slot = 0; slot < SampleLibraryLayout::numRecordings; slot += 3)
        entries.emplace_back (SampleLibraryLayout::entryName (slot), wavFor (slot));

    const auto original = dataFileBytes (entries);
    const auto size = original.getSize();
    TempDir temp;
    const auto file = temp["damaged.bin"];

    // A damaged file may fail or load, but must end in one of those two states with one of the
    // known messages. Whatever it stored must be whole.
    auto loadsCleanly = [&] (const juce::MemoryBlock& bytes, const juce::String& what)
    {
        SampleManager store (writeFile (file, bytes));
        // The first type is taken from the size modulo 4, so different cuts start the load from
        // different types.
        store.load ((int) (bytes.getSize() % 4));
        const auto state = store.getState();
        const auto text = store.getErrorMessage();

        ASSERT_TRUE (state == SampleManager::Failed || state == SampleManager::Loaded) << what;

        if (state == SampleManager::Failed)
        {
            ASSERT_TRUE (text == corruptText || text.startsWith ("Missing sample ")) << what << ": " << text;
        }

        // Whatever was stored is a whole buffer with its zero tail.
        for (int slot = 0; slot < SampleLibraryLayout::numRecordings; ++slot)
        {
            if (auto* b = sampleAt (store, slot))
            {
                for (int ch = 0; ch < b->getNumChannels(); ++ch)
                    for (int i = b->getNumSamples() - 4; i < b->getNumSamples(); ++i)
                        ASSERT_EQ (b->getSample (ch, i), 0.0f) << what;
            }
        }
    };

    // Cuts run from a single byte to one byte short. 22 bytes is the length of a zip
    // end-of-central-directory record without comment, so size - 22 and size - 23 cut at and just
    // into it.
    for (size_t cut : { (size_t) 1, (size_t) 22, (size_t) 100, (size_t) 8192, size / 3, size / 2, size - 100, size - 23, size - 22, size - 1 })
        loadsCleanly (juce::MemoryBlock (original.getData(), cut), "truncated at " + juce::String ((int) cut));

    juce::Random random (1234);

    for (int round = 0; round < 300; ++round)
    {
        auto bytes = original;
        // Each round flips between 1 and 16 single bits.
        const auto flips = 1 + random.nextInt (16);

        for (int f = 0; f < flips; ++f)
        {
            // Half the damage lands in the archive's directory, which steers everything else.
            const auto directoryPart = (int) juce::jmin ((size_t) 40000, size);
            // Half the flips land in the last 40000 bytes, or anywhere in the file if it is
            // smaller than that.
            const auto pos = random.nextBool() ? size - 1 - (size_t) random.nextInt (directoryPart)
                                               : (size_t) random.nextInt ((int) size);
            bytes[pos] = (char) (bytes[pos] ^ (1 << random.nextInt (8)));
        }

        loadsCleanly (bytes, "flip round " + juce::String (round));
    }
}

//==============================================================================
TEST (SampleManagerDefaultLibrary, SynthesisedLibraryLoadsEveryRecording)
{
    const juce::File file (VELMORA_TEST_SYNTH_LIBRARY);
    ASSERT_TRUE (file.existsAsFile()) << "made by the make_library fixture";

    SampleManager store (file);
    ASSERT_EQ (store.getState(), SampleManager::Idle);
    store.load (0);

    ASSERT_EQ (store.getState(), SampleManager::Loaded) << store.getErrorMessage();
    EXPECT_EQ (countStored (store), 714);
    EXPECT_FLOAT_EQ (store.getProgress(), 1.0f);

    for (int slot = 0; slot < SampleLibraryLayout::numRecordings; ++slot)
    {
        auto* b = sampleAt (store, slot);
        ASSERT_NE (b, nullptr);

        const auto r = SampleLibraryLayout::recordingAt (slot);
        // Microphone 2 recordings are stereo and all others are mono.
        EXPECT_EQ (b->getNumChannels(), r.microphone == 2 ? 2 : 1) << SampleLibraryLayout::entryName (slot);

        for (int ch = 0; ch < b->getNumChannels(); ++ch)
            for (int i = b->getNumSamples() - 4; i < b->getNumSamples(); ++i)
                ASSERT_EQ (b->getSample (ch, i), 0.0f);
    }
}

namespace
{
    /** The process's address space in bytes (VmSize). */
    juce::int64 addressSpaceBytes()
    {
        // VmSize is read in kB and multiplied by 1024. If the line is not found, the function
        // returns -1.
        juce::StringArray lines;
        lines.addLines (juce::File ("/proc/self/status").loadFileAsString());

        for (const auto& line : lines)
            if (line.startsWith ("VmSize:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;

        return -1;
    }
}

// The decoded audio is kept for the life of the process, and nothing more:
// address space reserved and left unused still counts against a system that
// does not overcommit, and shows as the host's size.
TEST (SampleManagerDefaultLibrary, KeepsNoMoreAddressSpaceThanTheDecodedAudio)
{
    const juce::File file (VELMORA_TEST_SYNTH_LIBRARY);
    ASSERT_TRUE (file.existsAsFile()) << "made by the make_library fixture";

    const auto before = addressSpaceBytes();
    ASSERT_GT (before, 0);

    SampleManager store (file);
    store.load (0);
    ASSERT_EQ (store.getState(), SampleManager::Loaded) << store.getErrorMessage();

    const auto growth = addressSpaceBytes() - before;
    juce::int64 decoded = 0;

    for (int slot = 0; slot < SampleLibraryLayout::numRecordings; ++slot)
        if (auto* b = sampleAt (store, slot))
            decoded += (juce::int64) b->getNumChannels() * b->getNumSamples() * (juce::int64) sizeof (float);

    // More than 10 MiB of decoded audio keeps the 16 MiB allowance below small next to what is
    // measured.
    ASSERT_GT (decoded, (juce::int64) 10 << 20);
    std::cout << "address space: grew by " << juce::String ((double) growth / 1048576.0, 1) << " MB for "
              << juce::String ((double) decoded / 1048576.0, 1) << " MB of decoded audio" << std::endl;
    // Growth may exceed the decoded audio by at most 16 MiB.
    EXPECT_LE (growth, decoded + ((juce::int64) 16 << 20))
        << "grew by " << growth / 1048576 << " MB for " << decoded / 1048576 << " MB of audio";
}

TEST (SampleManagerDefaultLibrary, DefaultConstructorReadsTheBuildsDataFile)
{
    // The default constructor opens this file, and Idle afterwards shows it opened without
    // failing.
    EXPECT_EQ (SampleManager::getDataFile(), juce::File (VELMORA_TEST_DATA_FILE));

    SampleManager store;
    EXPECT_EQ (store.getState(), SampleManager::Idle) << store.getErrorMessage();
}
