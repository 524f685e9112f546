// velmora-library: makes, packs and inspects the plug-in's sample library.
//
//   velmora-library synth WAV_DIR           writes the 714 default recordings
//   velmora-library pack WAV_DIR OUT_FILE   packs them into a data file
//   velmora-library info DATA_FILE          loads a data file and reports on it

#include "ClapSynth.h"
#include "LibraryPacker.h"
#include "SampleManager.h"

#include <iostream>

namespace
{
    int usage()
    {
        // Exit code 2 marks a command-line mistake, separate from the 1 returned when a command
        // fails.
        std::cerr << "usage: velmora-library synth WAV_DIR\n"
                     "       velmora-library pack WAV_DIR OUT_FILE\n"
                     "       velmora-library info DATA_FILE\n";
        return 2;
    }

    juce::File fileArg (const char* arg)
    {
        // A relative argument is resolved against the working directory; an absolute one is kept
        // as given.
        return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (juce::CharPointer_UTF8 (arg)));
    }

    // Peak resident memory of this process in kB (Linux), or -1.
    juce::int64 statusField (const char* name)
    {
        // The value of any field in /proc/self/status is read, which is in kB for VmHWM and VmRSS.
        // Where the file is absent or no line matches, the result is -1.
        const auto status = juce::File ("/proc/self/status").loadFileAsString();

        for (auto& line : juce::StringArray::fromLines (status))
            if (line.startsWith (name))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

        return -1;
    }

    juce::String megabytes (double bytes)
    {
        // Binary megabytes with one decimal, so 1572864 bytes prints as "1.5 MiB".
        return juce::String (bytes / (1024.0 * 1024.0), 1) + " MiB";
    }

    int synth (const juce::File& dir)
    {
        // The time covers synthesising and writing every take.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::String error;

        if (! ClapSynth().writeLibrary (dir, error))
        {
            std::cerr << "velmora-library synth: " << error << "\n";
            return 1;
        }

        std::cout << "wrote " << SampleManager::numRecordings << " recordings to " << dir.getFullPathName()
                  << " in " << juce::String ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0, 1) << " s\n";
        return 0;
    }

    int pack (const juce::File& dir, const juce::File& out)
    {
        juce::StringArray problems;

        if (! LibraryPacker::pack (dir, out, problems))
        {
            // Each problem is listed on its own indented line under the count.
            std::cerr << "velmora-library pack: refused, " << problems.size() << " problem(s), no file written:\n";

            for (auto& p : problems)
                std::cerr << "  " << p << "\n";

            return 1;
        }

        std::cout << "packed " << SampleManager::numRecordings << " recordings into " << out.getFullPathName()
                  << " (" << megabytes ((double) out.getSize()) << ")\n";
        return 0;
    }

    int info (const juce::File& file)
    {
        // VmHWM is sampled before and after constructing the store and after load(0). This
        // separates the memory cost of reading the file from the cost of decoding it.
        const auto peakAtStart = statusField ("VmHWM");
        const auto readStart = juce::Time::getMillisecondCounterHiRes();
        SampleManager store (file);
        const auto readMs = juce::Time::getMillisecondCounterHiRes() - readStart;
        const auto peakAfterRead = statusField ("VmHWM");

        const auto decodeStart = juce::Time::getMillisecondCounterHiRes();
        store.load (0);
        const auto decodeMs = juce::Time::getMillisecondCounterHiRes() - decodeStart;
        const auto peakAfterLoad = statusField ("VmHWM");
        const auto residentAfterLoad = statusField ("VmRSS");

        double decodedBytes = 0;
        int stored = 0;

        // The loops probe 5 types × 5 layers × 4 mics × 13 variations, which is 1300 combinations.
        // Only those for which getSample returns a buffer are counted and added to the decoded
        // size.
        for (int type = 0; type <= 4; ++type)
            for (int layer = 1; layer <= 5; ++layer)
                for (int mic = 0; mic <= 3; ++mic)
                    for (int variation = 1; variation <= 13; ++variation)
                        if (auto* b = store.getSample (type, layer, mic, variation))
                        {
                            ++stored;
                            decodedBytes += (double) b->getNumChannels() * b->getNumSamples() * sizeof (float);
                        }

        // The names are indexed by the state's integer value, so their order must match
        // SampleManager's state enumeration.
        static const char* const stateNames[] = { "Idle", "Decoding", "Loaded", "Failed" };
        const auto state = store.getState();

        std::cout << "data file:        " << file.getFullPathName() << "\n"
                  << "state:            " << stateNames[(int) state] << "\n";

        if (state == SampleManager::Failed)
            std::cout << "error:            " << store.getErrorMessage().replace ("\n", " | ") << "\n";

        std::cout << "recordings:       " << stored << " of " << SampleManager::numRecordings << "\n"
                  << "read + descramble " << juce::String (readMs, 1) << " ms\n"
                  << "decode time:      " << juce::String (decodeMs, 1) << " ms\n"
                  << "size on disk:     " << megabytes ((double) file.getSize()) << "\n"
                  << "decoded size:     " << megabytes (decodedBytes) << "\n"
                  << "peak memory (VmHWM) at start:         " << megabytes (peakAtStart * 1024.0) << "\n"
                  << "peak memory (VmHWM) after reading:    " << megabytes (peakAfterRead * 1024.0) << "\n"
                  << "peak memory (VmHWM) after decoding:   " << megabytes (peakAfterLoad * 1024.0) << "\n"
                  << "resident (VmRSS) after decoding:      " << megabytes (residentAfterLoad * 1024.0) << "\n"
                  << "peak growth / decoded size:           "
                  << (decodedBytes > 0 ? juce::String ((double) (peakAfterLoad - peakAtStart) * 1024.0 / decodedBytes, 2) : juce::String ("-"))
                  << "\n";

        // Any state other than Loaded, including Failed, gives exit code 1.
        return state == SampleManager::Loaded ? 0 : 1;
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
        return usage();

    const juce::String command (argv[1]);

    // Each command needs an exact argument count; anything else, including an unknown command,
    // prints the usage text.
    if (command == "synth" && argc == 3)
        return synth (fileArg (argv[2]));

    if (command == "pack" && argc == 4)
        return pack (fileArg (argv[2]), fileArg (argv[3]));

    if (command == "info" && argc == 3)
        return info (fileArg (argv[2]));

    return usage();
}
