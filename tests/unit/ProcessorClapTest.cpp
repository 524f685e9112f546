/*
 * Drives KV4AudioProcessor through its settings hub and checks four things. Claps sent as MIDI
 * note-ons must reach the hub's listeners on the message thread. Notifications still pending when
 * the processor is destroyed must never arrive. A running sequencer must play the clap type
 * selected at each step. Blocks of every length must not allocate. PlayingHead is the fake
 * transport, which each test advances by the block length after every processBlock, and
 * DisplayListener records every notification it receives.
 */
#include <gtest/gtest.h>

#include "EngineFixtures.h"
#include "KV4AudioProcessor.h"
#include "KV4AudioProcessorProbe.h"
#include "RealtimeGuard.h"
#include "Waiting.h"

#include <thread>
#include <vector>

using namespace engine_test;

namespace
{
    // Reports a playing 4/4 transport at bpm and ppq; the bar start is ppq rounded down to a
    // multiple of 4, so ppq 5.5 gives a bar start of 4.0.
    struct PlayingHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (bpm);
            info.setTimeSignature (TimeSignature { 4, 4 });
            info.setIsPlaying (true);
            info.setPpqPosition (ppq);
            info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
            return info;
        }

        // At 120 bpm and 96000 Hz, 480 samples add 480 * 120 / 5760000 = 0.01 beats, so 100 blocks
        // make one beat.
        void advance (int numSamples, double rate) { ppq += numSamples * bpm / (60.0 * rate); }

        double bpm = 120.0;
        double ppq = 0.0;
    };

    // Records clap and note notifications in arrival order for the tests to compare afterwards.
    struct DisplayListener : ClapperStateListener, NoteOnListener
    {
        void clapperTriggered (int clapperIndex, int velocity) override
        {
            clappers.push_back ({ clapperIndex, velocity });
            // The flag is ANDed, so a single call off the message thread keeps it false from then
            // on.
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        }

        void noteOn (int sound) override
        {
            sounds.push_back (sound);
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        }

        std::vector<std::pair<int, int>> clappers;
        std::vector<int> sounds;
        bool onMessageThread = true;
    };
}

// Five clappers and two claps: each clap notifies every clapper once, giving 10 clapper calls and
// 2 sounds.
TEST (ProcessorClaps, NotificationsReachTheHubsListenersOnTheMessageThread)
{
    KV4AudioProcessor p;
    auto& hub = p.getSettings();
    hub.setClappers (5);
    p.prepareToPlay (48000.0, 512);

    DisplayListener listener;
    hub.addClapperStateListener (&listener);
    hub.addNoteOnListener (&listener);

    // Two claps from another thread, as a host's audio thread plays them.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90), 100);
        midi.addEvent (juce::MidiMessage::noteOn (1, 65, (juce::uint8) 30), 300);
        p.processBlock (buffer, midi);
    });
    // Joining first ensures that everything the block posted is queued before the message loop is
    // pumped.
    audio.join();

    // Until everything the block posted is delivered; the latest clapper is < 200 ms late.
    auto& queue = KV4AudioProcessorProbe (p).getNotificationQueue();
    // The block only queues the notifications; the listeners hear them once the message loop
    // drains that queue.
    EXPECT_TRUE (pumpUntil ([&] { return queue.getNumWaiting() == 0; })) << queue.getNumWaiting() << " never delivered";

    hub.removeClapperStateListener (&listener);
    hub.removeNoteOnListener (&listener);

    EXPECT_TRUE (listener.onMessageThread);
    EXPECT_EQ (listener.sounds, (std::vector<int> { 2, 3 })) << "one per clap, in order";
    ASSERT_EQ (listener.clappers.size(), 10u) << "one per clapper";

    // Tallies the calls per clapper index, which must come to exactly two each, one for each clap.
    std::vector<int> perClapper (5, 0);

    for (const auto& [index, velocity] : listener.clappers)
    {
        ASSERT_GE (index, 0);
        ASSERT_LT (index, 5);
        ++perClapper[(size_t) index];
        EXPECT_GE (velocity, 1);
        EXPECT_LE (velocity, 127);
    }

    EXPECT_EQ (perClapper, (std::vector<int> (5, 2)));
    p.releaseResources();
}

// The listener outlives the processor, so any delivery made after destruction would show up in its
// vectors.
TEST (ProcessorClaps, PendingNotificationsDieWithTheProcessor)
{
    DisplayListener listener;

    {
        KV4AudioProcessor p;
        auto& hub = p.getSettings();
        // Slop of 1.0 with eight clappers makes the clappers late; the note is placed 500 samples
        // into the block, about 10 ms at 48 kHz.
        hub.setClappers (8);
        hub.slop = 1.0f;
        hub.addClapperStateListener (&listener);
        hub.addNoteOnListener (&listener);
        p.prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 500);   // 10 ms later
        p.processBlock (buffer, midi);
        p.releaseResources();

        // The listener stays registered: a late delivery would come through the freed hub.
    }

    // The processor and its hub are gone with notifications still pending; the message loop runs on.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    // 300 ms of dispatching exceeds the latest clapper's 200 ms, so any post that survived the
    // processor would have arrived by now.
    EXPECT_TRUE (listener.clappers.empty());
    EXPECT_TRUE (listener.sounds.empty());
}

