#include <benchmark/benchmark.h>

#include "SampleManager.h"

#include <memory>

// The sample store on the default synthesised library, which the test fixture
// "make_library" writes to <build>/testdata/synth/VLMData.bin.
namespace
{
    juce::File libraryFile()
    {
        const auto build = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                               .getParentDirectory().getParentDirectory();
        return build.getChildFile ("testdata/synth/VLMData.bin");
    }

    bool haveLibrary (benchmark::State& state)
    {
        if (libraryFile().existsAsFile())
            return true;

        state.SkipWithError ("no default library: run the make_library test first");
        return false;
    }

    // Construction: the file opened (it is read and descrambled as load() reads each entry).
    void BM_StoreReadAndDescramble (benchmark::State& state)
    {
        if (! haveLibrary (state))
            return;

        for (auto _ : state)
        {
            SampleManager store (libraryFile());
            benchmark::DoNotOptimize (store.getState());
        }

        state.SetBytesProcessed (state.iterations() * libraryFile().getSize());
    }

    /** The process's address space in bytes (VmSize). */
    double addressSpaceBytes()
    {
        juce::StringArray lines;
        lines.addLines (juce::File ("/proc/self/status").loadFileAsString());

        for (const auto& line : lines)
            if (line.startsWith ("VmSize:"))
                return (double) line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024.0;

        return 0.0;
    }

    // load(): every entry read, descrambled and decoded into its buffer; and
    // the address space the loaded store keeps.
    void BM_StoreDecodeLibrary (benchmark::State& state)
    {
        if (! haveLibrary (state))
            return;

        double kept = 0.0;

        for (auto _ : state)
        {
            state.PauseTiming();
            const auto before = addressSpaceBytes();
            auto store = std::make_unique<SampleManager> (libraryFile());
            state.ResumeTiming();

            store->load (0);

            state.PauseTiming();
            kept = addressSpaceBytes() - before;

            if (store->getState() != SampleManager::Loaded)
                state.SkipWithError ("library did not load");

            store.reset();
            state.ResumeTiming();
        }

        state.counters["address_space_MB"] = kept / 1048576.0;
    }

    // getSample() as the audio thread calls it, on a loaded store.
    void BM_StoreGetSample (benchmark::State& state)
    {
        if (! haveLibrary (state))
            return;

        SampleManager store (libraryFile());
        store.load (0);
        int i = 0;

        for (auto _ : state)
        {
            const int layer = 1 + (i % 5), variation = 1 + (i % 13), mic = i % 3;
            benchmark::DoNotOptimize (store.getSample (i % 3, layer, mic, variation));
            ++i;
        }
    }
}

BENCHMARK (BM_StoreReadAndDescramble)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_StoreDecodeLibrary)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_StoreGetSample);
