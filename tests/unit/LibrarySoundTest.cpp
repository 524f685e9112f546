/*
 * Checks that the synthesised clap library sounds as intended by measuring each take read from a
 * folder of WAV files (VELMORA_SOUND_WAV_DIR if set, else VELMORA_TEST_WAV_DIR). takeAt loads a
 * take on first use into a static cache shared by all three tests; measure turns one take into
 * Figures (envelope timing, decay, spectrum, room decay, ending levels); layerFigures folds the
 * takes of one type and layer on chosen microphones into means, per-figure extremes, cross-take
 * correlation and level spread. Each test prints a table row per group through printHeader and
 * printRow, then checks thresholds on those aggregates.
 */
#include <gtest/gtest.h>

#include "SampleLibraryLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

// Does the synthesised default library sound like single hand claps? Measures
// every take of the library the make_library fixture wrote (envelope, spectrum,
// room, take-to-take variation, endings) and prints a table of the figures.
// VELMORA_SOUND_WAV_DIR measures another folder of takes instead (for example
// one written by an older tool, to compare).
namespace
{
    constexpr double pi = 3.14159265358979323846;

    // One decoded recording as float samples per channel. size, ms and samplesFor all take channel
    // 0 and rate as the reference, e.g. at 96000 Hz samplesFor (5.0) is 480 and ms (480) is 5.0.
    struct Take
    {
        double rate = 0;
        std::vector<std::vector<float>> channels;

        size_t size() const { return channels.empty() ? 0 : channels[0].size(); }
        double ms (size_t samples) const { return (double) samples * 1000.0 / rate; }
        // lround rounds to nearest, so 1 ms at 44100 Hz gives 44 samples rather than a truncated
        // or rounded-up count.
        size_t samplesFor (double ms) const { return (size_t) std::lround (ms * rate / 1000.0); }

        /** Power summed over the channels. */
        double power (size_t i) const
        {
            // Summing over channels makes stereo ambience takes count both sides; every channel
            // comes from one AudioBuffer, so all share channel 0's length.
            double p = 0;

            for (auto& c : channels)
                p += (double) c[i] * c[i];

            return p;
        }
    };

    juce::File wavDir()
    {
        // Read on every call, so the variable is honoured however the test binary is started.
        if (const char* dir = std::getenv ("VELMORA_SOUND_WAV_DIR"))
            return juce::File (juce::String (dir));

        return juce::File (VELMORA_TEST_WAV_DIR);
    }

    const Take& takeAt (int type, int layer, int mic, int variation)
    {
        // Static for the whole process: each file is read at most once across all tests.
        // References into a std::map stay valid while later slots are inserted, which lets callers
        // hold several takes at once.
        static std::map<int, Take> cache;
        const auto slot = SampleLibraryLayout::slotIndex (type, layer, mic, variation);
        auto found = cache.find (slot);

        if (found != cache.end())
            return found->second;

        Take t;
        juce::WavAudioFormat wav;
        const auto file = wavDir().getChildFile (SampleLibraryLayout::entryName (slot));
        // With deleteStreamIfOpeningFails true, the released stream is owned by the reader or
        // deleted by JUCE if no reader is made. A file that cannot be read leaves t empty with
        // rate 0, and that empty take is what gets cached.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

        if (reader != nullptr)
        {
            t.rate = reader->sampleRate;
            juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

            for (int ch = 0; ch < audio.getNumChannels(); ++ch)
                t.channels.emplace_back (audio.getReadPointer (ch), audio.getReadPointer (ch) + audio.getNumSamples());
        }

        return cache.emplace (slot, std::move (t)).first->second;
    }

    // The 1e-30 floor keeps log10 finite for silence, giving about -300 dB instead of minus
    // infinity.
    double db (double power) { return 10.0 * std::log10 (power + 1.0e-30); }

    /** Power over a window of the given length centred on each sample. */
    std::vector<double> envelope (const Take& t, double windowMs = 1.0)
    {
        // Prefix sums of power make each window sum a single subtraction. At 96 kHz w is 96:
        // sample 10 averages samples 0 to 95 and sample 1000 averages 952 to 1047. Windows cut by
        // the end of the take are still divided by w, so the envelope falls away over the last
        // half window.
        const auto w = std::max<size_t> (1, t.samplesFor (windowMs));
        std::vector<double> prefix (t.size() + 1);

        for (size_t i = 0; i < t.size(); ++i)
            prefix[i + 1] = prefix[i] + t.power (i);

        std::vector<double> env (t.size());

        for (size_t i = 0; i < t.size(); ++i)
        {
            const auto a = i >= w / 2 ? i - w / 2 : 0;
            const auto b = std::min (t.size(), a + w);
            env[i] = (prefix[b] - prefix[a]) / (double) w;
        }

        return env;
    }

