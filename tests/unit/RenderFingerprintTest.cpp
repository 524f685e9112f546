#include <gtest/gtest.h>

#include "KV4AudioProcessor.h"
#include "ProcessorScenario.h"
#include "SampleManager.h"
#include "VectorTargets.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// A fixed render through the real processor: the worst case (eight clappers
// with echo, every type, compression, presence and tilt), then the default
// pattern on a running transport, in blocks of several lengths with silent
// stretches between claps. Two fresh processors must render it identically,
// and its hash must be the one recorded below: any change of the output, to
// the last bit, fails here.
//
// The recorded hashes hold on x86-64 for both test builds, gcc Release and
// clang with ASan/UBSan: both use SSE2 arithmetic without fused multiply-adds
// and the same libm, so they give the same bits (checked when recorded). On
// other architectures compilers fuse a * b + c by default and the bits differ;
// there the hash is only printed.
//
// Updating: when a change is meant to alter the sound, or the default
// library's synthesis changes (the library hash tells which), run
//   build/test/tests/velmora_tests --gtest_filter='RenderFingerprint.*'
// which prints both hashes; put them in expectedLibraryHash and
// expectedRenderHash below, and say in the commit why the sound changed.
//
// The hot loops have a baseline and an AVX2 copy, and an AVX2 machine only
// ever runs the latter: the test build also runs this test on an emulated
// CPU without AVX2 (ctest RenderFingerprintBaselineCopies), where
// VELMORA_EXPECT_BASELINE_COPIES=1 makes sure that the baseline copies ran.
//
// For raw comparisons, e.g. that an optimisation leaves the output as it was:
//   VELMORA_RENDER_DUMP=before.raw      writes the raw float output
//   VELMORA_RENDER_REFERENCE=before.raw compares bit for bit against it
namespace
{
    using namespace scenario;

    // The default synthesised library's data file, and the render on it.
    constexpr std::uint64_t expectedLibraryHash = 0x4f09bb28992a7bb2ull;
    constexpr std::uint64_t expectedRenderHash = 0x6944d14868d0208cull;

    constexpr std::uint64_t fnvOffset = 1469598103934665603ull;
    constexpr std::uint64_t fnvPrime = 1099511628211ull;

    std::string hex (std::uint64_t hash)
    {
        char text[24];
        std::snprintf (text, sizeof text, "%016llx", (unsigned long long) hash);
        return text;
    }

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
    if (std::getenv ("VELMORA_EXPECT_BASELINE_COPIES") != nullptr)
    {
       #if VELMORA_HAS_VECTOR_CLONES
        // What the copies' resolvers asked when the program was loaded.
        ASSERT_FALSE (__builtin_cpu_supports ("avx2")) << "this CPU runs the AVX2 copies";
       #else
        FAIL() << "this build has no copies";
       #endif
    }

    const juce::File libraryFile (VELMORA_TEST_SYNTH_LIBRARY);
    juce::MemoryBlock libraryBytes;
    ASSERT_TRUE (libraryFile.loadFileAsData (libraryBytes));
    std::uint64_t libraryHash = fnvOffset;

    for (size_t i = 0; i < libraryBytes.getSize(); ++i)
        libraryHash = (libraryHash ^ (std::uint8_t) libraryBytes[i]) * fnvPrime;

    SampleManager store (libraryFile);
    store.load (0);
    ASSERT_EQ (store.getState(), SampleManager::Loaded);

    const auto first = renderAll (store);
    const auto second = renderAll (store);

    ASSERT_EQ (first.size(), second.size());
    EXPECT_EQ (0, std::memcmp (first.data(), second.data(), first.size() * sizeof (float)));

    double energy = 0.0;
    std::uint64_t hash = fnvOffset;

    for (auto v : first)
    {
        ASSERT_TRUE (std::isfinite (v));
        energy += (double) v * v;

        std::uint32_t bits;
        std::memcpy (&bits, &v, sizeof bits);
        hash = (hash ^ bits) * fnvPrime;
    }

    EXPECT_GT (energy, 1.0);
    std::printf ("render fingerprint: library hash %s; %zu values, hash %s\n",
                 hex (libraryHash).c_str(), first.size(), hex (hash).c_str());

   #if defined (__x86_64__) || defined (_M_X64)
    EXPECT_EQ (hex (libraryHash), hex (expectedLibraryHash))
        << "the default library's synthesis changed: if meant, record the new hashes (see the top of this file)";
    EXPECT_EQ (hex (hash), hex (expectedRenderHash))
        << "the render changed: if meant, record the new hash (see the top of this file)";
   #endif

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
