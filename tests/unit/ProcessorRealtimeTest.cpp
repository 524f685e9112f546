/*
 * Runs a processor with a loaded library and a steady 180 bpm transport through every block
 * length, from 1 up to 512 and then back down. Along the way it feeds random claps, MIDI floods
 * and parameter automation. RealtimeGuard counts allocations, frees, locks and waits around each
 * processBlock and parameterChanged call, and all four totals must stay at zero while the output
 * is audibly loud.
 */
#include <gtest/gtest.h>

#include "KV4AudioProcessor.h"
#include "ProcessorScenario.h"
#include "RealtimeGuard.h"
#include "SampleManager.h"

#include <vector>

// The processor's block loop on the audio thread: no allocation, no free, no
// lock taken and no wait, through claps, the running sequencer, parameter
// automation, MIDI floods and every block length up to the prepared one.
namespace
{
    // Parameters are collected with their IDs once, before any guarded block runs.
    struct Automation
    {
        juce::RangedAudioParameter* parameter;
        juce::String id;
    };
}

TEST (ProcessorRealtime, BlockLoopNeitherAllocatesNorLocks)
{
    SampleManager store (juce::File (VELMORA_TEST_SYNTH_LIBRARY));
    // The assert that follows requires the load to have finished when load returns.
    store.load (0);
    ASSERT_EQ (store.getState(), SampleManager::Loaded);

    KV4AudioProcessor processor (store);
    scenario::SteadyTransport transport;
    transport.bpm = 180.0;
    transport.playing = true;
    processor.setPlayHead (&transport);

    constexpr int prepared = 512;
    processor.setRateAndBufferSizeDetails (48000.0, prepared);
    processor.prepareToPlay (48000.0, prepared);

    std::vector<Automation> automated;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            automated.push_back ({ ranged, ranged->getParameterID() });

    ASSERT_FALSE (automated.empty());

    // Echo and the full chain on, so that every stage has work.
    for (const auto& a : automated)
        if (a.id == "clappers" || a.id == "echo_level" || a.id == "comp" || a.id == "mid_gain" || a.id == "decay")
            a.parameter->setValueNotifyingHost (1.0f);

    juce::AudioBuffer<float> buffer (2, prepared);
    juce::MidiBuffer midi;
    midi.ensureSize (65536);

    long allocations = 0, frees = 0, locks = 0, waits = 0;
    float loudest = 0.0f;
    // The fixed seed makes the same event positions and values repeat on every run.
    juce::Random random (11);

    for (int pass = 0; pass < 2; ++pass)
    {
        for (int length = 1; length <= prepared; ++length)
        {
            // Pass 0 runs n = 1 to 512 and pass 1 runs 512 down to 1; for example, length 1 gives
            // n = 512 in pass 1.
            const int n = pass == 0 ? length : prepared + 1 - length;
            midi.clear();

            // Every third length adds a note-on (60, 62, 64 or 66) at a random sample in [0, n);
            // its velocity 1 + length % 127 stays within 1 to 127.
            if (length % 3 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + 2 * (length % 4), (juce::uint8) (1 + length % 127)), random.nextInt (n));

            // A flood: hundreds of notes, pitch bends, controllers and aftertouch in one block.
            if (length % 64 == 5)
            {
                // Lengths 5, 69 and so on up to 453 give eight floods per pass, each with 600
                // events cycling through four kinds.
                for (int e = 0; e < 600; ++e)
                {
                    const int at = random.nextInt (n);
                    switch (e % 4)
                    {
                        // This case runs only when e % 4 == 0, so e % 16 is 0, 4, 8 or 12 and the
                        // note-ons go to channels 1, 5, 9 and 13.
                        case 0:  midi.addEvent (juce::MidiMessage::noteOn (1 + e % 16, random.nextInt (128), (juce::uint8) random.nextInt (128)), at); break;
                        case 1:  midi.addEvent (juce::MidiMessage::pitchWheel (1, random.nextInt (16384)), at); break;
                        case 2:  midi.addEvent (juce::MidiMessage::controllerEvent (1, random.nextInt (128), random.nextInt (128)), at); break;
                        default: midi.addEvent (juce::MidiMessage::noteOff (1, random.nextInt (128)), at); break;
                    }
                }
            }

            // Host automation: the value is stored, then the processor is told on the audio thread.
            const auto& a = automated[(size_t) (length % (int) automated.size())];
            // On every fifth length, the parameter chosen by length modulo the parameter count is
            // set to a random normalised value.
            const bool automate = length % 5 == 0;
            if (automate)
                a.parameter->setValue (random.nextFloat());
            // The value is mapped from 0 to 1 into the parameter's own range before the guard
            // opens.
            const float value = a.parameter->convertFrom0to1 (a.parameter->getValue());

            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, 0, n);
            block.clear();

            {
                RealtimeGuard guard;

                // Called inside the guard, so the processor's handling of the change counts toward
                // the totals.
                if (automate)
                    processor.parameterChanged (a.id, value);

                processor.processBlock (block, midi);
                allocations += guard.allocations();
                frees += guard.frees();
                locks += guard.locks();
                waits += guard.waits();
            }

            loudest = std::max (loudest, block.getMagnitude (0, n));
            // The transport advances by the block length, so the sequencer sees time run on
            // without gaps.
            transport.samples += n;
        }
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_EQ (locks, 0);
    EXPECT_EQ (waits, 0);
    EXPECT_GT (loudest, 0.01f) << "the claps sounded";

    processor.releaseResources();
}