    double meanPower (const Take& t, size_t from, size_t to)
    {
        // The end is clamped to the take's length; an empty or inverted range gives 0 rather than
        // a division by zero.
        to = std::min (to, t.size());
        double e = 0;

        for (auto i = from; i < to; ++i)
            e += t.power (i);

        return to > from ? e / (double) (to - from) : 0.0;
    }

    /** Radix-2 FFT, in place. */
    void fft (std::vector<std::complex<double>>& a)
    {
        const auto n = a.size();

        // Bit-reversal reordering: j follows the bit-reversed value of i by a reversed-carry
        // increment from the top bit. For n = 8, i = 1 pairs with j = 4 and i = 3 with j = 6, and
        // swapping only when i < j exchanges each pair once. n must be a power of two; measure
        // pads to one.
        for (size_t i = 1, j = 0; i < n; ++i)
        {
            auto bit = n >> 1;

            for (; j & bit; bit >>= 1)
                j ^= bit;

            j ^= bit;

            if (i < j)
                std::swap (a[i], a[j]);
        }

        // Butterfly stages of length 2, 4, and so on up to n; w is the len-th root of unity with a
        // negative exponent, so this is the forward transform, unscaled.
        for (size_t len = 2; len <= n; len <<= 1)
        {
            const auto w = std::polar (1.0, -2.0 * pi / (double) len);

            for (size_t i = 0; i < n; i += len)
            {
                std::complex<double> wk (1.0);

                for (size_t k = 0; k < len / 2; ++k, wk *= w)
                {
                    const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                    a[i + k] = u + v;
                    a[i + k + len / 2] = u - v;
                }
            }
        }
    }

    // Measurements of one take. Figures left at 0 were not computed: rt when room is false, endDb
    // and fadeDb when the take has no full 5 ms block before its last 20 ms. Power ratios of 0.01
    // and 0.1 against the peak are the 20 dB and 10 dB marks the comments refer to.
    struct Figures
    {
        double level = 0;          // peak of the 1 ms envelope, dBFS
        double peakMs = 0;         // peak after the onset (envelope first 20 dB below its peak)
        double within10Ms = 0;     // from the first to the last time within 10 dB of the peak
        double drop5 = 0;          // dB down 5 ms after the peak
        double drop10 = 0;         // dB down 10 ms after the peak
        double roughestRise = 0;   // largest rise between 5 ms blocks after 10 ms (dB)
        double centroid = 0;       // Hz
        double above5k = 0;        // share of the energy
        double lowMid = 0;         // share in 200-800 Hz
        double first5 = 0;         // share of the energy in the 5 ms from the onset
        double rt = 0;             // reverberation time from the decay curve (s), rooms only
        double endDb = 0;          // level of the 5 ms before the last 20 ms, below the peak
        double fadeDb = 0;         // level of the last 5 ms against the 5 ms before the last 20 ms
        // Sample index of the onset; layerFigures passes it to correlation to line the takes up.
        size_t onset = 0;
    };

