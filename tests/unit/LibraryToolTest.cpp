/*
 * Runs the velmora-library tool as a child process (pack, info, synth) and checks the default
 * library it synthesised. Pack tests share a fixture folder of WAV files in 16, 24 and 32 bits,
 * written once into a static temporary folder; damaging cases copy it first, and the round trip
 * reads the packed file back through SampleManager sample by sample. Synth tests read every take
 * once from VELMORA_TEST_WAV_DIR into a static map keyed by slot and compare features averaged
 * over variations, microphones and layers. The last test regenerates the library to check it is
 * byte for byte repeatable.
 */
#include <gtest/gtest.h>

#include "LibraryFixtures.h"
#include "SampleManager.h"

#include <cmath>
#include <map>

using namespace fixtures;

namespace
{
    //==========================================================================
    // velmora-library pack and info

    /** The fixture library as WAV files in mixed formats, written once. */
    const juce::File& mixedWavDir()
    {
        // Static, so the folder lives until the process ends; the immediately called lambda runs
        // on the first call only, and every pack test reads the same files.
        static TempDir dir;
        static const bool written = []
        {
            // Bit depth cycles with the slot: slot 0 is 16-bit, slot 1 24-bit, slot 2 32-bit, slot
            // 3 16-bit again.
            writeWavDir (dir.dir, [] (int slot) { return wavFor (slot, slot % 3 == 0 ? 16 : (slot % 3 == 1 ? 24 : 32)); });

            // Metadata that JUCE's XML parser could not survive: never parsed.
            juce::MemoryOutputStream nested;

            // 300000 nested opening tags, 900000 bytes, put into an iXML chunk appended to slot
            // 0's recording; withChunk also corrects the RIFF size so the file stays a valid WAV.
            for (int i = 0; i < 300000; ++i)
                nested << "<a>";

            writeFile (dir.dir.getChildFile (SampleLibraryLayout::entryName (0)),
                       withChunk (wavFor (0), "iXML", (juce::uint32) nested.getDataSize(), nested.getMemoryBlock()));

            // Other files next to the recordings are none of the packer's business.
            writeFile (dir["notes.txt"], juce::MemoryBlock ("x", 1));
            // writeFile creates an empty file here; the leading dot makes it hidden.
            writeFile (dir[".complete"], {});
            return true;
        }();

        // written exists only to force the one-off initialisation.
        juce::ignoreUnused (written);
        return dir.dir;
    }

    juce::File copyOf (const juce::File& source, const juce::File& target)
    {
        target.createDirectory();

        // Copies only the top-level files, not subfolders; the target folder is created first.
        for (const auto& entry : juce::RangedDirectoryIterator (source, false, "*", juce::File::findFiles))
            entry.getFile().copyFileTo (target.getChildFile (entry.getFile().getFileName()));

        return target;
    }

    //==========================================================================
    // Reading the synthesised library back for its sound checks.
    struct Take
    {
        // Only channel 0 is kept as samples; channels, bits and frames record the file's format.
        int channels = 0, bits = 0, frames = 0;
        double rate = 0;
        std::vector<float> left;    // channel 0
        juce::int64 bytes = 0;
        // FNV-1a hash of the whole file, used to tell the 714 takes apart.
        juce::String hash;

        double seconds() const { return frames / rate; }
    };

    Take readTake (const juce::File& file)
    {
        Take t;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

        // An unreadable file returns a Take with 0 channels and frames.
        if (reader == nullptr)
            return t;

        t.channels = (int) reader->numChannels;
        t.bits = (int) reader->bitsPerSample;
        t.frames = (int) reader->lengthInSamples;
        t.rate = reader->sampleRate;
        juce::AudioBuffer<float> audio (t.channels, t.frames);
        reader->read (&audio, 0, t.frames, 0, true, true);
        t.left.assign (audio.getReadPointer (0), audio.getReadPointer (0) + t.frames);
        t.bytes = file.getSize();

        juce::MemoryBlock content;
        file.loadFileAsData (content);
        // 64-bit FNV-1a: each byte is XORed in, then the value is multiplied by the FNV prime,
        // wrapping modulo 2^64.
        juce::uint64 fnv = 14695981039346656037ull;

        for (size_t i = 0; i < content.getSize(); ++i)
            fnv = (fnv ^ (juce::uint8) content[i]) * 1099511628211ull;

        // Reinterpreted as signed only for toHexString; equal files give equal strings.
        t.hash = juce::String::toHexString ((juce::int64) fnv);
        return t;
    }

