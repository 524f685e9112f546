#include <benchmark/benchmark.h>

#include "KV4AudioProcessor.h"
#include "ProcessorScenario.h"
#include "SampleManager.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// The real processor's processBlock at 48 kHz in 512-sample blocks, as a share
// of real time on one core, on the default synthesised library (or the data
// file named by VELMORA_BENCH_LIBRARY): idle, idle after one loud clap has
// died away, the default pattern and the worst case. Each case also reports
// its longest block against the median. BM_CopyBaseline copies the same amount of audio,
// a yardstick for a noisy machine.
namespace
{
    constexpr int blockSize = 512;
    constexpr double sampleRate = 48000.0;
    constexpr double blockSeconds = blockSize / sampleRate;

    juce::File libraryFile()
    {
        if (const char* path = std::getenv ("VELMORA_BENCH_LIBRARY"))
            return juce::File (juce::String (path));

        const auto build = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                               .getParentDirectory().getParentDirectory();
        return build.getChildFile ("testdata/synth/VLMData.bin");
    }

    SampleManager& store()
    {
        static SampleManager s (libraryFile());

        if (s.getState() == SampleManager::Idle)
            s.load (0);

        return s;
    }

    using namespace scenario;

    enum class Case { idle, idleAfterClap, defaultPattern, worst };

    // Blocks rendered before timing: parameter smoothing done, and in the worst
    // case every voice sounding. After a loud clap, long enough for the clap,
    // the filters' tails and the compressor's release to have died away.
    int settleBlocksFor (Case which)
    {
        return which == Case::idleAfterClap ? (int) (12.0 / blockSeconds) : 200;
    }

    // The copy baseline's median block time in this run, once it has run.
    double copyBaselineSeconds = 0.0;

    // Reports the mean, median and longest block as percentages of real time,
    // and the median against the copy baseline's; returns the median.
    double report (benchmark::State& state, std::vector<double>& seconds)
    {
        if (seconds.empty())
            return 0.0;

        double total = 0.0;
        for (auto s : seconds)
            total += s;

        std::sort (seconds.begin(), seconds.end());
        const double median = seconds[seconds.size() / 2];
        const double longest = seconds.back();

        state.counters["mean_%rt"] = 100.0 * total / (double) seconds.size() / blockSeconds;
        state.counters["median_%rt"] = 100.0 * median / blockSeconds;
        state.counters["max_%rt"] = 100.0 * longest / blockSeconds;
        state.counters["max/median"] = median > 0.0 ? longest / median : 0.0;

        if (copyBaselineSeconds > 0.0)
            state.counters["median/copy"] = median / copyBaselineSeconds;

        return median;
    }

    /** A prepared processor playing one case, a block at a time. */
    struct CaseRun
    {
        explicit CaseRun (Case c) : which (c)
        {
            processor.setPlayHead (&transport);

            if (which == Case::worst)
                setWorstCase (processor);

            transport.playing = (which == Case::defaultPattern);
            processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
            processor.prepareToPlay (sampleRate, blockSize);
            midi.ensureSize (4096);
        }

        ~CaseRun() { processor.releaseResources(); }

        /** Renders the next block and returns how long processBlock took. */
        double renderBlock()
        {
            midi.clear();

            // Every voice retriggered before its clap has ended: a clap each 4 blocks, cycling types.
            if (which == Case::worst && blocks % 4 == 0)
            {
                static constexpr int notes[] = { 60, 62, 64, 65 };
                midi.addEvent (juce::MidiMessage::noteOn (1, notes[(blocks / 4) % 4], (juce::uint8) 127), (int) (blocks % 97));
            }

            // One loud clap, well over the compressor's threshold, then nothing.
            if (which == Case::idleAfterClap && blocks == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);

            buffer.clear();
            const auto start = std::chrono::steady_clock::now();
            processor.processBlock (buffer, midi);
            const auto end = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();

            transport.samples += blockSize;
            ++blocks;
            return std::chrono::duration<double> (end - start).count();
        }

        Case which;
        KV4AudioProcessor processor { store() };
        SteadyTransport transport { sampleRate };
        juce::AudioBuffer<float> buffer { 2, blockSize };
        juce::MidiBuffer midi;
        long blocks = 0;
    };

    bool libraryLoaded (benchmark::State& state)
    {
        if (store().getState() == SampleManager::Loaded)
            return true;

        state.SkipWithError ("the library did not load");
        return false;
    }

    void runProcessor (benchmark::State& state, Case which)
    {
        if (! libraryLoaded (state))
            return;

        CaseRun run (which);
        std::vector<double> seconds;
        seconds.reserve (1 << 20);

        for (int i = settleBlocksFor (which); --i >= 0;)
            run.renderBlock();

        for (auto _ : state)
        {
            const auto s = run.renderBlock();

            if (seconds.size() < seconds.capacity())
                seconds.push_back (s);
        }

        report (state, seconds);
    }