    Figures measure (const Take& t, bool room)
    {
        Figures f;
        const auto env = envelope (t);
        // All timing figures hang off the single loudest envelope sample; with equal maxima
        // max_element takes the first.
        const auto peak = (size_t) (std::max_element (env.begin(), env.end()) - env.begin());
        const auto peakPower = env[peak];
        f.level = db (peakPower);

        // Onset is the first sample whose envelope power reaches 1 % of the peak, and never later
        // than the peak itself.
        while (f.onset < peak && env[f.onset] < peakPower * 0.01)
            ++f.onset;

        f.peakMs = t.ms (peak - f.onset);

        size_t first = 0, last = 0;

        // first and last bound the whole stretch within 10 dB of the peak, including any later
        // bump back above that mark.
        for (size_t i = 0; i < env.size(); ++i)
            if (env[i] >= peakPower * 0.1)
            {
                if (first == 0)
                    first = i;

                last = i;
            }

        f.within10Ms = t.ms (last - first);
        // Offsets from the peak are clamped to the last sample, so on a very short take drop5 and
        // drop10 read the level at its end. At 96 kHz at (5.0) is peak + 480.
        auto at = [&] (double ms) { return std::min (env.size() - 1, peak + t.samplesFor (ms)); };
        f.drop5 = db (peakPower) - db (env[at (5.0)]);
        f.drop10 = db (peakPower) - db (env[at (10.0)]);

        // Blocks of 5 ms from 10 ms after the peak to the fade.
        const auto block = t.samplesFor (5.0), fadeStart = t.size() > t.samplesFor (20.0) ? t.size() - t.samplesFor (20.0) : 0;
        double previous = 0;

        // The first block only seeds previous; a rise is counted between each pair of neighbouring
        // blocks. Blocks stop before fadeStart so the deliberate closing fade does not count. At
        // 96 kHz blocks are 480 samples and fadeStart is 1920 samples before the end.
        for (auto i = at (10.0); i + block <= fadeStart; i += block)
        {
            const auto p = db (meanPower (t, i, i + block));

            if (i != at (10.0))
                f.roughestRise = std::max (f.roughestRise, p - previous);

            previous = p;
        }

        // Spectrum of the first channel, the whole take.
        size_t n = 1;

        // Zero-padded to the next power of two, e.g. 3000 samples become a 4096-point transform.
        while (n < t.size())
            n <<= 1;

        std::vector<std::complex<double>> spectrum (n);

        for (size_t i = 0; i < t.size(); ++i)
            spectrum[i] = t.channels[0][i];

        fft (spectrum);
        double total = 0, weighted = 0, high = 0, lowMid = 0;

        // Bin 0 (DC) and the Nyquist bin are left out. With n = 4096 at 96 kHz bins are 23.4 Hz
        // apart, so bin 214 (about 5016 Hz) is the first counted above 5 kHz.
        for (size_t k = 1; k < n / 2; ++k)
        {
            const auto hz = (double) k * t.rate / (double) n, p = std::norm (spectrum[k]);
            total += p;
            weighted += hz * p;
            high += hz > 5000 ? p : 0;
            lowMid += hz >= 200 && hz <= 800 ? p : 0;
        }

        // The shares are of the energy in the bins summed above, so they add up to at most 1
        // across bands.
        f.centroid = weighted / total;
        f.above5k = high / total;
        f.lowMid = lowMid / total;

        const auto energy = meanPower (t, 0, t.size()) * (double) t.size();
        // Energy in the 5 ms from the onset over the energy of the whole take; meanPower times
        // sample count turns means back into sums.
        f.first5 = meanPower (t, f.onset, f.onset + t.samplesFor (5.0)) * (double) t.samplesFor (5.0) / energy;

        if (room)
        {
            // Backward-integrated decay curve; the slope between -5 and -25 dB, extended to 60 dB.
            std::vector<double> edc (t.size() + 1);

            // Backward integration: edc[i] is the energy from sample i to the end, and edc[size]
            // stays 0 as the sum's starting point.
            for (auto i = t.size(); i-- > 0;)
                edc[i] = edc[i + 1] + t.power (i);

            size_t a = f.onset, b = f.onset;

            // a is where the curve falls 5 dB below its value at the onset, b where it falls 25 dB
            // below; that 20 dB span times 3 estimates a 60 dB decay. Example: 20 dB over 9600
            // samples at 96 kHz is 0.1 s, giving rt 0.3 s.
            while (a < t.size() && db (edc[a]) > db (edc[f.onset]) - 5)
                ++a;

            b = a;

            while (b < t.size() && db (edc[b]) > db (edc[f.onset]) - 25)
                ++b;

            f.rt = b > a ? 3.0 * (double) (b - a) / t.rate : 0.0;
        }

        // Needs a whole block before fadeStart. endDb compares the peak envelope with the 5 ms
        // just before the last 20 ms; fadeDb compares that block with the final 5 ms.
        if (fadeStart > block)
        {
            const auto before = meanPower (t, fadeStart - block, fadeStart);
            f.endDb = db (peakPower) - db (before);
            f.fadeDb = db (before) - db (meanPower (t, t.size() - block, t.size()));
        }

        return f;
    }

