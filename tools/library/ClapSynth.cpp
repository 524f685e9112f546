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

    double peakOf (const Signal& x)
    {
        double p = 0;

        for (auto v : x)
            p = std::max (p, std::abs (v));

        return p;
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

    //==========================================================================
    // How each clap type sounds: ranges drawn per variation.
    struct Voice
    {
        double fcLo, fcHi;          // main resonance (Hz)
        double qLo, qHi;
        double attackMs, decayMs;   // burst envelope
        double hiss;                // broadband part
        double bright;              // high band above 3.5 kHz
        double body, bodyHz, bodyQ; // palm / cavity resonance
        double second;              // second, higher resonance
        double lowPassScale;        // scales the layer's low-pass corner
        double preClickChance;      // fingers touching before the palms
        double click;               // the snap's finger-on-palm crack
    };

    const Voice& voiceFor (int type)
    {
        static const Voice voices[] = {
            // Basic: a plain, mid-centred clap
            { 1050, 1400, 3.5, 5.0, 1.2, 11.0, 0.45, 0.35, 0.15, 260, 1.2, 0.35, 1.0, 0.6, 0.0 },
            // Bright: higher, wider resonance, more air, quicker
            { 1900, 2500, 2.2, 3.4, 0.6, 8.0, 0.55, 0.95, 0.06, 320, 1.2, 0.45, 1.35, 0.7, 0.0 },
            // Soft: cupped hands, low resonance, slow attack, dull and longer
            { 750, 950, 4.5, 7.0, 3.5, 22.0, 0.25, 0.05, 0.3, 200, 1.0, 0.2, 0.45, 0.1, 0.0 },
            // Snap: finger snap, sharp crack with a ringing high resonance
            { 2300, 2900, 9.0, 14.0, 0.12, 5.5, 0.35, 0.7, 0.2, 1100, 3.0, 0.25, 1.4, 0.0, 1.6 },
            // Source of the echo-chamber set: a generic clap
            { 1100, 1450, 3.5, 5.0, 1.0, 10.0, 0.45, 0.45, 0.15, 260, 1.2, 0.35, 1.0, 0.5, 0.0 },
        };

        return voices[juce::jlimit (0, 4, type)];
    }

    double layerPosition (int layer) { return (juce::jlimit (1, 5, layer) - 1) / 4.0; }

    /** The dry clap of one take: the same for every microphone. */
    Signal renderDry (std::uint64_t seed, int type, int layer, int variation)
    {
        Rng rng (mixSeed (seed, 1, type, layer, variation));
        const auto& v = voiceFor (type);
        const auto l = layerPosition (layer);

        const auto fc = rng.range (v.fcLo, v.fcHi) * (0.8 + 0.4 * l);
        const auto q = rng.range (v.qLo, v.qHi);
        const auto attack = v.attackMs * 1.0e-3 * (1.5 - 0.75 * l) * rng.range (0.8, 1.25);
        const auto decay = v.decayMs * 1.0e-3 * (1.0 + 0.15 * l) * rng.range (0.85, 1.15);
        const auto secondRatio = rng.range (1.6, 2.3);
        const auto body = v.body * rng.range (0.7, 1.3);
        const auto bright = v.bright * (0.25 + 0.75 * l) * rng.range (0.8, 1.2);
        const auto lowPass = (3500.0 + 14500.0 * l) * v.lowPassScale * rng.range (0.9, 1.1);
        const auto levelDb = -25.0 + 20.0 * l + rng.range (-0.8, 0.8);

        const auto onset = 0.002;
        const auto length = samplesFor (onset + attack + 9.0 * decay + 0.01);
        const auto onsetSample = samplesFor (onset);

        Signal burst ((size_t) length);

        for (int i = 0; i < length; ++i)
        {
            const auto t = (i - onsetSample) / fs;
            double e = 0;

            if (t >= 0 && t < attack)
                e = std::pow (std::sin (0.5 * pi * t / attack), 2.0);
            else if (t >= attack)
                e = std::exp (-(t - attack) / decay);

            burst[(size_t) i] = rng.gauss() * e;
        }

        auto unit = [] (Signal x)
        {
            const auto r = rmsOf (x);

            if (r > 0)
                scale (x, 1.0 / r);

            return x;
        };

        const auto main = unit (filtered (burst, Biquad::bandPass (fc, q)));
        const auto upper = unit (filtered (burst, Biquad::bandPass (fc * secondRatio, q * 0.8)));
        const auto hiss = unit (filtered (burst, Biquad::highPass (400, 0.7)));
        const auto air = unit (filtered (burst, Biquad::highPass (3500, 0.7)));
        const auto palm = unit (filtered (burst, Biquad::bandPass (v.bodyHz * rng.range (0.85, 1.15), v.bodyQ)));

        Signal clap ((size_t) length);

        for (size_t i = 0; i < clap.size(); ++i)
            clap[i] = main[i] + v.second * upper[i] + v.hiss * hiss[i] + bright * air[i] + body * palm[i];

        // Short clicks: fingers meeting before the palms, or the snap's crack.
        auto addClick = [&] (int at, double widthMs, double amplitude)
        {
            const auto width = std::max (4, samplesFor (widthMs * 1.0e-3));
            Signal click ((size_t) length);

            for (int i = 0; i < width && at + i < length; ++i)
                if (at + i >= 0)
                    click[(size_t) (at + i)] = rng.gauss() * std::pow (std::sin (pi * (i + 0.5) / width), 2.0);

            Biquad::highPass (900, 0.7).process (click);
            const auto p = peakOf (click);
            const auto target = amplitude * peakOf (clap);

            for (size_t i = 0; i < clap.size(); ++i)
                clap[i] += p > 0 ? click[i] * target / p : 0.0;
        };

        if (rng.chance (v.preClickChance))
        {
            const auto clicks = rng.chance (0.3) ? 2 : 1;

            for (int c = 0; c < clicks; ++c)
            {
                // One draw per statement: argument order is up to the compiler.
                const auto amplitude = rng.range (0.15, 0.4);
                const auto widthMs = rng.range (0.2, 0.4);
                const auto before = rng.range (0.4, 1.8) * 1.0e-3;
                addClick (onsetSample - samplesFor (before), widthMs, amplitude);
            }
        }

        if (v.click > 0)
        {
            const auto amplitude = v.click * (0.6 + 0.4 * l) * rng.range (0.85, 1.15);
            const auto widthMs = rng.range (0.06, 0.12);
            addClick (onsetSample, widthMs, amplitude);
        }

        Biquad::lowPass (lowPass, 0.707).process (clap);
        Biquad::highPass (45, 0.707).process (clap);

        const auto p = peakOf (clap);

        if (p > 0)
            scale (clap, std::pow (10.0, levelDb / 20.0) / p);

        return clap;
    }

    //==========================================================================
    // Impulse responses: decaying, filtered noise.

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

    double energyOf (const Signal& x)
    {
        double e = 0;

        for (auto v : x)
            e += v * v;

        return e;
    }

    /** What the close microphones pick up besides the direct sound: a desk
        and floor reflection and a faint trace of the room. */
    Signal closeResponse (Rng& rng)
    {
        const auto length = samplesFor (0.09);
        Signal ir ((size_t) length);
        ir[0] = 1.0;

        Signal early ((size_t) length);

        for (int k = 0; k < 3; ++k)
            early[(size_t) samplesFor (rng.range (2.5e-3, 7.0e-3))] += (k % 2 == 0 ? 1.0 : -1.0) * rng.range (0.15, 0.3);

        Biquad::lowPass (5000, 0.7).process (early);

        auto tail = diffuseTail (rng, length - samplesFor (0.008), 0.004, 0.3, 0.18);
        scale (tail, std::sqrt (0.0015 / energyOf (tail)));

        for (size_t i = 0; i < ir.size(); ++i)
            ir[i] += early[i];

        for (size_t i = 0; i < tail.size(); ++i)
            ir[i + (size_t) samplesFor (0.008)] += tail[i];

        return ir;
    }

    /** A small, fairly live room heard by a spaced pair a few metres away. */
    std::array<Signal, 2> roomResponse (Rng& rng)
    {
        const auto rtLow = rng.range (0.3, 0.36);
        const auto rtHigh = rtLow * 0.8;
        const auto preDelay = samplesFor (rng.range (0.004, 0.007));
        const auto length = preDelay + samplesFor (rtLow * 1.15);
        std::array<Signal, 2> ir;

        for (int ch = 0; ch < 2; ++ch)
        {
            auto& h = ir[(size_t) ch];
            h.assign ((size_t) length, 0.0);

            // Direct sound, a little duller for the distance; the pair is not centred.
            Signal direct ((size_t) length);
            direct[(size_t) (preDelay + (ch == 0 ? 0 : samplesFor (rng.range (0.0, 0.0006))))] = ch == 0 ? 0.4 : 0.34;

            for (int k = 0; k < 12; ++k)
            {
                const auto t = rng.range (0.003, 0.04);
                direct[(size_t) (preDelay + samplesFor (t))] += (rng.chance (0.5) ? 1.0 : -1.0) * 0.3 * std::exp (-t / 0.03);
            }

            Biquad::lowPass (7000, 0.7).process (direct);

            auto tail = diffuseTail (rng, length - preDelay - samplesFor (0.006), 0.012, rtLow, rtHigh);
            scale (tail, std::sqrt (2.0 / energyOf (tail)));

            for (size_t i = 0; i < h.size(); ++i)
                h[i] = direct[i];

            for (size_t i = 0; i < tail.size(); ++i)
                h[i + (size_t) (preDelay + samplesFor (0.006))] += tail[i];

            Biquad::highPass (40, 0.7).process (h);
        }

        return ir;
    }

    /** A dense, dark echo chamber heard by its one return microphone; no
        direct sound. */
    Signal chamberResponse (Rng& rng, double rtLow)
    {
        const auto preDelay = samplesFor (rng.range (0.012, 0.02));
        const auto length = preDelay + samplesFor (rtLow * 1.1);
        Signal h ((size_t) length);

        auto tail = diffuseTail (rng, length - preDelay, 0.03, rtLow, rtLow * 0.5);
        scale (tail, std::sqrt (1.0 / energyOf (tail)));

        for (size_t i = 0; i < tail.size(); ++i)
            h[i + (size_t) preDelay] = tail[i];

        Biquad::highPass (180, 0.7).process (h);
        Biquad::peak (1200, 0.9, 2.0).process (h);
        Biquad::lowPass (6500, 0.7).process (h);
        return h;
    }

    //==========================================================================
    constexpr double silence = 6.3e-4;   // -64 dBFS: takes end below this

    /** Frames up to the last sample above the floor, plus a short fade. */
    int audibleLength (const std::array<Signal, 2>& x, int channels, int minimum, int maximum)
    {
        int last = 0;

        for (int ch = 0; ch < channels; ++ch)
            for (int i = (int) x[(size_t) ch].size(); --i > last;)
                if (std::abs (x[(size_t) ch][(size_t) i]) > silence)
                {
                    last = i;
                    break;
                }

        return juce::jlimit (minimum, maximum, last + samplesFor (0.003));
    }

    juce::AudioBuffer<float> finish (std::array<Signal, 2> x, int channels, int length, double fadeSeconds)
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
        const auto dry = renderDry (seed, type, layer, variation);
        Rng rng (mixSeed (seed, 2, type, layer, variation));
        auto x = convolve (dry, closeResponse (rng), {});

        auto& s = x[0];

        if (mic == 0)
        {
            // Ribbon: soft top, low-mid warmth.
            Biquad::lowPass (10000, 0.55).process (s);
            Biquad::lowPass (15000, 0.5).process (s);
            Biquad::peak (150, 0.7, 3.5).process (s);
            Biquad::peak (3000, 0.9, -2.0).process (s);
        }
        else
        {
            // Condenser: leaner lows, presence and air.
            Biquad::highPass (80, 0.7).process (s);
            Biquad::peak (200, 0.7, -2.5).process (s);
            Biquad::peak (3500, 0.7, 4.0).process (s);
            Biquad::highShelf (9000, 3.5).process (s);
            scale (s, 0.8);
        }

        return x;
    }

    int closeLength (const std::array<Signal, 2>& x)
    {
        return audibleLength (x, 1, samplesFor (0.03), samplesFor (0.5));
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
        return finish (std::move (x), 1, length, 0.003);
    }

    if (r.microphone == 2)
    {
        const auto dry = renderDry (seed, r.type, r.velocityLayer, r.variation);
        Rng rng (mixSeed (seed, 3, r.type, r.velocityLayer, r.variation));
        const auto ir = roomResponse (rng);
        auto x = convolve (dry, ir[0], ir[1]);

        for (auto& ch : x)
            scale (ch, 0.8);

        // Never shorter than the close takes of the same clap.
        const auto closest = std::max (closeLength (closeTake (seed, r.type, r.velocityLayer, 0, r.variation)),
                                       closeLength (closeTake (seed, r.type, r.velocityLayer, 1, r.variation)));
        const auto length = std::max (closest, audibleLength (x, 2, samplesFor (0.1), samplesFor (1.0)));
        return finish (std::move (x), 2, length, 0.004);
    }

    // Echo chamber: Snap's own takes and the shared echo set.
    const auto sourceType = r.type == SampleLibraryLayout::echoSetType ? SampleLibraryLayout::echoSetType : 3;
    const auto dry = renderDry (seed, sourceType, r.velocityLayer, r.variation);
    Rng rng (mixSeed (seed, 4, r.type, r.velocityLayer, r.variation));
    const auto rt = r.type == 3 ? rng.range (1.3, 1.6) : rng.range (1.5, 1.9);
    auto x = convolve (dry, chamberResponse (rng, rt), {});
    scale (x[0], 0.7);

    const auto length = audibleLength (x, 1, samplesFor (1.0), samplesFor (2.0));
    return finish (std::move (x), 1, length, 0.15);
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
                    take.setSample (ch, i, (float) juce::jlimit (-1.0, 32767.0 / 32768.0, take.getSample (ch, i) + (u1 - u2) * lsb));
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
