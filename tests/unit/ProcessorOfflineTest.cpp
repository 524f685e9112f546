#include <gtest/gtest.h>

#include "KV4AudioProcessor.h"
#include "RealtimeGuard.h"
#include "SampleLibraryLayout.h"
#include "SampleManager.h"
#include "ScratchFolder.h"
#include "TestArchives.h"

#include <vector>

// Offline, the first block waits for the library to be decoded; a library
// that cannot be loaded must not hold the render up.
namespace
{
    double now() { return juce::Time::getMillisecondCounterHiRes(); }

    juce::File testFolder()
    {
        static const ScratchFolder folder ("velmora-offline-test");
        return folder.dir;
    }

    /** Every recording a short click, but those skipped. */
    juce::File writeLibrary (const juce::String& name, int skippedSlot)
    {
        test_archives::Entries entries;

        for (int slot = 0; slot < SampleLibraryLayout::numRecordings; ++slot)
            if (slot != skippedSlot)
                entries.emplace_back (SampleLibraryLayout::entryName (slot),
                                      test_archives::makeWav (1, 64, [] (int, int i) { return i < 8 ? 0.5f : 0.0f; }));

        const auto bytes = test_archives::dataFileBytes (entries);
        const auto file = testFolder().getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }

    juce::File writeBytes (const juce::String& name, const char* text)
    {
        const auto file = testFolder().getChildFile (name);
        file.replaceWithText (text);
        return file;
    }
}

TEST (ProcessorOffline, TheFirstBlockWaitsForTheLoadToEndButNotForOneThatCannotHappen)
{
    const juce::String corruptText ("Data file is corrupt, please reinstall plugin");
    const int firstDecoded = SampleLibraryLayout::firstSlotOfType (0);

    struct Case
    {
        const char* what;
        juce::File file;
        SampleManager::State state;
        float progress;
        bool sounds;
    };

    const std::vector<Case> cases {
        { "complete library", writeLibrary ("complete.bin", -1), SampleManager::Loaded, 1.0f, true },
        // Failed at its first recording, decoding goes on: the block waits for its end.
        { "first recording missing", writeLibrary ("one-missing.bin", firstDecoded), SampleManager::Failed, 713.0f / 714.0f, true },
        { "not an archive", writeBytes ("corrupt.bin", "not a library"), SampleManager::Failed, 0.0f, false },
        { "no file", testFolder().getChildFile ("absent").getChildFile ("VLMData.bin"), SampleManager::Failed, 0.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SampleManager store (c.file);
        KV4AudioProcessor processor (store);
        processor.setNonRealtime (true);
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        float loudest = 0.0f;
        double firstBlockMs = 0.0;

        for (int block = 0; block < 20; ++block)
        {
            midi.clear();

            if (block == 0)
                for (int note : { 60, 62, 64, 65 })
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 10 * note - 590);

            buffer.clear();
            const auto start = now();
            processor.processBlock (buffer, midi);

            if (block == 0)
            {
                firstBlockMs = now() - start;
                EXPECT_EQ (store.getState(), c.state) << "the first block did not wait for the load to end";
                EXPECT_EQ (store.getProgress(), c.progress);
            }

            loudest = juce::jmax (loudest, buffer.getMagnitude (0, 512));
        }

        EXPECT_EQ (loudest > 0.0f, c.sounds);

        // Far below the wait's bound of 30 s: the load's end or failure ended it.
        EXPECT_LT (firstBlockMs, 5000.0);

        if (juce::String (c.what) == "not an archive")
        {
            EXPECT_EQ (store.getErrorMessage(), corruptText);
        }

        processor.releaseResources();
    }
}

TEST (ProcessorOffline, ARealtimeBlockNeverWaitsForTheLoad)
{
    SampleManager store (writeLibrary ("complete-realtime.bin", -1));
    KV4AudioProcessor processor (store);
    processor.setRateAndBufferSizeDetails (48000.0, 512);

    // The loader's wait starts with the preparation.
    const auto start = now();
    processor.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

    long waits = 0;

    {
        RealtimeGuard guard;
        processor.processBlock (buffer, midi);
        waits = guard.waits();
    }

    EXPECT_EQ (waits, 0);

    // The loader waits 100 ms before it decodes anything. The state is read
    // before the clock: a loaded machine may stall this thread in between.
    const auto stateDuringTheWait = store.getState();

    if (now() - start < 80.0)
    {
        EXPECT_EQ (stateDuringTheWait, SampleManager::Idle);
    }

    processor.releaseResources();
}