    /** Largest normalised cross-correlation of two takes' first 30 ms, within 1 ms of their onsets aligned. */
    double correlation (const Take& a, size_t onsetA, const Take& b, size_t onsetB)
    {
        // Both windows start 1 ms before their onsets so the attack is inside them, and the lag
        // sweeps ±1 ms; a's sample rate sets all three lengths for both takes.
        const auto pre = a.samplesFor (1.0), length = a.samplesFor (30.0), lags = a.samplesFor (1.0);
        // Indices outside a take read as silence, so windows running past either end are
        // zero-padded.
        auto sample = [] (const Take& t, long i) { return i >= 0 && (size_t) i < t.size() ? (double) t.channels[0][(size_t) i] : 0.0; };
        double best = 0;

        for (long lag = -(long) lags; lag <= (long) lags; ++lag)
        {
            double ab = 0, aa = 0, bb = 0;

            for (size_t i = 0; i < length; ++i)
            {
                const auto x = sample (a, (long) (onsetA + i) - (long) pre);
                const auto y = sample (b, (long) (onsetB + i) - (long) pre + lag);
                ab += x * y;
                aa += x * x;
                bb += y * y;
            }

            // The absolute value counts a polarity-inverted copy as just as similar; the tiny term
            // avoids dividing by zero when either window is silent.
            best = std::max (best, std::abs (ab) / std::sqrt (aa * bb + 1e-30));
        }

        return best;
    }

    // Type 3 has only layers 3 and 5, the others 1 to 5; type 4 has 5 variations, the others 13.
    std::vector<int> layersOf (int type) { return type == 3 ? std::vector<int> { 3, 5 } : std::vector<int> { 1, 2, 3, 4, 5 }; }
    int variationsOf (int type)          { return type == 4 ? 5 : 13; }

    const char* const typeNames[] = { "Basic", "Bright", "Soft", "Snap", "Echo set" };

    // correlationMax is the highest over every variation pair on any microphone; levelSpread is
    // the widest range of peak levels on any one microphone.
    struct LayerFigures
    {
        Figures mean;     // over the takes and the microphones measured
        Figures worst;    // the extreme of each envelope figure in the direction that fails
        double correlationMax = 0, levelSpread = 0;
    };

    /** Figures of one type and layer over its takes on the given microphones. */
    LayerFigures layerFigures (int type, int layer, std::vector<int> mics, bool room)
    {
        // Extremes start where any real figure beats them: fields tracked by min start high (1000
        // dB, share 1) and those tracked by max start at 0. Only the fields listed below are
        // summed into mean, so mean.roughestRise and mean.fadeDb stay 0.
        LayerFigures r;
        r.worst.drop5 = r.worst.drop10 = 1000;
        r.worst.first5 = 1;
        r.worst.endDb = 1000;
        r.worst.fadeDb = 1000;
        int count = 0;

        for (int mic : mics)
        {
            std::vector<Figures> figures;
            // Reset per microphone, so the level spread never mixes takes from different
            // microphones.
            double lo = 1000, hi = -1000;

            for (int v = 1; v <= variationsOf (type); ++v)
            {
                const auto f = measure (takeAt (type, layer, mic, v), room);
                figures.push_back (f);
                ++count;

                r.mean.level += f.level;
                r.mean.peakMs += f.peakMs;
                r.mean.within10Ms += f.within10Ms;
                r.mean.drop5 += f.drop5;
                r.mean.drop10 += f.drop10;
                r.mean.centroid += f.centroid;
                r.mean.above5k += f.above5k;
                r.mean.lowMid += f.lowMid;
                r.mean.first5 += f.first5;
                r.mean.rt += f.rt;
                r.mean.endDb += f.endDb;

                r.worst.peakMs = std::max (r.worst.peakMs, f.peakMs);
                r.worst.within10Ms = std::max (r.worst.within10Ms, f.within10Ms);
                r.worst.drop5 = std::min (r.worst.drop5, f.drop5);
                r.worst.drop10 = std::min (r.worst.drop10, f.drop10);
                r.worst.roughestRise = std::max (r.worst.roughestRise, f.roughestRise);
                r.worst.first5 = std::min (r.worst.first5, f.first5);
                r.worst.endDb = std::min (r.worst.endDb, f.endDb);
                r.worst.fadeDb = std::min (r.worst.fadeDb, f.fadeDb);
                lo = std::min (lo, f.level);
                hi = std::max (hi, f.level);
            }

            r.levelSpread = std::max (r.levelSpread, hi - lo);

            // Every unordered pair of variations, e.g. 78 pairs for 13 variations, each aligned on
            // the onsets measured above.
            for (int v = 1; v <= variationsOf (type); ++v)
                for (int w = v + 1; w <= variationsOf (type); ++w)
                    r.correlationMax = std::max (r.correlationMax,
                                                 correlation (takeAt (type, layer, mic, v), figures[(size_t) v - 1].onset,
                                                              takeAt (type, layer, mic, w), figures[(size_t) w - 1].onset));
        }

        // count is takes times microphones, e.g. 26 for two microphones of 13 takes.
        for (auto* x : { &r.mean.level, &r.mean.peakMs, &r.mean.within10Ms, &r.mean.drop5, &r.mean.drop10, &r.mean.centroid,
                         &r.mean.above5k, &r.mean.lowMid, &r.mean.first5, &r.mean.rt, &r.mean.endDb })
            *x /= count;

        return r;
    }

