/*
 * Times each audio stage of the engine alone with Google Benchmark, rendering one 512-frame stereo
 * block per iteration into the same buffer. Most stages pull from a NoiseInput, so their times
 * include the noise copy that BM_InputOnly measures by itself. runStage owns the buffer and the
 * timed loop. The Sample, Envelope and compressor benchmarks repeat that loop themselves, because
 * they restart the stage or process it sample by sample. Every benchmark reports frames as its
 * items, so the rate reads as frames per second.
 */
#include <benchmark/benchmark.h>

#include "Envelope.h"
#include "KV4Settings.h"
#include "Panner.h"
#include "ParametricEQ.h"
#include "Sample.h"
#include "SimpleComp.h"
#include "StereoSpread.h"
#include "Tilter.h"

#include <cmath>

// Each engine stage per 512-frame stereo block at 48 kHz, rendering in place.
namespace
{
    constexpr int blockSize = 512;
    constexpr double sampleRate = 48000.0;

    // The fixed seed makes every call return the same noise: nextFloat in [0, 1) is mapped to [-1,
    // 1) and halved, so samples stay within ±0.5.
    juce::AudioBuffer<float> makeBlock()
    {
        juce::AudioBuffer<float> b (2, blockSize);
        juce::Random random (42);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                b.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
        return b;
    }

    // The stage's input: copies the same noise block into the region on every pull,
    // as an upstream block would render it (BM_InputOnly measures this copy alone).
    struct NoiseInput : juce::AudioSource
    {
        void prepareToPlay (int, double) override {}
        void releaseResources() override {}
        // Only channels 0 and 1 are filled, and numSamples must not exceed blockSize, since the
        // noise block holds just that many frames.
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
        {
            for (int ch = 0; ch < 2; ++ch)
                info.buffer->copyFrom (ch, info.startSample, noise, ch, 0, info.numSamples);
        }
        juce::AudioBuffer<float> noise = makeBlock();
    };

    template <typename Stage>
    void runStage (benchmark::State& state, Stage& stage)
    {
        // Flushing denormals keeps decaying values from slowing one run and not another.
        juce::ScopedNoDenormals noDenormals;
        auto block = makeBlock();
        const juce::AudioSourceChannelInfo info (&block, 0, blockSize);

        for (auto _ : state)
        {
            // The stage writes over the whole block in place, so each iteration renders the same
            // region again.
            stage.getNextAudioBlock (info);
            // DoNotOptimize and ClobberMemory stop the compiler from dropping a render whose
            // output is never read.
            benchmark::DoNotOptimize (block.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        state.SetItemsProcessed ((int64_t) state.iterations() * blockSize);
    }
}

static void BM_InputOnly (benchmark::State& state)
{
    NoiseInput input;
    runStage (state, input);
}
BENCHMARK (BM_InputOnly);

static void BM_Sample (benchmark::State& state)
{
    const int length = 96000 * 10; // a long recording, restarted whenever it runs out
    // The padding frames after the recording stay zero after clear(), because the fill loop below
    // writes only the first length frames.
    juce::AudioBuffer<float> recording (2, length + Sample::paddingFrames);
    recording.clear();
    juce::Random random (7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            recording.setSample (ch, i, 2.0f * random.nextFloat() - 1.0f);

    Sample player;
    player.setBuffer (&recording);
    // 96000 / 48000 × 1.0293 gives a rate of about 2.0586.
    player.setPlaybackRate (96000.0f / 48000.0f * 1.0293f);
    player.setGain (0.7f);
    player.start (0);

    juce::ScopedNoDenormals noDenormals;
    auto block = makeBlock();
    const juce::AudioSourceChannelInfo info (&block, 0, blockSize);

    for (auto _ : state)
    {
        player.getNextAudioBlock (info);
        // Restarting as soon as playback stops keeps the timed loop rendering a playing sample
        // rather than a stopped one.
        if (! player.isPlaying())
            player.start (0);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed ((int64_t) state.iterations() * blockSize);
}
BENCHMARK (BM_Sample);

static void BM_Envelope (benchmark::State& state)
{
    KV4Settings hub (nullptr);
    hub.setSampleRate (sampleRate);
    hub.setDecay (4.9f);
    NoiseInput input;
    Envelope envelope;
    envelope.setSource (&input);
    envelope.setSettings (&hub);
    envelope.prepareToPlay (blockSize, sampleRate);
    envelope.start (0);

    // Keep it decaying: restart once the hold is over and the phase nears its end.
    juce::ScopedNoDenormals noDenormals;
    auto block = makeBlock();
    const juce::AudioSourceChannelInfo info (&block, 0, blockSize);

    for (auto _ : state)
    {
        envelope.getNextAudioBlock (info);
        // Starting again once the envelope reports Finished keeps every iteration doing envelope
        // work instead of rendering a finished state.
        if (envelope.getState() == Envelope::Finished)
            envelope.start (0);
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed ((int64_t) state.iterations() * blockSize);
}
BENCHMARK (BM_Envelope);

static void BM_ParametricEQ (benchmark::State& state)
{
    NoiseInput input;
    ParametricEQ eq;
    eq.setSource (&input);
    eq.setFrequency (3150.0f);
    eq.setBandwidth (5.0f);
    eq.setGain (6.0f);
    eq.setEnabled (true);
    eq.prepareToPlay (blockSize, sampleRate);
    runStage (state, eq);
}
BENCHMARK (BM_ParametricEQ);

static void BM_StereoSpread (benchmark::State& state)
{
    NoiseInput input;
    StereoSpread spread;
    spread.setSource (&input);
    spread.setWidth (0.4f);
    runStage (state, spread);
}
BENCHMARK (BM_StereoSpread);

static void BM_Panner (benchmark::State& state)
{
    NoiseInput input;
    Panner panner;
    panner.setSource (&input);
    panner.setPan (0.3f);
    runStage (state, panner);
}
BENCHMARK (BM_Panner);

static void BM_Tilter (benchmark::State& state)
{
    NoiseInput input;
    Tilter tilter;
    tilter.setSource (&input);
    tilter.prepareToPlay (blockSize, sampleRate);
    tilter.setTilt (-0.8f);
    runStage (state, tilter);
}
BENCHMARK (BM_Tilter);

static void BM_SimpleComp (benchmark::State& state)
{
    // This stage is not an AudioSource, so it gets its own loop instead of runStage.
    chunkware_simple::SimpleComp comp;
    comp.setAttack (10.0);
    comp.setRelease (40.0);
    comp.setSampleRate (sampleRate);
    comp.resetEnvelope();
    comp.setThreshold (-18.915);
    comp.setRatio (1.0 / 7.1905);

    juce::ScopedNoDenormals noDenormals;
    NoiseInput input;
    auto block = makeBlock();
    const juce::AudioSourceChannelInfo info (&block, 0, blockSize);

    for (auto _ : state)
    {
        // The block is refilled with the same noise before each pass, so the compressor sees
        // identical input every iteration; this copy is inside the timing, as BM_InputOnly
        // measures it.
        input.getNextAudioBlock (info);
        float* l = block.getWritePointer (0);
        float* r = block.getWritePointer (1);

        for (int i = 0; i < blockSize; ++i)
        {
            // The samples are widened to double because process works on the two values in place
            // and its results are read back and narrowed to float.
            double left = l[i], right = r[i];
            comp.process (left, right);
            l[i] = (float) left;
            r[i] = (float) right;
        }

        benchmark::DoNotOptimize (l);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed ((int64_t) state.iterations() * blockSize);
}
BENCHMARK (BM_SimpleComp);