    double energyDb (const std::vector<float>& x)
    {
        // Total energy rather than mean, so a longer take of the same level reads louder; the
        // 1e-20 floor keeps silence finite.
        double e = 0;

        for (auto v : x)
            e += (double) v * v;

        return 10.0 * std::log10 (e + 1e-20);
    }

    /** RMS frequency: how much of the energy sits high up (Hz). */
    double brightness (const std::vector<float>& x, double rate)
    {
        // The energy of the first difference over the signal's energy estimates an RMS frequency.
        // For a 1 kHz sine at 96 kHz, sqrt (d / e) is about 2π·1000/96000 = 0.065, and multiplying
        // by rate / 2π gives about 1000 Hz. Sample 0 is left out of e because it has no
        // difference.
        double e = 0, d = 0;

        for (size_t i = 1; i < x.size(); ++i)
        {
            e += (double) x[i] * x[i];
            d += ((double) x[i] - x[i - 1]) * ((double) x[i] - x[i - 1]);
        }

        return e > 0 ? std::sqrt (d / e) * rate / (2.0 * juce::MathConstants<double>::pi) : 0.0;
    }

    /** Envelope smoothed over 1 ms. */
    std::vector<double> envelope (const std::vector<float>& x, double rate)
    {
        // The window is the whole number of samples in 1 ms, 96 at 96 kHz. The running sum adds
        // each new square and removes the one leaving; max with 0 stops rounding from going
        // negative. The first window of samples is still divided by the full window, so it ramps
        // in. The result is an RMS amplitude, not a power.
        const auto window = (size_t) (rate * 0.001);
        std::vector<double> env (x.size());
        double sum = 0;

        for (size_t i = 0; i < x.size(); ++i)
        {
            sum += (double) x[i] * x[i];

            if (i >= window)
                sum -= (double) x[i - window] * x[i - window];

            env[i] = std::sqrt (std::max (0.0, sum) / (double) window);
        }

        return env;
    }

    /** Time from the envelope's first reaching 10 % of its peak to the peak (ms). */
    double attackMs (const std::vector<float>& x, double rate)
    {
        const auto env = envelope (x, rate);
        const auto peak = (size_t) (std::max_element (env.begin(), env.end()) - env.begin());
        size_t start = 0;

        // 10 % of the peak amplitude is 20 dB down; start never passes the peak.
        while (start < peak && env[start] < 0.1 * env[peak])
            ++start;

        return (double) (peak - start) * 1000.0 / rate;
    }

    /** Time from the envelope's peak until it stays 30 dB below it (ms). */
    double decayMs (const std::vector<float>& x, double rate)
    {
        const auto env = envelope (x, rate);
        const auto peak = (size_t) (std::max_element (env.begin(), env.end()) - env.begin());
        auto end = env.size() - 1;

        // 0.0316 of the peak amplitude is about 30 dB down. Scanning back from the end finds the
        // last sample above that, so the envelope stays below it afterwards.
        while (end > peak && env[end] < 0.0316 * env[peak])
            --end;

        return (double) (end - peak) * 1000.0 / rate;
    }

    /** The synthesised default library (made by the make_library fixture), read once. */
    const std::map<int, Take>& synthTakes()
    {
        // Built once on the first call; a missing or unreadable file still gets an entry holding
        // an empty Take.
        static const auto takes = []
        {
            std::map<int, Take> m;

            for (int slot = 0; slot < SampleLibraryLayout::numRecordings; ++slot)
                m[slot] = readTake (juce::File (VELMORA_TEST_WAV_DIR).getChildFile (SampleLibraryLayout::entryName (slot)));

            return m;
        }();

        return takes;
    }