TEST (ProcessorClaps, SequencerStepsPlayTheSelectedClapType)
{
    DecodedStore decoded;
    ASSERT_TRUE (decoded.ok()) << decoded.store->getErrorMessage();

    // A 480-sample block is 1/100 of a beat, so block boundaries land exactly on beats.
    const double rate = 96000.0;   // one beat at 120 bpm is 48000 samples
    KV4AudioProcessor p;
    auto& hub = p.getSettings();
    hub.setClappers (1);
    hub.compression = 0.0f;
    hub.soundType = 2;
    p.prepareToPlay (rate, 480);

    PlayingHead head;
    p.setPlayHead (&head);

    // Beat 2 (step 4) plays Soft; the type then changes to Snap before beat 4 (step 12).
    const int length = 4 * 48000;
    juce::AudioBuffer<float> out (2, length);
    juce::MidiBuffer midi;

    for (int start = 0; start < length; start += 480)
    {
        // Sample 96000 is the start of beat 3, which falls between step 4 (beat 2) and step 12
        // (beat 4).
        if (start == 2 * 48000)
            hub.soundType = 3;

        // The view aliases out's channels at offset start, so successive blocks fill one
        // continuous four-beat recording.
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, 480);
        p.processBlock (block, midi);
        head.advance (480, rate);
    }

    p.setPlayHead (nullptr);

    // The sequencer truncates a step's distance to whole samples: a step may
    // sound one sample before its exact place (here the blocks end on the beats).
    const int beat2 = probe::firstSound (out);
    // Starting the search 20000 samples past beat 2 skips the beat-2 clap.
    const int beat4 = probe::firstSound (out, 48000 + 20000);
    EXPECT_NEAR (beat2, 48000, 1) << "step 4 sounds on beat 2";
    EXPECT_NEAR (beat4, 3 * 48000, 1) << "step 12 on beat 4";

    // Level 2 of a step is velocity 80: layer 4 for Soft, layer 5 for Snap.
    const auto soft = probe::heardFrom (out, beat2);
    EXPECT_NE (find (soft, { 2, 4, 1, 1 }), nullptr) << "Soft, condenser close microphone";
    EXPECT_NE (find (soft, { 2, 4, 2, 1 }), nullptr) << "Soft, ambience";

    const auto snap = probe::heardFrom (out, beat4);
    EXPECT_NE (find (snap, { 3, 5, 1, 2 }), nullptr) << "Snap, the next take";
    EXPECT_NE (find (snap, { 3, 5, 2, 2 }), nullptr);

    p.releaseResources();
}

TEST (ProcessorClaps, BlocksAllocateNothingWhileEverythingSounds)
{
    DecodedStore decoded;
    ASSERT_TRUE (decoded.ok()) << decoded.store->getErrorMessage();

    KV4AudioProcessor p;
    auto& hub = p.getSettings();
    hub.setClappers (8);
    hub.setEchoLevel (1.0f);
    hub.setDecay (0.4f);
    hub.slop = 1.0f;
    hub.midGain = 0.7f;
    hub.tilt = 0.5f;

    const int prepared = 512;
    p.prepareToPlay (48000.0, prepared);

    PlayingHead head;
    // At 240 bpm and 48 kHz a beat is 12000 samples, so sixteenth steps fall every 3000 samples,
    // inside this run.
    head.bpm = 240.0;   // a step every 3000 samples
    p.setPlayHead (&head);

    juce::AudioBuffer<float> buffer (2, prepared);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    long allocations = 0;
    float loudest = 0.0f;

    // Each block length from 1 to the prepared 512 is processed once.
    for (int n = 1; n <= prepared; ++n)
    {
        midi.clear();

        // Claps of every type, in every few blocks, at positions inside the block.
        if (n % 5 == 0)
            for (int k = 0; k < 4; ++k)
                midi.addEvent (juce::MidiMessage::noteOn (1, 48 + (int) (k == 3 ? 5 : 2 * k), (juce::uint8) (40 + 25 * k)), (k * n) / 4);

        // Placed on sample n - 1, the last one, so the event is in range even for one-sample
        // blocks.
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 64 * n), n - 1);

        {
            // A view of the first n samples that reuses buffer's memory, so no buffer is created
            // per block.
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, 0, n);
            // The guard spans only processBlock, so the MIDI building above is not counted.
            RealtimeGuard guard;
            p.processBlock (block, midi);
            allocations += guard.allocations();
        }

        loudest = std::max (loudest, buffer.getMagnitude (0, n));
        head.advance (n, 48000.0);
    }

    p.setPlayHead (nullptr);
    EXPECT_EQ (allocations, 0) << "block lengths 1 to " << prepared;
    EXPECT_GT (loudest, 0.01f) << "the claps sounded";
    p.releaseResources();
}
