#include "ClapSynth.h"

#include "SampleLibraryLayout.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <thread>
#include <vector>

namespace
{
    constexpr double fs = ClapSynth::sampleRate;
    constexpr double pi = 3.14159265358979323846;

    using Signal = std::vector<double>;

    int samplesFor (double seconds) { return (int) std::lround (seconds * fs); }

    //==========================================================================
    // Deterministic random numbers (the standard distributions differ between
    // library implementations, so the library uses its own).
    std::uint64_t splitMix (std::uint64_t& state)
    {
        auto z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    std::uint64_t mixSeed (std::uint64_t seed, int a, int b = 0, int c = 0, int d = 0)
    {
        auto state = seed;

        for (auto v : { a, b, c, d })
        {
            state ^= (std::uint64_t) (std::uint32_t) v + 0x632be59bd9b4e019ull;
            splitMix (state);
        }

        return splitMix (state);
    }

    class Rng
    {
    public:
        explicit Rng (std::uint64_t seed)
        {
            for (auto& word : s)
                word = splitMix (seed);
        }

        std::uint64_t next()
        {
            const auto result = rotl (s[1] * 5, 7) * 9;
            const auto t = s[1] << 17;
            s[2] ^= s[0];
            s[3] ^= s[1];
            s[1] ^= s[2];
            s[0] ^= s[3];
            s[2] ^= t;
            s[3] = rotl (s[3], 45);
            return result;
        }

        double uniform() { return (double) (next() >> 11) * (1.0 / 9007199254740992.0); }
        double range (double lo, double hi) { return lo + (hi - lo) * uniform(); }
        bool chance (double p) { return uniform() < p; }

        double gauss()
        {
            const auto u1 = uniform() + 1.0e-300;
            const auto u2 = uniform();
            return std::sqrt (-2.0 * std::log (u1)) * std::cos (2.0 * pi * u2);
        }

    private:
        static std::uint64_t rotl (std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
        std::uint64_t s[4];
    };

    //==========================================================================
    // RBJ biquads in double precision, transposed direct form II.
    struct Biquad
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;

        static Biquad make (double b0, double b1, double b2, double a0, double a1, double a2)
        {
            return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
        }

        static double omega (double f) { return 2.0 * pi * std::min (f, 0.45 * fs) / fs; }

        static Biquad lowPass (double f, double q)
        {
            const auto w = omega (f), c = std::cos (w), alpha = std::sin (w) / (2 * q);
            return make ((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
        }

        static Biquad highPass (double f, double q)
        {
            const auto w = omega (f), c = std::cos (w), alpha = std::sin (w) / (2 * q);
            return make ((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
        }

        // Constant 0 dB peak gain.
        static Biquad bandPass (double f, double q)
        {
            const auto w = omega (f), c = std::cos (w), alpha = std::sin (w) / (2 * q);
            return make (alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha);
        }

        static Biquad peak (double f, double q, double gainDb)
        {
            const auto A = std::pow (10.0, gainDb / 40), w = omega (f), c = std::cos (w), alpha = std::sin (w) / (2 * q);
            return make (1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A);
        }

        static Biquad highShelf (double f, double gainDb)
        {
            const auto A = std::pow (10.0, gainDb / 40), w = omega (f), c = std::cos (w);
            const auto alpha = std::sin (w) / 2 * std::sqrt (2.0);
            const auto sa = 2 * std::sqrt (A) * alpha;
            return make (A * ((A + 1) + (A - 1) * c + sa), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - sa),
                         (A + 1) - (A - 1) * c + sa, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - sa);
        }

        void process (Signal& x) const
        {
            double z1 = 0, z2 = 0;

            for (auto& v : x)
            {
                const auto in = v;
                const auto out = b0 * in + z1;
                z1 = b1 * in - a1 * out + z2;
                z2 = b2 * in - a2 * out;
                v = out;
            }
        }
    };

    Signal filtered (Signal x, const Biquad& f)
    {
        f.process (x);
        return x;
    }

    //==========================================================================
    // Radix-2 FFT, enough for convolving takes with room responses.
    void fft (std::vector<std::complex<double>>& a, bool inverse)
    {
        const auto n = a.size();

        for (size_t i = 1, j = 0; i < n; ++i)
        {
            auto bit = n >> 1;

            for (; j & bit; bit >>= 1)
                j ^= bit;

            j ^= bit;

            if (i < j)
                std::swap (a[i], a[j]);
        }

        std::vector<std::complex<double>> twiddle (n / 2);

        for (size_t k = 0; k < n / 2; ++k)
            twiddle[k] = std::polar (1.0, (inverse ? 2.0 : -2.0) * pi * (double) k / (double) n);

        for (size_t len = 2; len <= n; len <<= 1)
        {
            const auto step = n / len;

            for (size_t i = 0; i < n; i += len)
            {
                for (size_t k = 0; k < len / 2; ++k)
                {
                    const auto u = a[i + k];
                    const auto v = a[i + k + len / 2] * twiddle[k * step];
                    a[i + k] = u + v;
                    a[i + k + len / 2] = u - v;
                }
            }
        }

        if (inverse)
            for (auto& v : a)
                v /= (double) n;
    }

    /** x convolved with a stereo response (left, right). */
    std::array<Signal, 2> convolve (const Signal& x, const Signal& left, const Signal& right)
    {
        const auto length = x.size() + std::max (left.size(), right.size()) - 1;
        size_t n = 1;

        while (n < length)
            n <<= 1;

        std::vector<std::complex<double>> a (n), b (n);

        for (size_t i = 0; i < x.size(); ++i)
            a[i] = x[i];

        for (size_t i = 0; i < left.size(); ++i)
            b[i].real (left[i]);

        for (size_t i = 0; i < right.size(); ++i)
            b[i].imag (right[i]);

        fft (a, false);
        fft (b, false);

        // x is real, so conv (x, l + i r) = conv (x, l) + i conv (x, r).
        for (size_t i = 0; i < n; ++i)
            a[i] *= b[i];

        fft (a, true);

        std::array<Signal, 2> out { Signal (length), Signal (length) };

        for (size_t i = 0; i < length; ++i)
        {
            out[0][i] = a[i].real();
            out[1][i] = a[i].imag();
        }

        return out;
    }

    double rmsOf (const Signal& x)
    {
        double e = 0;

        for (auto v : x)
            e += v * v;

        return x.empty() ? 0.0 : std::sqrt (e / (double) x.size());
    }

    void scale (Signal& x, double g)
    {
        for (auto& v : x)
            v *= g;
    }

    double energyOf (const Signal& x)
    {
        double e = 0;

        for (auto v : x)
            e += v * v;

        return e;
    }

    /** Highest power over 1 ms, summed over the channels. */
    double envelopePeak (const std::array<Signal, 2>& x, int channels)
    {
        const auto w = (size_t) samplesFor (0.001);
        const auto n = x[0].size();
        double sum = 0, best = 0;

        for (size_t i = 0; i < n; ++i)
        {
            for (int ch = 0; ch < channels; ++ch)
            {
                const auto& c = x[(size_t) ch];
                sum += c[i] * c[i] - (i >= w ? c[i - w] * c[i - w] : 0.0);
            }

            best = std::max (best, sum / (double) w);
        }

        return best;
    }

    //==========================================================================
    // A single clap. The palms meet and squeeze the air pocket between them
    // out in a burst of well under a millisecond; the pocket rings as a
    // damped resonance for a few cycles (Q about 6-8), lower the more the
    // hands are cupped; the flesh adds a small thump; then only a faint,
    // noisy tail about 30 dB down remains.
    struct Voice
    {
        double fcLo, fcHi;        // air-pocket resonance (Hz)
        double pitchRise;         // how much higher it rings from the softest layer to the hardest
        double qLo, qHi;
        double riseMs, fallMs;    // the palm impact
        double contactMs;         // latest second contact after the first
        double upper;             // a weaker second mode of the pocket
        double slap;              // the impact heard directly, besides the resonance
        double skinHz;            // upper corner of the impact
        double thump, thumpHz;    // flesh
        double tailDb, tailMs;    // tail against the crack's peak; its time constant
    };

    const Voice& voiceFor (int type)
    {
        static const Voice voices[] = {
            // Basic: palms at a slight angle
            { 1400, 1900, 0.16, 5.5, 6.5, 0.30, 0.70, 0.9, 0.55, 1.00, 3200, 0.08, 170, -28.0, 15.0 },
            // Bright: flatter palms, a smaller pocket
            { 1750, 2350, 0.16, 5.5, 6.5, 0.25, 0.60, 0.9, 0.50, 1.00, 3500, 0.05, 200, -28.0, 14.0 },
            // Soft: cupped hands, a larger pocket, a slower meeting
            { 1150, 1450, 0.16, 5.0, 6.0, 0.90, 0.30, 0.85, 0.50, 1.10, 2400, 0.08, 150, -29.0, 15.0 },
            // Snap: a finger snap, a sharp high crack
            { 2300, 3050, 0.3, 7.0, 9.0, 0.12, 0.50, 0.8, 0.50, 1.00, 3600, 0.04, 300, -28.0, 11.0 },
            // Source of the echo-chamber set: a plain clap
            { 1350, 1850, 0.35, 5.5, 6.5, 0.30, 0.70, 0.9, 0.55, 1.00, 3200, 0.08, 170, -28.0, 15.0 },
        };

        return voices[juce::jlimit (0, 4, type)];
    }

    double layerPosition (int layer) { return (juce::jlimit (1, 5, layer) - 1) / 4.0; }

    /** Level of a layer: the peak of its 1 ms envelope (dBFS). */
    double layerLevelDb (int layer) { return -26.5 + 4.125 * (juce::jlimit (1, 5, layer) - 1); }

    Signal unitRms (Signal x)
    {
        const auto r = rmsOf (x);

        if (r > 0)
            scale (x, 1.0 / r);

        return x;
    }

    /** The dry clap of one take: the same for every microphone. */
    Signal renderDry (std::uint64_t seed, int type, int layer, int variation)
    {
        Rng rng (mixSeed (seed, 1, type, layer, variation));
        const auto& v = voiceFor (type);
        const auto l = layerPosition (layer);

        // Harder claps: a quicker impact and a little more of it heard directly,
        // a slightly higher ring; mostly just louder.
        // The takes of a layer spread evenly over the type's range of pockets,
        // in a shuffled order; takes with neighbouring pockets get distant
        // second modes and contact timings, so that no two ring alike.
        const auto takes = type == SampleLibraryLayout::echoSetType ? 5 : 13;
        const auto pocket = (5 * (variation - 1) + 3 * type + layer) % takes;
        auto spreadOver = [&] (int step) { return ((step * pocket + 2) % takes + rng.range (0.25, 0.75)) / takes; };
        const auto spread = (pocket + rng.range (0.25, 0.75)) / takes;
        const auto fc = (v.fcLo + (v.fcHi - v.fcLo) * spread) * (1.0 + v.pitchRise * (l - 0.5));
        const auto q = rng.range (v.qLo, v.qHi);
        const auto rise = v.riseMs * 1.0e-3 * (1.2 - 0.4 * l) * rng.range (0.85, 1.15);
        const auto fall = v.fallMs * 1.0e-3 * (1.2 - 0.4 * l) * rng.range (0.85, 1.15);
        const auto upperRatio = 1.4 + 0.7 * spreadOver (takes == 13 ? 5 : 2);
        const auto upperWeight = v.upper * rng.range (0.6, 1.4);
        const auto contactSpread = spreadOver (takes == 13 ? 8 : 3);
        const auto slap = v.slap * (0.6 + 0.8 * l) * rng.range (0.9, 1.1);
        const auto skin = v.skinHz * (0.75 + 0.5 * l) * rng.range (0.95, 1.05);
        const auto thumpHz = v.thumpHz * rng.range (0.85, 1.15);
        const auto tailMs = v.tailMs * 1.0e-3 * (1.1 - 0.2 * l) * rng.range (0.9, 1.1);
        const auto tailDb = v.tailDb + rng.range (-1.0, 1.0);
        const auto levelDb = layerLevelDb (layer) + rng.range (-0.5, 0.5);
        const auto onset = 0.002 + rng.range (0.0, 0.0005);

        // Long enough for the tail to sink 80 dB below the crack.
        const auto onsetSample = samplesFor (onset);
        const auto length = onsetSample + samplesFor (rise + fall * 8 + tailMs * (80.0 + tailDb) / 8.69);

        // The hands never meet all at once: fingers or the heel of the hand
        // may touch a fraction of a millisecond apart, each contact a burst.
        Signal burst ((size_t) length);
        const auto contacts = 2 + (rng.chance (0.6) ? 1 : 0) + (rng.chance (0.3) ? 1 : 0);

        for (int c = 0; c < contacts; ++c)
        {
            // The second contact's delay is spread over the takes too, so that
            // takes with neighbouring pockets still ring differently.
            const auto at = c == 0 ? 0.0
                          : c == 1 ? 1.0e-3 * (0.2 + (v.contactMs - 0.2) * contactSpread)
                                   : rng.range (0.15e-3, 0.6e-3);
            const auto weight = c == 0 ? 1.0 : c == 1 ? rng.range (0.55, 0.9) : rng.range (0.3, 0.6);

            for (int i = 0; i < length; ++i)
            {
                const auto t = (i - onsetSample) / fs - at;
                double e = 0;

                if (t >= 0 && t < rise)
                    e = std::pow (std::sin (0.5 * pi * t / rise), 2.0);
                else if (t >= rise)
                    e = std::exp (-(t - rise) / fall);

                burst[(size_t) i] += weight * rng.gauss() * e;
            }
        }

        const auto ring = unitRms (filtered (filtered (burst, Biquad::bandPass (fc, q)), Biquad::highPass (300, 0.7)));
        const auto upper = unitRms (filtered (burst, Biquad::bandPass (fc * upperRatio, q * 0.8)));
        const auto direct = unitRms (filtered (filtered (burst, Biquad::lowPass (skin, 0.7)), Biquad::highPass (600, 0.7)));
        const auto flesh = unitRms (filtered (burst, Biquad::bandPass (thumpHz, 2.0)));

        Signal clap ((size_t) length);

        for (size_t i = 0; i < clap.size(); ++i)
            clap[i] = ring[i] + upperWeight * upper[i] + slap * direct[i] + v.thump * flesh[i];

        // The tail: broadband noise, rising with the crack and decaying
        // exponentially from its peak.
        const auto crackPeak = std::sqrt (envelopePeak ({ clap, {} }, 1));
        Signal noise ((size_t) length);

        for (auto& s : noise)
            s = rng.gauss();

        noise = unitRms (filtered (filtered (noise, Biquad::highPass (500, 0.7)), Biquad::lowPass (4000, 0.7)));
        const auto tailStart = onsetSample + samplesFor (rise);
        const auto tailGain = crackPeak * std::pow (10.0, tailDb / 20.0);

        for (int i = 0; i < length; ++i)
        {
            const auto t = (i - tailStart) / fs;
            const auto e = t < 0 ? std::pow (std::sin (0.5 * pi * juce::jlimit (0.0, 1.0, 1.0 + t / (rise + 0.001))), 2.0)
                                 : std::exp (-t / tailMs);
            clap[(size_t) i] += tailGain * e * noise[(size_t) i];
        }

        // Skin and flesh absorb the highs.
        Biquad::lowPass (5000 + 2500 * l, 0.6).process (clap);
        Biquad::highPass (45, 0.707).process (clap);
        scale (clap, std::pow (10.0, levelDb / 20.0) / std::sqrt (envelopePeak ({ clap, {} }, 1)));
        return clap;
    }

    //==========================================================================
    // Rooms: the direct crack first, then reflections and a diffuse tail of
    // exponentially decaying, filtered noise.

    /** Noise whose lows and highs decay with their own reverberation times. */
    Signal diffuseTail (Rng& rng, int length, double rise, double rtLow, double rtHigh)
    {
        Signal noise ((size_t) length);

        for (auto& v : noise)
            v = rng.gauss();

        const auto low = filtered (noise, Biquad::lowPass (2500, 0.6));
        Signal tail ((size_t) length);

        for (int i = 0; i < length; ++i)
        {
            const auto t = i / fs;
            const auto onset = t < rise ? std::pow (std::sin (0.5 * pi * t / rise), 2.0) : 1.0;
            const auto lo = low[(size_t) i];
            const auto hi = noise[(size_t) i] - lo;
            tail[(size_t) i] = onset * (lo * std::exp (-6.9078 * t / rtLow) + hi * std::exp (-6.9078 * t / rtHigh));
        }

        return tail;
    }

    /** A small, fairly live room heard by a spaced pair a few metres away:
        the direct sound, a few early reflections, then the diffuse tail. */
    std::array<Signal, 2> roomResponse (Rng& rng)
    {
        const auto rtLow = rng.range (0.31, 0.35);
        const auto rtHigh = rtLow * 0.85;
        const auto preDelay = samplesFor (rng.range (0.002, 0.004));
        const auto length = preDelay + samplesFor (rtLow * 1.1);
        std::array<Signal, 2> ir;

        for (int ch = 0; ch < 2; ++ch)
        {
            auto& h = ir[(size_t) ch];
            h.assign ((size_t) length, 0.0);

            // The pair is not centred: one side hears the clap a little later and weaker.
            const auto direct = preDelay + (ch == 0 ? 0 : samplesFor (rng.range (0.0, 0.0006)));
            Signal early ((size_t) length);
            early[(size_t) direct] = ch == 0 ? 1.0 : rng.range (0.85, 0.95);

            for (int k = 0; k < 8; ++k)
            {
                const auto t = rng.range (0.002, 0.025);
                early[(size_t) (direct + samplesFor (t))] += (rng.chance (0.5) ? 1.0 : -1.0) * 0.3 * std::exp (-t / 0.015);
            }

            // Air and distance dull what arrives.
            Biquad::lowPass (7000, 0.7).process (early);

            const auto tailStart = direct + samplesFor (0.003);
            auto tail = diffuseTail (rng, length - tailStart, 0.008, rtLow, rtHigh);
            scale (tail, std::sqrt (1.0 / energyOf (tail)));

            for (size_t i = 0; i < h.size(); ++i)
                h[i] = early[i];

            for (size_t i = 0; i < tail.size(); ++i)
                h[i + (size_t) tailStart] += tail[i];

            Biquad::highPass (40, 0.7).process (h);
        }

        return ir;
    }

    /** A dense, dark echo chamber heard by its one return microphone: the
        loudspeaker's direct sound first, then the chamber. */
    Signal chamberResponse (Rng& rng, double rtLow)
    {
        const auto direct = samplesFor (0.0005);
        const auto preDelay = samplesFor (rng.range (0.012, 0.02));
        const auto length = preDelay + samplesFor (rtLow * 1.1);

        auto tail = diffuseTail (rng, length - preDelay, 0.03, rtLow, rtLow * 0.5);
        scale (tail, std::sqrt (5.0 / energyOf (tail)));

        Signal h ((size_t) length);
        h[(size_t) direct] = 1.0;

        for (size_t i = 0; i < tail.size(); ++i)
            h[i + (size_t) preDelay] += tail[i];

        Biquad::highPass (180, 0.7).process (h);
        Biquad::peak (1200, 0.9, 2.0).process (h);
        Biquad::lowPass (6500, 0.7).process (h);
        return h;
    }

    /** Scales a room take so that its peak (the direct crack) sits dB below the dry clap's. */
    void setPeakBelow (std::array<Signal, 2>& x, int channels, double dryPeak, double dB)
    {
        const auto g = std::sqrt (dryPeak * std::pow (10.0, -dB / 10.0) / envelopePeak (x, channels));

        for (int ch = 0; ch < channels; ++ch)
            scale (x[(size_t) ch], g);
    }

    //==========================================================================
    constexpr double fadeSeconds = 0.02;

    /** Frames up to where the take has died away 60 dB below its own peak,
        plus the fade. The 16-bit dither added later counts against it. */
    int endOfTake (const std::array<Signal, 2>& x, int channels, int minimum, int maximum)
    {
        const auto peak = envelopePeak (x, channels);
        const auto lsb = 1.0 / 32768.0;
        const auto floor = channels * lsb * lsb / 4.0;   // TPDF dither plus rounding to 16 bits
        const auto target = peak * std::pow (10.0, -6.15);
        const auto threshold = std::max (target - floor, 0.25 * target);

        // Backwards over 5 ms blocks to the last one above the threshold.
        const auto block = samplesFor (0.005);
        auto last = (int) x[0].size();

        for (; last >= block; last -= block / 8)
        {
            double e = 0;

            for (int ch = 0; ch < channels; ++ch)
                for (int i = last - block; i < last; ++i)
                    e += x[(size_t) ch][(size_t) i] * x[(size_t) ch][(size_t) i];

            if (e / block > threshold)
                break;
        }

        return juce::jlimit (minimum, maximum, last + samplesFor (fadeSeconds));
    }

    juce::AudioBuffer<float> finish (std::array<Signal, 2> x, int channels, int length)
    {
        juce::AudioBuffer<float> out (channels, length);
        const auto fade = std::min (length / 2, samplesFor (fadeSeconds));

        for (int ch = 0; ch < channels; ++ch)
        {
            auto& src = x[(size_t) ch];
            src.resize ((size_t) length, 0.0);

            for (int i = 0; i < length; ++i)
            {
                auto g = 1.0;

                if (i >= length - fade)
                    g = std::pow (std::cos (0.5 * pi * (i - (length - fade) + 1) / (fade + 1)), 2.0);

                out.setSample (ch, i, (float) (src[(size_t) i] * g));
            }
        }

        return out;
    }

    std::array<Signal, 2> closeTake (std::uint64_t seed, int type, int layer, int mic, int variation)
    {
        std::array<Signal, 2> x { renderDry (seed, type, layer, variation), {} };
        Rng rng (mixSeed (seed, 2, type, layer, variation));
        auto& s = x[0];
        const auto dryPeak = envelopePeak (x, 1);

        // A faint reflection or two off the nearest surfaces, well under the crack.
        Signal reflections (s.size());

        for (int k = 0; k < 2; ++k)
        {
            const auto delay = (size_t) samplesFor (rng.range (0.002, 0.0045));
            const auto gain = (k == 0 ? 1.0 : -1.0) * rng.range (0.025, 0.045);

            for (size_t i = delay; i < s.size(); ++i)
                reflections[i] += gain * s[i - delay];
        }

        Biquad::lowPass (5000, 0.7).process (reflections);

        for (size_t i = 0; i < s.size(); ++i)
            s[i] += reflections[i];

        if (mic == 0)
        {
            // Ribbon: soft top, low-mid warmth.
            Biquad::lowPass (8000, 0.55).process (s);
            Biquad::lowPass (15000, 0.5).process (s);
            Biquad::peak (150, 0.7, 3.5).process (s);
            Biquad::peak (3000, 0.9, -2.0).process (s);
        }
        else
        {
            // Condenser: leaner lows, presence and air.
            Biquad::highPass (80, 0.7).process (s);
            Biquad::peak (200, 0.7, -2.5).process (s);
            Biquad::peak (5000, 0.7, 4.0).process (s);
            Biquad::highShelf (9000, 3.5).process (s);
        }

        // The microphones' colour changes the tone, hardly the level of a take.
        scale (s, (mic == 0 ? 1.0 : 0.9) * std::sqrt (dryPeak / envelopePeak (x, 1)));
        return x;
    }

    int closeLength (const std::array<Signal, 2>& x)
    {
        return endOfTake (x, 1, samplesFor (0.03), samplesFor (0.5));
    }
}

//==============================================================================
juce::AudioBuffer<float> ClapSynth::render (int slot) const
{
    const auto r = SampleLibraryLayout::recordingAt (slot);

    if (r.microphone <= 1)
    {
        auto x = closeTake (seed, r.type, r.velocityLayer, r.microphone, r.variation);
        const auto length = closeLength (x);   // before x is moved away
        return finish (std::move (x), 1, length);
    }

    if (r.microphone == 2)
    {
        const auto dry = renderDry (seed, r.type, r.velocityLayer, r.variation);
        Rng rng (mixSeed (seed, 3, r.type, r.velocityLayer, r.variation));
        const auto ir = roomResponse (rng);
        auto x = convolve (dry, ir[0], ir[1]);
        setPeakBelow (x, 2, envelopePeak ({ dry, {} }, 1), 3.0);

        // Never shorter than the close takes of the same clap.
        const auto closest = std::max (closeLength (closeTake (seed, r.type, r.velocityLayer, 0, r.variation)),
                                       closeLength (closeTake (seed, r.type, r.velocityLayer, 1, r.variation)));
        const auto length = std::max (closest, endOfTake (x, 2, samplesFor (0.1), samplesFor (1.0)));
        return finish (std::move (x), 2, length);
    }

    // Echo chamber: Snap's own takes and the shared echo set.
    const auto sourceType = r.type == SampleLibraryLayout::echoSetType ? SampleLibraryLayout::echoSetType : 3;
    const auto dry = renderDry (seed, sourceType, r.velocityLayer, r.variation);
    Rng rng (mixSeed (seed, 4, r.type, r.velocityLayer, r.variation));
    const auto rt = r.type == 3 ? rng.range (1.15, 1.35) : rng.range (1.3, 1.55);
    auto x = convolve (dry, chamberResponse (rng, rt), {});
    setPeakBelow (x, 1, envelopePeak ({ dry, {} }, 1), 3.0);

    const auto length = endOfTake (x, 1, samplesFor (1.0), samplesFor (2.0));
    return finish (std::move (x), 1, length);
}

bool ClapSynth::writeLibrary (const juce::File& dir, juce::String& error) const
{
    if (! dir.createDirectory())
    {
        error = "cannot create " + dir.getFullPathName();
        return false;
    }

    std::atomic<int> nextSlot { 0 };
    std::atomic<bool> failed { false };
    juce::CriticalSection errorLock;

    auto work = [&]
    {
        juce::WavAudioFormat wav;

        for (int slot; (slot = nextSlot.fetch_add (1)) < SampleLibraryLayout::numRecordings && ! failed;)
        {
            auto take = render (slot);

            // TPDF dither to 16 bits, seeded per take.
            Rng rng (mixSeed (seed, 5, slot));
            const auto lsb = 1.0 / 32768.0;

            for (int ch = 0; ch < take.getNumChannels(); ++ch)
            {
                for (int i = 0; i < take.getNumSamples(); ++i)
                {
                    const auto u1 = rng.uniform();
                    const auto u2 = rng.uniform();
                    // Half a step up: the writer truncates, and rounding keeps the floor low and centred.
                    take.setSample (ch, i, (float) juce::jlimit (-1.0, 32767.0 / 32768.0, take.getSample (ch, i) + (u1 - u2 + 0.5) * lsb));
                }
            }

            juce::MemoryBlock bytes;
            bool ok = false;

            {
                std::unique_ptr<juce::AudioFormatWriter> writer (
                    wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), sampleRate,
                                         (unsigned int) take.getNumChannels(), bitsPerSample, {}, 0));

                ok = writer != nullptr && writer->writeFromAudioSampleBuffer (take, 0, take.getNumSamples());
            }

            const auto file = dir.getChildFile (SampleLibraryLayout::entryName (slot));

            if (! ok || ! file.replaceWithData (bytes.getData(), bytes.getSize()))
            {
                const juce::ScopedLock sl (errorLock);
                error = "cannot write " + file.getFullPathName();
                failed = true;
            }
        }
    };

    const auto numThreads = (int) juce::jlimit (1u, 4u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;

    for (int i = 1; i < numThreads; ++i)
        threads.emplace_back (work);

    work();

    for (auto& t : threads)
        t.join();

    return ! failed;
}
