#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>

/**
    Test input for the engine's audio graph: plays a stereo buffer prepared
    beforehand, block after block, then silence. Renders without allocating.
*/
class BufferSource : public juce::AudioSource
{
public:
    BufferSource() = default;
    explicit BufferSource (const juce::AudioBuffer<float>& c) : content (c) {}

    void setContent (const juce::AudioBuffer<float>& c)  { content = c; position = 0; }
    void rewind()                                        { position = 0; }

    void prepareToPlay (int, double) override           { ++prepareCount; }
    void releaseResources() override                     { ++releaseCount; }

    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        ++pullCount;

        for (int ch = 0; ch < 2; ++ch)
        {
            const int source = juce::jmin (ch, content.getNumChannels() - 1);
            float* out = info.buffer->getWritePointer (ch, info.startSample);

            for (int i = 0; i < info.numSamples; ++i)
            {
                const int p = position + i;
                out[i] = (source >= 0 && p < content.getNumSamples()) ? content.getSample (source, p) : 0.0f;
            }
        }

        position += info.numSamples;
    }

    juce::AudioBuffer<float> content;
    int position = 0;
    int pullCount = 0;
    int prepareCount = 0;
    int releaseCount = 0;
};

/** A stereo buffer filled by f (channel, index). */
inline juce::AudioBuffer<float> makeSignal (int numSamples, const std::function<float (int, int)>& f)
{
    juce::AudioBuffer<float> b (2, numSamples);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (ch, i, f (ch, i));

    return b;
}

inline juce::AudioBuffer<float> makeSine (double frequency, double sampleRate, int numSamples, float amplitude)
{
    return makeSignal (numSamples, [=] (int, int i)
    {
        return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate);
    });
}

/** Deterministic white noise in -amplitude..amplitude, different on both channels. */
inline juce::AudioBuffer<float> makeNoise (int numSamples, float amplitude, juce::int64 seed = 1234)
{
    juce::Random random (seed);
    return makeSignal (numSamples, [&] (int, int) { return amplitude * (2.0f * random.nextFloat() - 1.0f); });
}

/**
    Renders numSamples of a stage, block by block, into regions of one long
    buffer (so every block after the first starts at a non-zero startSample).
*/
inline juce::AudioBuffer<float> renderBlocks (juce::AudioSource& stage, int numSamples, int blockSize)
{
    juce::AudioBuffer<float> out (2, numSamples);
    out.clear();

    for (int start = 0; start < numSamples; start += blockSize)
    {
        juce::AudioSourceChannelInfo info (&out, start, juce::jmin (blockSize, numSamples - start));
        stage.getNextAudioBlock (info);
    }

    return out;
}

/** Amplitude of the sinusoid of `frequency` in x[start .. start + count), by projection. */
inline double sineAmplitude (const float* x, int start, int count, double frequency, double sampleRate)
{
    double s = 0.0, c = 0.0;

    for (int i = start; i < start + count; ++i)
    {
        const double w = 2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate;
        s += x[i] * std::sin (w);
        c += x[i] * std::cos (w);
    }

    return 2.0 * std::sqrt (s * s + c * c) / count;
}

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }
