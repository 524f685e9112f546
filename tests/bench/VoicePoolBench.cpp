#include <benchmark/benchmark.h>

#include "KV4Settings.h"
#include "SampleManager.h"
#include "VoicePool.h"

#include <memory>

// The voice pool per 512-frame block at 48 kHz: idle, and with all eight
// voices sounding eight clappers each with their echo chambers, through the
// presence EQ, tilt EQ and compressor. Reads the build's data file.
namespace
{
    constexpr int blockSize = 512;
    constexpr double sampleRate = 48000.0;

    SampleManager& store()
    {
        static SampleManager s;

        if (s.getState() == SampleManager::Idle)
            s.load (0);

        return s;
    }

    void renderPool (benchmark::State& state, bool busy)
    {
        juce::ScopedNoDenormals noDenormals;

        if (busy && store().getState() != SampleManager::Loaded)
        {
            state.SkipWithError ("the data file did not load");
            return;
        }

        KV4Settings hub (&store());
        hub.setClappers (8);
        hub.setEchoLevel (0.8f);
        hub.setDecay (0.6f);
        hub.midGain = 0.5f;
        hub.tilt = -0.4f;
        hub.setSampleRate (sampleRate);
        hub.updateForBlock();

        VoicePool pool (&hub);
        pool.prepareToPlay (blockSize, sampleRate);

        juce::AudioBuffer<float> block (2, blockSize);
        const juce::AudioSourceChannelInfo info (&block, 0, blockSize);
        int blocks = 0;

        for (auto _ : state)
        {
            // A new clap every 12 blocks keeps all eight voices busy with the library's takes.
            if (busy && blocks++ % 12 == 0)
                pool.clap (blocks % 3, 100, 17);

            pool.getNextAudioBlock (info);
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        state.SetItemsProcessed ((int64_t) state.iterations() * blockSize);
    }

    // Starting one clap of four clappers (the default), without rendering: the
    // work a clap adds to the block it starts in, before any audio.
    void BM_VoicePoolClap (benchmark::State& state)
    {
        juce::ScopedNoDenormals noDenormals;

        if (store().getState() != SampleManager::Loaded)
        {
            state.SkipWithError ("the data file did not load");
            return;
        }

        KV4Settings hub (&store());
        hub.setClappers (4);
        hub.setSampleRate (sampleRate);
        hub.updateForBlock();

        VoicePool pool (&hub);
        pool.prepareToPlay (blockSize, sampleRate);

        for (auto _ : state)
            pool.clap (0, 100, 17);
    }

    void BM_VoicePoolIdle (benchmark::State& state)   { renderPool (state, false); }
    void BM_VoicePoolBusy (benchmark::State& state)   { renderPool (state, true); }
}

BENCHMARK (BM_VoicePoolClap);
BENCHMARK (BM_VoicePoolIdle);
BENCHMARK (BM_VoicePoolBusy);
