#include <gtest/gtest.h>

#include "EngineFixtures.h"
#include "KV4AudioProcessor.h"
#include "KV4AudioProcessorProbe.h"
#include "RealtimeGuard.h"

#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

using namespace engine_test;

namespace
{
    struct Event
    {
        juce::int64 position = 0;   // from the start of rendering
        int block = 0;
        int offset = 0;             // inside its block
        std::vector<juce::uint8> bytes;

        bool isNoteOn() const  { return bytes.size() == 3 && (bytes[0] & 0xf0) == 0x90; }
        bool isNoteOff() const { return bytes.size() == 3 && (bytes[0] & 0xf0) == 0x80; }
        int channel() const    { return (bytes[0] & 0x0f) + 1; }
    };

    /** Drives a processor block by block like a host and keeps its MIDI output. */
    struct Driver
    {
        Driver (KV4AudioProcessor& p, int size) : processor (p), blockSize (size), buffer (2, size)
        {
            midi.ensureSize (2048);   // hosts hand over a buffer with room
        }

        /** One block of the given size, bypassed or not; keeps its MIDI. */
        void runOne (int numSamples, bool bypassed)
        {
            juce::AudioBuffer<float> audio (2, numSamples);
            midi.clear();

            if (bypassed)
                processor.processBlockBypassed (audio, midi);
            else
                processor.processBlock (audio, midi);

            for (const auto e : midi)
                events.push_back ({ position + e.samplePosition, blocks, e.samplePosition,
                                    std::vector<juce::uint8> (e.data, e.data + e.numBytes) });

            position += numSamples;
            ++blocks;
        }

        juce::AudioBuffer<float> run (int numBlocks)
        {
            juce::AudioBuffer<float> out (2, numBlocks * blockSize);

            for (int b = 0; b < numBlocks; ++b)
            {
                midi.clear();
                buffer.clear();
                processor.processBlock (buffer, midi);

                for (const auto e : midi)
                    events.push_back ({ position + e.samplePosition, blocks, e.samplePosition,
                                        std::vector<juce::uint8> (e.data, e.data + e.numBytes) });

                for (int ch = 0; ch < 2; ++ch)
                    out.copyFrom (ch, b * blockSize, buffer, ch, 0, blockSize);

                position += blockSize;
                ++blocks;
            }

            return out;
        }

        KV4AudioProcessor& processor;
        int blockSize;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        std::vector<Event> events;
        juce::int64 position = 0;
        int blocks = 0;
    };

    void selectSound (KV4AudioProcessor& p, int type)
    {
        auto* sound = KV4AudioProcessorProbe (p).getParameterState().getParameter ("sound");
        sound->setValueNotifyingHost (sound->convertTo0to1 ((float) type));
    }
}

TEST (Audition, PlaysTheSelectedTypeAndSendsItsNoteOnChannelOne)
{
    DecodedStore decoded;
    ASSERT_TRUE (decoded.ok()) << decoded.store->getErrorMessage();

    // The probe library at its own rate: one clapper on time shows what played.
    KV4AudioProcessor p;
    auto& hub = p.getSettings();
    hub.setClappers (1);
    hub.slop = 0.0f;
    hub.compression = 0.0f;
    selectSound (p, 2);
    p.prepareToPlay (96000.0, 512);

    Driver driver (p, 512);
    driver.run (3);
    EXPECT_TRUE (driver.events.empty()) << "nothing without a trigger";

    const auto before = driver.position;
    p.triggerAudition (100);
    const auto out = driver.run (16);

    ASSERT_EQ (driver.events.size(), 2u);
    const auto& on = driver.events[0];
    const auto& off = driver.events[1];

    EXPECT_TRUE (on.isNoteOn());
    EXPECT_EQ (on.channel(), 1);
    EXPECT_EQ (on.bytes[1], 64) << "E: Soft";
    EXPECT_EQ (on.bytes[2], 100);
    EXPECT_EQ (on.position, before) << "at sample 0 of the next block";

    EXPECT_TRUE (off.isNoteOff());
    EXPECT_EQ (off.channel(), 1);
    EXPECT_EQ (off.bytes[1], 64);
    EXPECT_EQ (off.bytes[2], 0);
    EXPECT_EQ (off.position - on.position, 6000) << "an eighth of a beat at 120 bpm and 96 kHz";

    // The clap starts at the block's first sample and is of type Soft.
    EXPECT_EQ (probe::firstSound (out), 0);
    const auto heard = probe::heardFrom (out, 0);
    ASSERT_FALSE (heard.empty());

    for (const auto& h : heard)
        EXPECT_EQ (h.recording.type, 2) << probe::entryName (h.recording);

    p.releaseResources();
}

