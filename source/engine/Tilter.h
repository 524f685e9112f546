#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** tan (pi x) for the normalised frequencies in use, as a polynomial. */
inline float tanApprox (float x) noexcept
{
    const float x2 = x * x;
    return x * (3.1415927f + x2 * (10.108047f + x2 * 55.787388f));
}

/** Topology-preserving-transform state-variable filter, one channel. */
struct TptFilter
{
    float g = 0.0f;     // frequency warp
    float k = 2.0f;     // 1 / Q
    float h = 1.0f;     // 1 / (1 + k g + g^2)
    float s1 = 0.0f;
    float s2 = 0.0f;

    /** f is the frequency divided by the sample rate. */
    void setup (float f, float q) noexcept
    {
        g = tanApprox (f);
        k = 1.0f / q;
        h = 1.0f / (1.0f + k * g + g * g);
    }

    void reset() noexcept { s1 = s2 = 0.0f; }

    void processLowpass (const float* in, float* out, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            float hp, bp, lp;
            tick (in[i], hp, bp, lp);
            out[i] = lp;
        }
    }

    void processHighpass (const float* in, float* out, int count) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
            float hp, bp, lp;
            tick (in[i], hp, bp, lp);
            out[i] = hp;
        }
    }

private:
    // Both outputs come from the same state update, so the modes share their states.
    inline void tick (float x, float& hp, float& bp, float& lp) noexcept
    {
        hp = (x - k * s1 - g * s1 - s2) * h;
        const float gh = g * hp;
        bp = gh + s1;
        const float gb = g * bp;
        lp = gb + s2;
        s1 = gh + bp;
        s2 = gb + lp;
    }
};

/** Moves a stored value linearly across one block: adds the step before each use, writes back at the end. */
struct LinearRamp
{
    LinearRamp (float& storedValue, float stepPerSample) noexcept
        : stored (&storedValue), value (storedValue), step (stepPerSample) {}

    inline float next() noexcept
    {
        value += step;
        return value;
    }

    void finish() noexcept { *stored = value; }

    float* stored;
    float value;
    float step;
};

/**
    The tilt stage of the output chain: negative tilts darken the sound with a
    lowpass, positive ones thin it with a highpass; the wet share follows the
    tilt with a dead zone around the centre and ramps across each block.
*/
class Tilter : public juce::AudioSource
{
public:
    Tilter() = default;
    ~Tilter() override = default;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** For a region the caller has just cleared (all +0): filters it as
        getNextAudioBlock would, without pulling the source. True when the
        region is still all +0 afterwards. */
    bool processSilence (const juce::AudioSourceChannelInfo& info);

    /** Filters a region the source has already rendered into. */
    void processAfterSource (const juce::AudioSourceChannelInfo& info) { process (info, false); }

    /** t from -1 (dark) to +1 (thin). */
    void setTilt (float t)                          { tiltAmount = 0.6f * t; }
    void setSource (juce::AudioSource* newSource)   { source = newSource; }

    float getWetMix() const noexcept                { return wetMix; }
    const TptFilter& getLeftFilter() const noexcept { return left; }
    const TptFilter& getRightFilter() const noexcept { return right; }

private:
    /** Filters the region; true when it is still all +0 afterwards (only
        possible when the input was). */
    bool process (const juce::AudioSourceChannelInfo& info, bool inputSilent);

    float tiltAmount = 0.0f;
    float wetMix = 0.0f;
    float fBase = 0.0f;
    float fNeg = 0.0f;
    float fPos = 0.0f;
    TptFilter left, right;
    juce::AudioBuffer<float> scratch;
    juce::AudioSource* source = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Tilter)
};