    const Take& take (int type, int layer, int mic, int variation)
    {
        // at throws for a slot absent from the map rather than inserting one.
        return synthTakes().at (SampleLibraryLayout::slotIndex (type, layer, mic, variation));
    }

    // Type 3 has only layers 3 and 5, the others 1 to 5; type 4 has 5 variations, the others 13.
    std::vector<int> layersOf (int type) { return type == 3 ? std::vector<int> { 3, 5 } : std::vector<int> { 1, 2, 3, 4, 5 }; }
    int variationsOf (int type)          { return type == 4 ? 5 : 13; }

    template <typename Feature>
    double average (int type, int layer, int mic, Feature feature)
    {
        double sum = 0;

        // Mean of the feature over every variation of one type, layer and microphone.
        for (int v = 1; v <= variationsOf (type); ++v)
            sum += feature (take (type, layer, mic, v));

        return sum / variationsOf (type);
    }

    /** Averaged over the close microphones, variations and the layers all clap types share (3 and 5). */
    template <typename Feature>
    double typeAverage (int type, Feature feature)
    {
        double sum = 0;

        // Layers 3 and 5 on microphones 0 and 1 give the four averages divided below, so every
        // type is judged on the same cells.
        for (int layer : { 3, 5 })
            for (int mic : { 0, 1 })
                sum += average (type, layer, mic, feature);

        return sum / 4;
    }

    // Each feature works on channel 0 only.
    const auto bright = [] (const Take& t) { return brightness (t.left, t.rate); };
    const auto loud = [] (const Take& t) { return energyDb (t.left); };
    const auto attack = [] (const Take& t) { return attackMs (t.left, t.rate); };
    const auto decay = [] (const Take& t) { return decayMs (t.left, t.rate); };
}