TEST (Audition, NoteOffLandsAnEighthOfABeatLater)
{
    struct Case { double rate; int blockSize; int offBlock; int offOffset; };

    const Case cases[] = {
        { 44100.0, 512, 5, 196 },    // 2756 = 5 x 512 + 196
        { 44100.0, 4096, 0, 2756 },  // inside the note-on's own block
        { 48000.0, 512, 5, 440 },    // 3000
        { 16384.0, 512, 2, 0 },      // exactly 1024: sample 0 of the third block
        { 16384.0, 1024, 1, 0 },
        { 44100.0, 1, 2756, 0 },
    };

    for (const auto& c : cases)
    {
        const auto where = std::to_string (c.rate) + " Hz, blocks of " + std::to_string (c.blockSize);
        KV4AudioProcessor p;
        p.prepareToPlay (c.rate, c.blockSize);

        Driver driver (p, c.blockSize);
        p.triggerAudition (90);
        driver.run (c.offBlock + 4);

        ASSERT_EQ (driver.events.size(), 2u) << where;
        EXPECT_TRUE (driver.events[0].isNoteOn()) << where;
        EXPECT_EQ (driver.events[0].block, 0) << where;
        EXPECT_EQ (driver.events[0].offset, 0) << where;
        EXPECT_TRUE (driver.events[1].isNoteOff()) << where;
        EXPECT_EQ (driver.events[1].block, c.offBlock) << where;
        EXPECT_EQ (driver.events[1].offset, c.offOffset) << where;
        EXPECT_EQ (driver.events[1].bytes[1], 60) << where << ": Basic, the default type";

        p.releaseResources();
    }
}

TEST (Audition, ATriggerWhileTheNoteSoundsIsDroppedAndTheLastPendingOneWins)
{
    KV4AudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    Driver driver (p, 512);

    // Two triggers before a block: one audition, with the second's note and velocity.
    selectSound (p, 0);
    p.triggerAudition (30);
    selectSound (p, 3);
    p.triggerAudition (90);
    driver.run (1);

    // While the note-off is due, triggers produce nothing.
    p.triggerAudition (127);
    driver.run (2);
    p.triggerAudition (127);
    driver.run (5);

    ASSERT_EQ (driver.events.size(), 2u);
    EXPECT_TRUE (driver.events[0].isNoteOn());
    EXPECT_EQ (driver.events[0].bytes[1], 65) << "F: Snap";
    EXPECT_EQ (driver.events[0].bytes[2], 90);
    EXPECT_TRUE (driver.events[1].isNoteOff());
    EXPECT_EQ (driver.events[1].bytes[1], 65);
    EXPECT_EQ (driver.events[1].position, 2756);

    // Once the note-off has gone out, a trigger starts a new audition.
    selectSound (p, 1);
    p.triggerAudition (70);
    driver.run (7);

    ASSERT_EQ (driver.events.size(), 4u);
    EXPECT_TRUE (driver.events[2].isNoteOn());
    EXPECT_EQ (driver.events[2].bytes[1], 62) << "D: Bright";
    EXPECT_EQ (driver.events[2].bytes[2], 70);
    EXPECT_EQ (driver.events[2].position, 8 * 512);
    EXPECT_TRUE (driver.events[3].isNoteOff());
    EXPECT_EQ (driver.events[3].position - driver.events[2].position, 2756);

    p.releaseResources();
}

TEST (Audition, VelocityIsAMidiVelocity)
{
    DecodedStore decoded;
    ASSERT_TRUE (decoded.ok()) << decoded.store->getErrorMessage();

    struct Case { int requested; int sent; };

    // A note-on with velocity 0 would read as a note-off: the softest is 1,
    // the velocity the voice plays anyway.
    for (const auto c : { Case { 0, 1 }, Case { 1, 1 }, Case { 127, 127 }, Case { 300, 127 }, Case { -5, 1 } })
    {
        KV4AudioProcessor p;
        p.getSettings().slop = 0.0f;
        p.prepareToPlay (96000.0, 512);
        Driver driver (p, 512);

        p.triggerAudition (c.requested);
        const auto out = driver.run (2);

        ASSERT_FALSE (driver.events.empty()) << c.requested;
        EXPECT_EQ (driver.events[0].bytes[0], 0x90) << c.requested;
        EXPECT_EQ (driver.events[0].bytes[2], c.sent) << c.requested;

        // The softest request still sounds.
        EXPECT_EQ (probe::firstSound (out), 0) << c.requested;
        p.releaseResources();
    }
}

TEST (Audition, TempoThatIsNotAPositiveNumberCountsAs120)
{
    using Probe = KV4AudioProcessorProbe;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    EXPECT_EQ (Probe::auditionLength (44100.0f, 120.0f), 2756);
    EXPECT_EQ (Probe::auditionLength (48000.0f, 120.0f), 3000);
    EXPECT_EQ (Probe::auditionLength (44100.0f, 60.0f), 5512);

    for (float bpm : { 0.0f, -90.0f, nan, inf, -inf })
        EXPECT_EQ (Probe::auditionLength (44100.0f, bpm), 2756) << bpm;

    // A tempo near zero gives a long note, not an overflow.
    const int longest = Probe::auditionLength (192000.0f, 1.0e-9f);
    EXPECT_GT (longest, 1000000000);
    EXPECT_GE (Probe::auditionLength (44100.0f, 1.0e30f), 0);
}

