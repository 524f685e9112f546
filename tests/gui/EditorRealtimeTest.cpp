#include "GuiTestFixture.h"
#include "ProcessorScenario.h"
#include "RealtimeGuard.h"

#include <atomic>
#include <thread>

// With the editor open, the audio thread still neither allocates nor waits:
// the blocks, the claps they post and host automation, whose parameter
// callbacks now reach the editor's controls too. (JUCE's own parameter
// listener locks are taken, uncontended, on every automation point; only
// waits are counted for them.)
TEST_F (GuiTest, AudioThreadNeitherAllocatesNorWaitsWithTheEditorOpen)
{
    SampleManager store (juce::File (VELMORA_TEST_SYNTH_LIBRARY));
    store.load (0);
    ASSERT_EQ (store.getState(), SampleManager::Loaded);

    KV4AudioProcessor playing (store);
    scenario::SteadyTransport transport;
    transport.bpm = 180.0;
    transport.playing = true;
    playing.setPlayHead (&transport);
    playing.setRateAndBufferSizeDetails (48000.0, 512);
    playing.prepareToPlay (48000.0, 512);
    scenario::setParameter (playing, "clappers", 8.0f);

    EditorHarness open (playing);
    open.open();

    std::vector<juce::RangedAudioParameter*> automated;
    for (auto* p : playing.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            automated.push_back (ranged);

    std::atomic<bool> done { false };
    std::atomic<long> allocations { 0 }, frees { 0 }, waits { 0 };
    std::atomic<float> loudest { 0.0f };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        juce::Random random (5);

        for (int block = 0; block < 600; ++block)
        {
            midi.clear();

            if (block % 4 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + 2 * (block % 4), (juce::uint8) 100), random.nextInt (512));

            buffer.clear();
            RealtimeGuard guard;

            // Host automation arrives on the audio thread between blocks.
            if (block % 2 == 0)
                automated[(size_t) random.nextInt ((int) automated.size())]->setValueNotifyingHost (random.nextFloat());

            playing.processBlock (buffer, midi);
            allocations += guard.allocations();
            frees += guard.frees();
            waits += guard.waits();
            loudest = juce::jmax (loudest.load(), buffer.getMagnitude (0, 512));
            transport.samples += 512;

            // Roughly real time, so that the editor's timers run in between.
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        done = true;
    });

    while (! done)
        pumpMessages (5);

    audio.join();
    pumpMessages (100);

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (waits, 0);
    EXPECT_GT (loudest, 0.01f) << "the claps sounded";

    open.close();
    playing.releaseResources();
}