//==============================================================================
TEST (LibraryPack, RoundTripGivesBackEverySample)
{
    TempDir out;
    // A subfolder that does not exist yet, so pack also has to create the output folder.
    const auto dataFile = out["lib/VLMData.bin"];
    const auto result = runTool ({ "pack", mixedWavDir().getFullPathName(), dataFile.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    ASSERT_TRUE (dataFile.existsAsFile());

    // The file on disk is scrambled; descrambled it is a ZIP archive.
    juce::MemoryBlock bytes;
    dataFile.loadFileAsData (bytes);
    // The first four bytes must not be the ZIP local-file signature on disk and must be it after
    // descrambling.
    EXPECT_NE (std::memcmp (bytes.getData(), "PK\x03\x04", 4), 0);
    DataScrambler::descramble (bytes.getData(), bytes.getSize());
    EXPECT_EQ (std::memcmp (bytes.getData(), "PK\x03\x04", 4), 0);

    SampleManager store (dataFile);
    store.load (0);
    ASSERT_EQ (store.getState(), SampleManager::Loaded) << store.getErrorMessage();

    for (int slot = 0; slot < SampleLibraryLayout::numRecordings; ++slot)
    {
        const auto r = SampleLibraryLayout::recordingAt (slot);
        auto* b = store.getSample (r.type, r.velocityLayer, r.microphone, r.variation);
        ASSERT_NE (b, nullptr) << slot;
        ASSERT_EQ (b->getNumChannels(), channelsOf (slot));
        // The store pads each recording with 4 extra frames, which must be exact zeros.
        ASSERT_EQ (b->getNumSamples(), lengthOf (slot) + 4);

        for (int ch = 0; ch < b->getNumChannels(); ++ch)
        {
            for (int i = 0; i < lengthOf (slot); ++i)
                ASSERT_NEAR (b->getSample (ch, i), sampleValue (slot, ch, i), wavTolerance) << slot;

            for (int i = lengthOf (slot); i < lengthOf (slot) + 4; ++i)
                ASSERT_EQ (b->getSample (ch, i), 0.0f);
        }
    }

    // The same folder packs to the same bytes.
    const auto again = out["again.bin"];
    // A second pack of the same folder must give byte-identical output.
    ASSERT_EQ (runTool ({ "pack", mixedWavDir().getFullPathName(), again.getFullPathName() }).exitCode, 0);
    juce::MemoryBlock first, second;
    dataFile.loadFileAsData (first);
    again.loadFileAsData (second);
    EXPECT_EQ (first, second);
}

TEST (LibraryPack, RefusesMissingMisnamedAndUnreadableRecordings)
{
    // A valid 100-frame mono recording, copied into the damaged cases.
    const auto good = makeWav (1, 100, [] (int, int i) { return (float) (i % 20) / 40.0f; });
    auto thousandChannels = good;
    const auto fmt = findChunk (good, "fmt ");
    ASSERT_EQ (std::memcmp (good.begin() + fmt, "fmt ", 4), 0);
    // The channel count sits 10 bytes into the fmt chunk: 4 for the id, 4 for the length, 2 for
    // the format tag.
    poke16 (thousandChannels, fmt + 10, 1000);

    // Seeded, so the garbage bytes are the same on every run.
    juce::Random random (3);
    juce::MemoryBlock garbage (500);
    random.fillBitsRandomly (garbage.getData(), garbage.getSize());

    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> damage;
        juce::StringArray listed;
    };

    // Each case damages a fresh copy of the fixture folder and lists lines the tool's output must
    // contain. Names differing from any entry name, even only in letter case, must be reported as
    // misnamed.
    const std::vector<Case> cases {
        { "one missing", [] (auto& d) { d.getChildFile ("So_V4_A_9.wav").deleteFile(); }, { "missing: So_V4_A_9.wav" } },
        { "misnamed extras",
          [&] (auto& d)
          {
              writeFile (d.getChildFile ("Ba_V1_R_14.wav"), good);
              writeFile (d.getChildFile ("sn_V3_R_1.wav"), good);
              writeFile (d.getChildFile ("Sn_V1_R_1.wav"), good);
              writeFile (d.getChildFile ("Ba_V1_R_1.WAV"), good);
          },
          { "misnamed: Ba_V1_R_14.wav", "misnamed: sn_V3_R_1.wav", "misnamed: Sn_V1_R_1.wav", "misnamed: Ba_V1_R_1.WAV" } },
        { "renamed", [] (auto& d) { d.getChildFile ("Ec_V2_E_3.wav").moveFileTo (d.getChildFile ("Ec_V2_E_03.wav")); },
          { "missing: Ec_V2_E_3.wav", "misnamed: Ec_V2_E_03.wav" } },
        { "unreadable",
          [&] (auto& d)
          {
              // Random bytes, 1000 channels, 8 bits, 3 channels, a 44100 Hz rate and an empty
              // file: each must be reported as unreadable.
              writeFile (d.getChildFile ("Ba_V2_C_5.wav"), garbage);
              writeFile (d.getChildFile ("Cl_V1_R_1.wav"), thousandChannels);
              writeFile (d.getChildFile ("So_V1_R_2.wav"), makeWav (1, 100, [] (int, int) { return 0.1f; }, 8));
              writeFile (d.getChildFile ("So_V1_R_3.wav"), makeWav (3, 100, [] (int, int) { return 0.1f; }));
              writeFile (d.getChildFile ("Sn_V3_E_4.wav"), makeWav (2, 100, [] (int, int) { return 0.1f; }, 16, 44100.0));
              writeFile (d.getChildFile ("Ec_V5_E_5.wav"), {});
          },
          { "unreadable: Ba_V2_C_5.wav", "unreadable: Cl_V1_R_1.wav", "unreadable: So_V1_R_2.wav",
            "unreadable: So_V1_R_3.wav", "unreadable: Sn_V3_E_4.wav", "unreadable: Ec_V5_E_5.wav" } },
    };

    for (auto& c : cases)
    {
        // A new folder per case, so one case's damage does not reach the next.
        TempDir temp;
        const auto dir = copyOf (mixedWavDir(), temp["wav"]);
        c.damage (dir);

        const auto outDir = temp["out"];
        const auto dataFile = outDir.getChildFile ("VLMData.bin");
        const auto result = runTool ({ "pack", dir.getFullPathName(), dataFile.getFullPathName() });

        // A refused folder exits with 1 and leaves no data file and no visible file in the output
        // folder.
        EXPECT_EQ (result.exitCode, 1) << c.what << "\n" << result.output;
        EXPECT_FALSE (dataFile.exists()) << c.what;
        EXPECT_EQ (outDir.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 0) << c.what;

        for (auto& line : c.listed)
            EXPECT_TRUE (result.output.contains (line)) << c.what << ": " << line << " not in\n" << result.output;
    }
}

TEST (LibraryPack, CommandLineMistakes)
{
    // Usage mistakes (no arguments, an unknown command, a wrong argument count) exit with 2; a
    // missing source folder exits with 1 and writes nothing.
    EXPECT_EQ (runTool ({}).exitCode, 2);
    EXPECT_EQ (runTool ({ "unpack", "a", "b" }).exitCode, 2);
    EXPECT_EQ (runTool ({ "pack", "only-one-argument" }).exitCode, 2);

    TempDir temp;
    const auto result = runTool ({ "pack", temp["no-such-folder"].getFullPathName(), temp["out.bin"].getFullPathName() });
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_FALSE (temp["out.bin"].exists());
}

TEST (LibraryInfo, ReportsTheStateAndTheFigures)
{
    TempDir temp;
    const auto dataFile = temp["VLMData.bin"];
    ASSERT_EQ (runTool ({ "pack", mixedWavDir().getFullPathName(), dataFile.getFullPathName() }).exitCode, 0);

    const auto loaded = runTool ({ "info", dataFile.getFullPathName() });
    EXPECT_EQ (loaded.exitCode, 0) << loaded.output;

    // The report must name the state, count all 714 recordings and give the timing, size and
    // memory figures.
    for (auto* text : { "Loaded", "714 of 714", "decode time", "size on disk", "decoded size", "VmHWM" })
        EXPECT_TRUE (loaded.output.contains (text)) << text << "\n" << loaded.output;

    const auto missing = runTool ({ "info", temp["none.bin"].getFullPathName() });
    EXPECT_EQ (missing.exitCode, 1);
    EXPECT_TRUE (missing.output.contains ("Failed"));
    EXPECT_TRUE (missing.output.contains ("Missing file:"));

    // Bytes that are no library must give the corrupt-file message and exit code 1.
    writeFile (temp["corrupt.bin"], juce::MemoryBlock ("not a library", 13));
    const auto corrupt = runTool ({ "info", temp["corrupt.bin"].getFullPathName() });
    EXPECT_EQ (corrupt.exitCode, 1);
    EXPECT_TRUE (corrupt.output.contains ("Data file is corrupt, please reinstall plugin"));
}

//==============================================================================
// The default library made by velmora-library synth.

TEST (LibrarySynth, EveryTakeIs96kHz16BitWithItsChannels)
{
    juce::int64 wavBytes = 0;
    double decodedBytes = 0;

    for (auto& [slot, t] : synthTakes())
    {
        const auto r = SampleLibraryLayout::recordingAt (slot);
        const auto name = SampleLibraryLayout::entryName (slot);
        ASSERT_GT (t.frames, 0) << name;
        EXPECT_EQ (t.rate, 96000.0) << name;
        EXPECT_EQ (t.bits, 16) << name;
        // Only microphone 2 recordings are stereo.
        EXPECT_EQ (t.channels, r.microphone == 2 ? 2 : 1) << name;

        float peak = 0;

        for (auto v : t.left)
            peak = std::max (peak, std::abs (v));

        // The peak of channel 0 must stay below clipping and above near-silence.
        EXPECT_LT (peak, 0.99f) << name << " clips";
        EXPECT_GT (peak, 0.005f) << name << " is silent";

        wavBytes += t.bytes;
        // Decoded size as the store holds it: 4-byte floats per channel over the frames plus the 4
        // padding frames.
        decodedBytes += 4.0 * t.channels * (t.frames + 4);
    }

    // Small enough to load fast.
    EXPECT_LT (wavBytes, (juce::int64) 45 << 20);
    EXPECT_LT (decodedBytes, 90.0 * (1 << 20));
    EXPECT_LT (juce::File (VELMORA_TEST_SYNTH_LIBRARY).getSize(), (juce::int64) 45 << 20);
}

TEST (LibrarySynth, LayersRiseInLoudnessAndBrightness)
{
    for (int type = 0; type <= 4; ++type)
    {
        std::vector<int> mics;

        // Microphones per type match the recordings: close and ambience for types 0 to 2, also
        // echo for type 3, echo only for type 4.
        if (type < 3)        mics = { 0, 1, 2 };
        else if (type == 3)  mics = { 0, 1, 2, 3 };
        else                 mics = { 3 };

        for (int mic : mics)
        {
            const auto layers = layersOf (type);

            for (size_t i = 1; i < layers.size(); ++i)
            {
                const auto softer = layers[i - 1], louder = layers[i];
                // Each layer must carry more than 2 dB more energy than the next softer one, on
                // every microphone.
                EXPECT_GT (average (type, louder, mic, loud), average (type, softer, mic, loud) + 2.0)
                    << "type " << type << " mic " << mic << " layer " << louder;
            }

            // A harder clap is mostly louder, and no duller.
            EXPECT_GT (average (type, layers.back(), mic, bright), average (type, layers.front(), mic, bright))
                << "type " << type << " mic " << mic;
        }
    }
}

TEST (LibrarySynth, ClapTypesSoundDifferent)
{
    // Bright is brighter than Basic, Soft duller than both.
    EXPECT_GT (typeAverage (1, bright), typeAverage (0, bright) * 1.05);
    // Ratios, not differences, so the checks hold whatever the absolute brightness is.
    EXPECT_LT (typeAverage (2, bright), typeAverage (0, bright) * 0.9);

    // Soft has the softer attack, but rings no longer than Basic (cupped
    // hands, not a knocked box); Snap the sharpest attack and the shortest clap.
    EXPECT_GT (typeAverage (2, attack), typeAverage (0, attack));
    EXPECT_LT (typeAverage (2, decay), typeAverage (0, decay) * 1.3);
    EXPECT_LT (typeAverage (3, attack), typeAverage (0, attack));
    EXPECT_LT (typeAverage (3, attack), typeAverage (1, attack));
    EXPECT_LT (typeAverage (3, decay), typeAverage (0, decay) * 0.8);
}

TEST (LibrarySynth, VariationsAndMicrophonesDiffer)
{
    std::set<juce::String> hashes;

    for (auto& [slot, t] : synthTakes())
        hashes.insert (t.hash);

    // Equal hashes would mean two byte-identical files among the 714.
    EXPECT_EQ (hashes.size(), 714u) << "every take is its own";

    for (int type = 0; type <= 3; ++type)
    {
        for (int layer : layersOf (type))
        {
            // Takes of one layer vary audibly, not just in their noise.
            std::vector<double> brightnesses;

            for (int v = 1; v <= 13; ++v)
            {
                // Brightness of the first microphone's takes, whose spread across variations is
                // checked below.
                brightnesses.push_back (bright (take (type, layer, 0, v)));

                // The condenser hears more top than the ribbon, on every take.
                EXPECT_GT (bright (take (type, layer, 1, v)), bright (take (type, layer, 0, v)) * 1.1)
                    << "type " << type << " layer " << layer << " variation " << v;
            }

            EXPECT_GT (average (type, layer, 1, bright), average (type, layer, 0, bright) * 1.15)
                << "type " << type << " layer " << layer;

            const auto [lo, hi] = std::minmax_element (brightnesses.begin(), brightnesses.end());
            // The brightest and dullest take of a layer must differ by more than 8 %.
            EXPECT_GT (*hi, *lo * 1.08) << "type " << type << " layer " << layer;
        }
    }
}

TEST (LibrarySynth, AmbienceIsRoomyAndAtLeastAsLongAsTheCloseTakes)
{
    // Share of the energy that arrives later than 50 ms after the clap begins.
    auto lateShare = [] (const Take& t)
    {
        const auto env = envelope (t.left, t.rate);
        const auto peak = *std::max_element (env.begin(), env.end());
        size_t onset = 0;

        // The loop ends at the latest at the peak, which is at least 10 % of itself.
        while (env[onset] < 0.1 * peak)
            ++onset;

        // 50 ms after the onset, 4800 samples at 96 kHz, clamped to the take's length.
        const auto split = std::min (t.left.size(), onset + (size_t) (0.05 * t.rate));
        double early = 0, late = 0;

        for (size_t i = 0; i < t.left.size(); ++i)
            (i < split ? early : late) += (double) t.left[i] * t.left[i];

        return late / (early + late);
    };

    for (int type = 0; type <= 3; ++type)
    {
        for (int layer : layersOf (type))
        {
            for (int v = 1; v <= 13; ++v)
            {
                const auto& ambience = take (type, layer, 2, v);
                // Per variation, the ambience take may not be shorter than either close take.
                EXPECT_GE (ambience.frames, take (type, layer, 0, v).frames);
                EXPECT_GE (ambience.frames, take (type, layer, 1, v).frames);
            }

            // Close takes are nearly dry; the ambience carries a room (of about 0.3 s: its crack
            // comes first, so less than a tenth of the energy is left after 50 ms).
            EXPECT_GT (average (type, layer, 2, lateShare), 0.05) << "type " << type << " layer " << layer;
            // The ambience's late share must exceed five times that of the same layer's
            // first-microphone takes.
            EXPECT_GT (average (type, layer, 2, lateShare), 5.0 * average (type, layer, 0, lateShare));
        }
    }
}

TEST (LibrarySynth, EchoTakesAreDecayingChamberTails)
{
    auto rmsDb = [] (const Take& t, double from, double to)
    {
        // Seconds become sample indices, the end clamped to the take's length; dividing by at
        // least 1 avoids dividing by zero on an empty window.
        const auto a = (size_t) (from * t.rate), b = std::min (t.left.size(), (size_t) (to * t.rate));
        double e = 0;

        for (auto i = a; i < b; ++i)
            e += (double) t.left[i] * t.left[i];

        return 10.0 * std::log10 (e / (double) std::max ((size_t) 1, b - a) + 1e-20);
    };

    for (int type : { 3, 4 })
    {
        for (int layer : layersOf (type))
        {
            for (int v = 1; v <= variationsOf (type); ++v)
            {
                const auto& t = take (type, layer, 3, v);

                if (type == 4)
                {
                    EXPECT_GE (t.seconds(), 1.0) << layer << " " << v;
                    EXPECT_LE (t.seconds(), 2.0) << layer << " " << v;
                }

                EXPECT_GT (t.seconds(), 0.5);
                // A tail: the chamber holds more than the direct crack, and decays by tens of dB by its end.
                EXPECT_GT (rmsDb (t, 0.03, 0.2), rmsDb (t, t.seconds() - 0.1, t.seconds()) + 30.0) << layer << " " << v;
                // Adding 10 log10 of each window's length (0.17 s and 0.01 s) turns mean powers
                // into energies, so the 30 to 200 ms stretch must hold more energy than the first
                // 10 ms.
                EXPECT_GT (rmsDb (t, 0.03, 0.2) + 10.0 * std::log10 (0.17), rmsDb (t, 0.0, 0.01) + 10.0 * std::log10 (0.01))
                    << layer << " " << v;
                EXPECT_GT (decayMs (t.left, t.rate), 300.0);
            }
        }
    }
}

TEST (LibrarySynth, SameSeedSameLibrary)
{
    TempDir temp;
    // Synthesis is slower than packing, so the timeout is raised to five minutes.
    const auto result = runTool ({ "synth", temp["wav"].getFullPathName() }, 300000);
    ASSERT_EQ (result.exitCode, 0) << result.output;

    for (int slot = 0; slot < SampleLibraryLayout::numRecordings; ++slot)
    {
        juce::MemoryBlock a, b;
        const auto name = SampleLibraryLayout::entryName (slot);
        juce::File (VELMORA_TEST_WAV_DIR).getChildFile (name).loadFileAsData (a);
        temp["wav"].getChildFile (name).loadFileAsData (b);
        // Byte equality with the build's library shows the synthesis is repeatable.
        EXPECT_EQ (a, b) << name;
    }

    // Exactly 714 WAV files, so the tool writes no extra recordings.
    EXPECT_EQ (temp["wav"].getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 714);
}
