// libFuzzer target: one WAV recording inside an otherwise valid data file.
// The input becomes the bytes of the first recording a load decodes
// (Ba_V1_R_1.wav); two sound neighbours travel with it in a well-formed,
// scrambled archive. A bad recording may only cost itself.

#include "DataScrambler.h"
#include "FuzzSupport.h"
#include "WavEntryCheck.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

namespace
{
    const int fuzzedSlot = SampleLibraryLayout::slotIndex (0, 1, 0, 1);
    const int neighbourSlots[] = { SampleLibraryLayout::slotIndex (0, 1, 1, 1),
                                   SampleLibraryLayout::slotIndex (0, 1, 2, 1) };

    juce::MemoryBlock neighbourWav (int channels)
    {
        juce::AudioBuffer<float> audio (channels, 64);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 64; ++i)
                audio.setSample (ch, i, (float) ((i * 7 + ch * 3) % 17 - 8) / 16.0f);

        juce::MemoryBlock bytes;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), 96000.0, (unsigned int) channels, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, 64);
        writer.reset();
        return bytes;
    }

    const juce::AudioBuffer<float>* stored (const SampleManager& store, int slot)
    {
        const auto r = SampleLibraryLayout::recordingAt (slot);
        return store.getSample (r.type, r.velocityLayer, r.microphone, r.variation);
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static const juce::MemoryBlock neighbours[] = { neighbourWav (1), neighbourWav (2) };
    const juce::Time fixedTime (2024, 0, 1, 0, 0);

    juce::ZipFile::Builder builder;
    builder.addEntry (new juce::MemoryInputStream (data, size, false), 0,
                      SampleLibraryLayout::entryName (fuzzedSlot), fixedTime);

    for (size_t i = 0; i < 2; ++i)
        builder.addEntry (new juce::MemoryInputStream (neighbours[i], false), 0,
                          SampleLibraryLayout::entryName (neighbourSlots[i]), fixedTime);

    juce::MemoryBlock archive;

    {
        juce::MemoryOutputStream out (archive, false);
        fuzz::check (builder.writeToStream (out, nullptr), "the archive could not be built");
    }

    DataScrambler::scramble (archive.getData(), archive.getSize());

    const auto& file = fuzz::scratchFile ("VLMData.bin");
    fuzz::writeFile (file, archive.getData(), archive.getSize());

    SampleManager store (file);
    fuzz::check (store.getState() == SampleManager::Idle, "construction failed", store.getErrorMessage());
    store.load (0);
    fuzz::checkFinishedLoad (store);

    // The library is incomplete on purpose: the load ends Failed either way.
    fuzz::check (store.getState() == SampleManager::Failed, "an incomplete library loaded");

    for (auto slot : neighbourSlots)
        fuzz::check (stored (store, slot) != nullptr, "a sound neighbour was lost",
                     SampleLibraryLayout::entryName (slot));

    // What the store kept of the fuzzed recording is what its header says.
    WavEntryCheck::Info info;
    const auto problem = WavEntryCheck::check (data, size, info);
    auto* buffer = stored (store, fuzzedSlot);

    if (problem.isNotEmpty())
    {
        fuzz::check (buffer == nullptr, "a recording that fails the check was stored", problem);
    }
    else if (buffer != nullptr)
    {
        fuzz::check (buffer->getNumChannels() == info.numChannels, "channels differ from the header");
        fuzz::check ((juce::int64) buffer->getNumSamples() == info.numFrames + 4, "length differs from the header");
    }

    return 0;
}
