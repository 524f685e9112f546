#pragma once

// Shared pieces of the clap engine's tests: the probe library decoded into a
// store (see support/ProbeLibrary.h), a hub over it, and block rendering.

#include <gtest/gtest.h>

#include "KV4Settings.h"
#include "ProbeLibrary.h"
#include "SampleManager.h"

#include <cmath>
#include <memory>

namespace engine_test
{
    /** The test build's data file is the probe library. */
    inline std::unique_ptr<SampleManager> loadProbeStore()
    {
        auto store = std::make_unique<SampleManager> (juce::File (VELMORA_TEST_DATA_FILE));
        store->load (0);
        return store;
    }

    /** The process-wide store the processors share (the probe library in
        the test build), decoded. */
    struct DecodedStore
    {
        DecodedStore()
        {
            if (store->getState() == SampleManager::Idle)
                store->load (0);
        }

        bool ok() const { return store->getState() == SampleManager::Loaded; }

        juce::SharedResourcePointer<SampleManager> store;
    };

    /** A suite whose tests share one decoded probe store. */
    class ProbeStoreTest : public ::testing::Test
    {
    public:
        static void SetUpTestSuite()
        {
            store = loadProbeStore();
        }

        static void TearDownTestSuite()
        {
            store.reset();
        }

        void SetUp() override
        {
            ASSERT_NE (store, nullptr);
            ASSERT_EQ (store->getState(), SampleManager::Loaded) << store->getErrorMessage();
            hub = std::make_unique<KV4Settings> (store.get());
            hub->updateForBlock();
        }

        /** The hub's derived values after a change of its setters. */
        void update() { hub->updateForBlock(); }

        static inline std::unique_ptr<SampleManager> store;
        std::unique_ptr<KV4Settings> hub;
    };

    /** Renders numSamples of a source in blocks of blockSize into a new stereo buffer. */
    inline juce::AudioBuffer<float> render (juce::AudioSource& source, int numSamples, int blockSize = 512)
    {
        juce::AudioBuffer<float> out (2, numSamples);
        out.clear();

        for (int done = 0; done < numSamples;)
        {
            const int n = std::min (blockSize, numSamples - done);
            source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, done, n));
            done += n;
        }

        return out;
    }

    /** The equal-power-ish pan law of the Panner: sin((1 - x) pi/2)^1.5 on the left. */
    inline float panLeft (float x)  { return std::pow (std::sin ((1.0f - x) * 1.5707964f), 1.5f); }
    inline float panRight (float x) { return std::pow (std::sin (x * 1.5707964f), 1.5f); }

    /** The level a recording was heard at, or 0 when it was not heard. */
    inline const probe::Heard* find (const std::vector<probe::Heard>& heard, const probe::Recording& r)
    {
        for (const auto& h : heard)
            if (h.recording == r)
                return &h;

        return nullptr;
    }
}