TEST (Audition, TheAudioThreadNeitherWaitsNorAllocates)
{
    DecodedStore decoded;
    ASSERT_TRUE (decoded.ok()) << decoded.store->getErrorMessage();

    KV4AudioProcessor p;
    KV4AudioProcessorProbe probe (p);
    p.prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (2048);
    long allocations = 0, waits = 0;
    int notes = 0;

    auto block = [&]
    {
        midi.clear();
        RealtimeGuard guard;
        p.processBlock (buffer, midi);
        allocations += guard.allocations();
        waits += guard.waits();
        notes += midi.getNumEvents();
    };

    for (int round = 0; round < 4; ++round)
    {
        p.triggerAudition (64 + round);

        for (int i = 0; i < 16; ++i)
            block();
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (notes, 8) << "four note-ons, four note-offs";

    // While another thread holds the request's lock, a block does not wait
    // for it: the pending request is taken in the first block after it is let go.
    p.triggerAudition (99);

    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;

    std::thread holder ([&]
    {
        const juce::ScopedLock lock (probe.getAuditionLock());
        std::unique_lock<std::mutex> l (m);
        held = true;
        cv.notify_all();
        cv.wait (l, [&] { return release; });
    });

    {
        std::unique_lock<std::mutex> l (m);
        cv.wait (l, [&] { return held; });
    }

    notes = 0;
    waits = 0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    block();
    block();

    // Counted where the build counts them: a loaded machine may take its time
    // over two blocks that never waited.
    if (RealtimeGuard::countsLocks())
        EXPECT_EQ (waits, 0) << "the blocks did not wait";
    else
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0) << "the blocks did not wait";
    EXPECT_EQ (notes, 0) << "not taken while the lock is held";

    {
        std::unique_lock<std::mutex> l (m);
        release = true;
    }

    cv.notify_all();
    holder.join();

    block();
    ASSERT_EQ (midi.getNumEvents(), 1);
    EXPECT_EQ ((*midi.begin()).getMessage().getVelocity(), 99);
    EXPECT_EQ (allocations, 0);

    p.releaseResources();
}

TEST (Audition, ANoteOffDueWhenProcessingPausesGoesOutWithTheNextBlock)
{
    // Deactivated, or bypassed, while the note sounds: the host must not be
    // left holding the note until blocks that may never come have counted it off.
    enum Pause { deactivated, bypassed };

    for (const auto pause : { deactivated, bypassed })
    {
        const auto where = pause == deactivated ? "deactivated" : "bypassed";
        KV4AudioProcessor p;
        p.prepareToPlay (44100.0, 512);
        Driver driver (p, 512);

        p.triggerAudition (80);
        driver.run (1);
        ASSERT_EQ (driver.events.size(), 1u) << where;

        if (pause == deactivated)
        {
            p.releaseResources();
            p.prepareToPlay (44100.0, 512);
            driver.run (1);
        }
        else
        {
            driver.runOne (512, true);
        }

        ASSERT_EQ (driver.events.size(), 2u) << where;
        EXPECT_TRUE (driver.events[1].isNoteOff()) << where;
        EXPECT_EQ (driver.events[1].bytes[1], 60) << where;
        EXPECT_EQ (driver.events[1].block, 1) << where;
        EXPECT_EQ (driver.events[1].offset, 0) << where;

        // Exactly one note-off, and the next trigger plays again.
        for (int b = 0; b < 8; ++b)
            driver.runOne (512, pause == bypassed);

        driver.run (8);
        EXPECT_EQ (driver.events.size(), 2u) << where;

        p.triggerAudition (80);
        driver.run (8);
        ASSERT_EQ (driver.events.size(), 4u) << where;
        EXPECT_TRUE (driver.events[2].isNoteOn()) << where;
        EXPECT_TRUE (driver.events[3].isNoteOff()) << where;
        p.releaseResources();
    }
}

TEST (Audition, ABlockWithoutSamplesLeavesTheRequestAndTheCountAlone)
{
    KV4AudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    Driver driver (p, 512);

    // Hosts flush parameters with empty blocks: the request waits for a real one.
    p.triggerAudition (100);
    driver.runOne (0, false);
    driver.runOne (0, true);
    EXPECT_TRUE (driver.events.empty());

    driver.run (1);
    ASSERT_EQ (driver.events.size(), 1u);
    EXPECT_TRUE (driver.events[0].isNoteOn());
    EXPECT_EQ (driver.events[0].offset, 0);

    // Nor do empty blocks count off or send the note-off.
    const auto onAt = driver.events[0].position;

    for (int i = 0; i < 3; ++i)
    {
        driver.runOne (0, false);
        driver.run (1);
    }

    driver.runOne (0, true);
    driver.run (4);
    ASSERT_EQ (driver.events.size(), 2u);
    EXPECT_TRUE (driver.events[1].isNoteOff());
    EXPECT_EQ (driver.events[1].position - onAt, 2756);
    p.releaseResources();
}