    // The longest block against the median, without the machine's noise: the
    // same block sequence is rendered by fresh processors several times, and
    // each block keeps its fastest time.
    void runBlockProfile (benchmark::State& state, Case which)
    {
        if (! libraryLoaded (state))
            return;

        constexpr int settleBlocks = 200, profiledBlocks = 1000, passes = 7;
        std::vector<double> fastest ((size_t) profiledBlocks, 1.0e9);

        for (auto _ : state)
        {
            for (int pass = 0; pass < passes; ++pass)
            {
                CaseRun run (which);

                for (int block = 0; block < settleBlocks + profiledBlocks; ++block)
                {
                    const auto s = run.renderBlock();

                    if (block >= settleBlocks)
                    {
                        auto& f = fastest[(size_t) (block - settleBlocks)];
                        f = std::min (f, s);
                    }
                }
            }
        }

        // VELMORA_BENCH_BLOCKS=<folder> keeps each block's time in microseconds, one a line, to see the shape.
        if (const char* folder = std::getenv ("VELMORA_BENCH_BLOCKS"))
        {
            std::ofstream out (std::string (folder) + (which == Case::worst ? "/worst.txt" : "/default.txt"));

            for (auto s : fastest)
                out << s * 1.0e6 << "\n";
        }

        report (state, fastest);
    }

    void BM_ProcessorIdle (benchmark::State& state)           { runProcessor (state, Case::idle); }
    void BM_ProcessorIdleAfterClap (benchmark::State& state)  { runProcessor (state, Case::idleAfterClap); }
    void BM_ProcessorDefaultPattern (benchmark::State& state) { runProcessor (state, Case::defaultPattern); }
    void BM_ProcessorWorstCase (benchmark::State& state)      { runProcessor (state, Case::worst); }

    // The baseline: copying one block of stereo audio, timed the same way.
    void BM_CopyBaseline (benchmark::State& state)
    {
        juce::AudioBuffer<float> from (2, blockSize), to (2, blockSize);
        juce::Random random (3);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                from.setSample (ch, i, random.nextFloat());

        std::vector<double> seconds;
        seconds.reserve (1 << 20);

        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            for (int ch = 0; ch < 2; ++ch)
                to.copyFrom (ch, 0, from, ch, 0, blockSize);
            benchmark::DoNotOptimize (to.getReadPointer (0));
            benchmark::ClobberMemory();
            const auto end = std::chrono::steady_clock::now();

            if (seconds.size() < seconds.capacity())
                seconds.push_back (std::chrono::duration<double> (end - start).count());
        }

        copyBaselineSeconds = 0.0;     // not a ratio to itself
        copyBaselineSeconds = report (state, seconds);
    }

    long statusKilobytes (const char* field)
    {
        std::ifstream status ("/proc/self/status");
        std::string line;
        const std::string key = std::string (field) + ":";

        while (std::getline (status, line))
            if (line.rfind (key, 0) == 0)
                return std::atol (line.c_str() + key.size());

        return 0;
    }

    // The default library decoded from scratch: time, the process's peak memory
    // growth while reading and decoding it, and the decoded audio's size.
    void BM_LibraryDecode (benchmark::State& state)
    {
        if (! libraryFile().existsAsFile())
        {
            state.SkipWithError ("no default library: run the make_library test first");
            return;
        }

        double decodeSeconds = 0.0, growth = 0.0, decoded = 0.0;

        for (auto _ : state)
        {
            // Resets the peak (VmHWM) to the current resident size.
            std::ofstream ("/proc/self/clear_refs") << "5";
            const long peakBefore = statusKilobytes ("VmHWM");

            const auto start = std::chrono::steady_clock::now();
            auto s = std::make_unique<SampleManager> (libraryFile());
            s->load (0);
            decodeSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

            growth = (double) (statusKilobytes ("VmHWM") - peakBefore) * 1024.0;

            if (s->getState() != SampleManager::Loaded)
            {
                state.SkipWithError ("library did not load");
                return;
            }

            decoded = 0.0;
            std::vector<const void*> seen;

            for (int type = 0; type < 5; ++type)
                for (int layer = 1; layer <= 5; ++layer)
                    for (int mic = 0; mic < 4; ++mic)
                        for (int variation = 1; variation <= 20; ++variation)
                            if (const auto* b = s->getSample (type, layer, mic, variation))
                                if (std::find (seen.begin(), seen.end(), b) == seen.end())
                                {
                                    seen.push_back (b);
                                    decoded += (double) b->getNumChannels() * b->getNumSamples() * sizeof (float);
                                }
        }

        state.counters["decode_s"] = decodeSeconds;
        state.counters["decoded_MB"] = decoded / 1048576.0;
        state.counters["peak_growth_MB"] = growth / 1048576.0;
        state.counters["growth/decoded"] = decoded > 0.0 ? growth / decoded : 0.0;
    }
}

BENCHMARK (BM_LibraryDecode)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_CopyBaseline);
BENCHMARK (BM_ProcessorIdle)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessorIdleAfterClap)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessorDefaultPattern)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK (BM_ProcessorWorstCase)->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK_CAPTURE (runBlockProfile, DefaultPattern, Case::defaultPattern)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_CAPTURE (runBlockProfile, WorstCase, Case::worst)->Unit (benchmark::kMillisecond)->Iterations (1);
