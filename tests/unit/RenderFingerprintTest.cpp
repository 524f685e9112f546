#include <gtest/gtest.h>

#include "KV4AudioProcessor.h"
#include "ProcessorScenario.h"
#include "SampleManager.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// A fixed render through the real processor: the worst case (eight clappers
// with echo, every type, compression, presence and tilt), then the default
// pattern on a running transport, in blocks of several lengths with silent
// stretches between claps. Two fresh processors must render it identically.
// For checking that an optimisation leaves the output as it was:
//   VELMORA_RENDER_DUMP=before.raw    writes the raw float output
//   VELMORA_RENDER_REFERENCE=before.raw compares bit for bit against it
namespace
{
    using namespace scenario;

    constexpr int lengths[] = { 512, 1, 7, 64, 333, 512, 500, 2, 128, 511 };

    void render (SampleManager& store, bool worst, std::vector<float>& out)
    {
        KV4AudioProcessor processor (store);
        SteadyTransport transport;
        processor.setPlayHead (&transport);

        if (worst)
        {
            setWorstCase (processor);
            setParameter (processor, "slop", 0.6f);
            setParameter (processor, "spread", 0.9f);
        }

        transport.playing = ! worst;

        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);

        static constexpr int notes[] = { 60, 62, 64, 65 };
        const int blocks = worst ? 1400 : 1000;

        for (int b = 0; b < blocks; ++b)
        {
            const int n = lengths[b % std::size (lengths)];
            midi.clear();

            // Claps in bursts with gaps long enough for every voice to fall silent.
            const int phase = b % 400;

            if (worst && phase < 160 && b % 5 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, notes[(b / 5) % 4], (juce::uint8) (40 + (b * 37) % 88)), (b * 13) % n);

            // Tone changes while sounding and while silent.
            if (b == 300)
                setParameter (processor, worst ? "tilt" : "pitch", worst ? -0.7f : 3.0f);

            if (b == 700)
                setParameter (processor, "tilt", 0.8f);

            if (b == 1000)
                setParameter (processor, "tilt", 0.0f);

            if (b == 500 && ! worst)
                setParameter (processor, "comp", 0.5f);

            buffer.setSize (2, n, false, false, true);
            buffer.clear();
            processor.processBlock (buffer, midi);

            for (int i = 0; i < n; ++i)
            {
                out.push_back (buffer.getSample (0, i));
                out.push_back (buffer.getSample (1, i));
            }

            transport.samples += n;
        }

        processor.releaseResources();
    }

    std::vector<float> renderAll (SampleManager& store)
    {
        std::vector<float> out;
        render (store, true, out);
        render (store, false, out);
        return out;
    }
}

TEST (RenderFingerprint, FixedScenarioRendersTheSameEveryTime)
{
    SampleManager store (juce::File (VELMORA_TEST_SYNTH_LIBRARY));
    store.load (0);
    ASSERT_EQ (store.getState(), SampleManager::Loaded);

    const auto first = renderAll (store);
    const auto second = renderAll (store);

    ASSERT_EQ (first.size(), second.size());
    EXPECT_EQ (0, std::memcmp (first.data(), second.data(), first.size() * sizeof (float)));

    double energy = 0.0;
    std::uint64_t hash = 1469598103934665603ull;

    for (auto v : first)
    {
        ASSERT_TRUE (std::isfinite (v));
        energy += (double) v * v;

        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        hash = (hash ^ bits) * 1099511628211ull;
    }

    EXPECT_GT (energy, 1.0);
    std::printf ("render fingerprint: %zu values, hash %016llx\n", first.size(), (unsigned long long) hash);

    if (const char* path = std::getenv ("VELMORA_RENDER_DUMP"))
    {
        ASSERT_TRUE (juce::File (juce::String (path)).replaceWithData (first.data(), first.size() * sizeof (float)));
    }

    if (const char* path = std::getenv ("VELMORA_RENDER_REFERENCE"))
    {
        juce::MemoryBlock reference;
        ASSERT_TRUE (juce::File (juce::String (path)).loadFileAsData (reference));
        ASSERT_EQ (reference.getSize(), first.size() * sizeof (float));

        const auto* expected = static_cast<const float*> (reference.getData());
        size_t differing = 0, firstDifference = 0;
        double largest = 0.0;

        for (size_t i = 0; i < first.size(); ++i)
        {
            if (std::memcmp (&expected[i], &first[i], sizeof (float)) != 0)
            {
                if (differing++ == 0)
                    firstDifference = i;

                largest = std::max (largest, std::abs ((double) expected[i] - first[i]));
            }
        }

        EXPECT_EQ (differing, 0u) << "first at " << firstDifference << ", largest difference " << largest;
    }
}