    void printHeader (const char* what)
    {
        // The second printed row gives units and whether a column shows the worst take (min, max)
        // or the mean.
        std::printf ("\n%s\n%-8s %5s %9s %8s %8s %8s %9s %6s %7s %7s %8s %6s %6s\n", what, "type", "layer", "within10", "drop5",
                     "peak", "centroid", ">5kHz", "0.2-0.8", "level", "first5", "RT", "corr", "spread");
        std::printf ("%-8s %5s %9s %8s %8s %8s %9s %6s %7s %7s %8s %6s %6s\n", "", "", "ms max", "dB min", "ms max", "Hz", "share",
                     "share", "dBFS", "min", "s", "max", "dB");
    }

    void printRow (int type, int layer, const LayerFigures& r)
    {
        // Envelope columns print worst-case figures, tone, level and RT print means; shares are
        // printed as percentages.
        std::printf ("%-8s %5d %9.1f %8.1f %8.2f %8.0f %8.1f%% %5.1f%% %7.1f %6.0f%% %8.2f %6.2f %6.1f\n", typeNames[type], layer,
                     r.worst.within10Ms, r.worst.drop5, r.worst.peakMs, r.mean.centroid, 100 * r.mean.above5k,
                     100 * r.mean.lowMid, r.mean.level, 100 * r.worst.first5, r.mean.rt, r.correlationMax, r.levelSpread);
    }
}

//==============================================================================
TEST (LibrarySound, CloseMicrophonesHearShortResonantCracks)
{
    printHeader ("Close microphones (ribbon and condenser, 13 takes each)");
    std::map<std::pair<int, int>, LayerFigures> byLayer;
    // operator[] would insert a zeroed entry for an absent key; the lambda is used only after the
    // loop has filled every type and layer it reads.
    auto centroid = [&] (int type, int layer) { return byLayer[std::make_pair (type, layer)].mean.centroid; };

    for (int type = 0; type <= 3; ++type)
    {
        for (int layer : layersOf (type))
        {
            // Microphones 0 and 1 together, without the room figure.
            const auto r = layerFigures (type, layer, { 0, 1 }, false);
            byLayer[{ type, layer }] = r;
            printRow (type, layer, r);

            const auto where = juce::String (typeNames[type]) + " layer " + juce::String (layer);

            // A crack, not a puff: every take.
            EXPECT_LE (r.worst.within10Ms, 5.0) << where;
            EXPECT_GE (r.worst.drop5, 20.0) << where;
            EXPECT_LE (r.worst.peakMs, 3.0) << where;
            EXPECT_GE (r.mean.peakMs, 0.3) << where;

            // A faint tail that fades smoothly.
            EXPECT_GE (r.worst.drop10, 24.0) << where;
            EXPECT_LE (r.mean.drop10, 38.0) << where;
            EXPECT_LE (r.worst.roughestRise, 3.0) << where;

            // Tone.
            if (type < 3)
            {
                EXPECT_GE (r.mean.centroid, 1400.0) << where;
                EXPECT_LE (r.mean.centroid, 3000.0) << where;
            }

            EXPECT_LE (r.mean.above5k, type == 3 ? 0.15 : 0.10) << where;
            EXPECT_LE (r.mean.lowMid, 0.15) << where;

            // Takes differ but belong together.
            EXPECT_LT (r.correlationMax, 0.9) << where;
            EXPECT_LE (r.levelSpread, 2.0) << where;
        }
    }

    // Types 0 to 2 all have layers 1 to 5, so each layer compares Soft and Bright against Basic
    // directly.
    for (int layer = 1; layer <= 5; ++layer)
    {
        EXPECT_LT (centroid (2, layer), centroid (0, layer)) << "Soft darker, layer " << layer;
        EXPECT_GT (centroid (1, layer), centroid (0, layer)) << "Bright brighter, layer " << layer;
    }

    for (int type = 0; type <= 3; ++type)
    {
        // The softest layer is 3 for type 3, its lowest, and 1 for the rest; the hardest layer
        // must be brighter by under 40 % and more than 6 dB louder.
        const auto soft = byLayer[{ type, type == 3 ? 3 : 1 }], hard = byLayer[{ type, 5 }];
        EXPECT_LE (hard.mean.centroid, soft.mean.centroid * 1.4) << typeNames[type];
        EXPECT_GT (hard.mean.centroid, soft.mean.centroid) << typeNames[type];
        EXPECT_GT (hard.mean.level, soft.mean.level + 6.0) << typeNames[type];
    }
}

