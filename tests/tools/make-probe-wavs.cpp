// make-probe-wavs: writes the 714 recordings of the probe library (see
// tests/support/ProbeLibrary.h) into a folder, for velmora-library pack.
//
//   make-probe-wavs WAV_DIR

#include <juce_audio_formats/juce_audio_formats.h>

#include "ProbeLibrary.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: make-probe-wavs WAV_DIR\n";
        return 2;
    }

    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (juce::CharPointer_UTF8 (argv[1])));

    if (! dir.createDirectory())
    {
        std::cerr << "make-probe-wavs: cannot create " << dir.getFullPathName() << "\n";
        return 1;
    }

    juce::WavAudioFormat wav;

    for (const auto& r : probe::all())
    {
        const auto file = dir.getChildFile (probe::entryName (r));
        file.deleteFile();
        const auto audio = probe::audioOf (r);

        auto stream = file.createOutputStream();

        if (stream == nullptr)
        {
            std::cerr << "make-probe-wavs: cannot create " << file.getFullPathName() << "\n";
            return 1;
        }

        // 32 bits: JUCE writes IEEE float, so the impulse levels come back exactly.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), probe::rate, 1, 32, {}, 0));

        if (writer != nullptr)
            stream.release();   // the writer owns it now

        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
        {
            std::cerr << "make-probe-wavs: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }

    std::cout << "wrote " << probe::all().size() << " probe recordings to " << dir.getFullPathName() << "\n";
    return probe::all().size() == (size_t) probe::numRecordings ? 0 : 1;
}
