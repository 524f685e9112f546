// libFuzzer target: the data file. The input is the file's bytes as they lie
// on disk (scrambled); the store reads them, descrambles, opens the archive
// and decodes whatever recordings it finds.
//
// The mutator works on the descrambled archive, so that libFuzzer's
// comparison-guided and dictionary mutations land on the ZIP and WAV
// structures rather than on scrambled bytes.

#include "DataScrambler.h"
#include "FuzzSupport.h"

#include <cstdint>

extern "C" size_t LLVMFuzzerMutate (std::uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator (std::uint8_t* data, size_t size, size_t maxSize, unsigned int)
{
    // The step is a per-position XOR: undoing it over the old length and
    // redoing it over the new one keeps every byte consistent.
    DataScrambler::descramble (data, size);
    size = LLVMFuzzerMutate (data, size, maxSize);
    DataScrambler::scramble (data, size);
    return size;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto& file = fuzz::scratchFile ("VLMData.bin");
    fuzz::writeFile (file, data, size);

    SampleManager store (file);

    // Reading never judges the content: a readable file always leaves the store Idle.
    fuzz::check (store.getState() == SampleManager::Idle, "construction failed on a readable file",
                 store.getErrorMessage());

    // Any clap type may be the first; let the input choose.
    store.load (size > 0 ? data[size - 1] % 4 : 0);
    fuzz::checkFinishedLoad (store);

    // Finished stores ignore further loads.
    const auto state = store.getState();
    store.load (0);
    fuzz::check (store.getState() == state, "a second load changed the state");
    return 0;
}
