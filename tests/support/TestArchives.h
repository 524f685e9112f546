#pragma once

// Hand-made sample-library inputs shared by the tests and the fuzzers' seed
// tool: WAV recordings from JUCE's writer, and data files scrambled as the
// packer makes them.

#include <juce_audio_formats/juce_audio_formats.h>

#include "DataScrambler.h"

#include <functional>
#include <utility>
#include <vector>

namespace test_archives
{
    using Entries = std::vector<std::pair<juce::String, juce::MemoryBlock>>;

    /** A WAV from JUCE's writer holding value (channel, frame). */
    inline juce::MemoryBlock makeWav (int channels, int frames, const std::function<float (int, int)>& value,
                                      int bits = 16, double rate = 96000.0,
                                      const juce::StringPairArray& metadata = {})
    {
        juce::AudioBuffer<float> audio (channels, frames);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                audio.setSample (ch, i, value (ch, i));

        juce::MemoryBlock bytes;

        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), rate, (unsigned int) channels, bits, metadata, 0));
            writer->writeFromAudioSampleBuffer (audio, 0, frames);
        }

        return bytes;
    }

    /** A ZIP of the entries, scrambled as the packer does. */
    inline juce::MemoryBlock dataFileBytes (const Entries& entries, int compression = 0)
    {
        juce::ZipFile::Builder builder;

        for (auto& e : entries)
            builder.addEntry (new juce::MemoryInputStream (e.second.getData(), e.second.getSize(), false),
                              compression, e.first, juce::Time (2024, 0, 1, 0, 0));

        juce::MemoryBlock archive;

        {
            juce::MemoryOutputStream out (archive, false);
            builder.writeToStream (out, nullptr);
        }

        DataScrambler::scramble (archive.getData(), archive.getSize());
        return archive;
    }
}