TEST (LibrarySound, RoomsHearTheCrackFirstThenTheirReverberation)
{
    printHeader ("Ambience (microphone 2, both channels) and echo takes (microphone 3)");

    for (int type = 0; type <= 4; ++type)
    {
        std::vector<int> mics;

        // Types 0 to 2 have ambience takes only, type 3 both ambience and echo, type 4 echo only.
        if (type < 3)   mics = { 2 };
        if (type == 3)  mics = { 2, 3 };
        if (type == 4)  mics = { 3 };

        for (int mic : mics)
        {
            for (int layer : layersOf (type))
            {
                const auto r = layerFigures (type, layer, { mic }, true);
                printRow (type, layer, r);
                const auto where = juce::String (typeNames[type]) + " microphone " + juce::String (mic) + " layer " + juce::String (layer);

                EXPECT_LE (r.worst.peakMs, 3.0) << where;

                // Ambience must keep at least 20 % of each take's energy in its first 5 ms and
                // ring for 0.28 to 0.42 s; echo takes must ring for 1.2 to 2 s.
                if (mic == 2)
                {
                    EXPECT_GE (r.worst.first5, 0.2) << where;
                    EXPECT_LE (r.mean.first5, 0.45) << where;
                    EXPECT_GE (r.mean.rt, 0.28) << where;
                    EXPECT_LE (r.mean.rt, 0.42) << where;
                }
                else
                {
                    EXPECT_GE (r.mean.rt, 1.2) << where;
                    EXPECT_LE (r.mean.rt, 2.0) << where;
                }

                EXPECT_LT (r.correlationMax, 0.9) << where;
                EXPECT_LE (r.levelSpread, 2.0) << where;
            }
        }
    }
}

TEST (LibrarySound, EveryTakeEndsSixtyDecibelsDownWithAShortFade)
{
    // Start at values any measured take replaces, so the summary shows the real range.
    double quietest = 1000, loudest = 0, weakestFade = 1000;

    for (int slot = 0; slot < SampleLibraryLayout::numRecordings; ++slot)
    {
        const auto rec = SampleLibraryLayout::recordingAt (slot);
        const auto& t = takeAt (rec.type, rec.velocityLayer, rec.microphone, rec.variation);
        // room is false: only the ending figures endDb and fadeDb are used here.
        const auto f = measure (t, false);
        const auto name = SampleLibraryLayout::entryName (slot);

        // Where the fade begins the take has died away to 60 dB below its peak,
        // but not long before (the dither is at most a dB of that).
        EXPECT_GE (f.endDb, 59.0) << name;
        EXPECT_LE (f.endDb, 70.0) << name;
        // The fade: its last 5 ms well below where it began, unless already down at the 16-bit floor.
        if (db (meanPower (t, t.size() - t.samplesFor (5.0), t.size()) / (double) t.channels.size()) > -93.0)
        {
            EXPECT_GE (f.fadeDb, 5.0) << name << " fades over its last 20 ms";
        }
        quietest = std::min (quietest, f.endDb);
        loudest = std::max (loudest, f.endDb);
        weakestFade = std::min (weakestFade, f.fadeDb);
    }

    // A summary line of the range found, printed whether or not the checks passed.
    std::printf ("\nEnds: %.1f to %.1f dB below the peak where the last 20 ms begin; their last 5 ms at least %.1f dB quieter still\n",
                 quietest, loudest, weakestFade);
}
