#pragma once

#include <cmath>

/**
    Feed-forward, stereo-linked compressor in double precision, one sample
    frame at a time. The per-sample operations are inline; everything that
    recomputes a coefficient is virtual and runs only on a change.
*/
namespace chunkware_simple
{

/** One-pole smoother with a time constant in milliseconds. */
class EnvelopeDetector
{
public:
    EnvelopeDetector (double timeConstantMs, double rateHz)
        : sampleRate (rateHz), timeConstant (timeConstantMs)
    {
        EnvelopeDetector::updateCoefficient();
    }

    virtual ~EnvelopeDetector() = default;

    virtual void setTimeConstant (double ms)
    {
        timeConstant = ms;
        updateCoefficient();
    }

    virtual double getTimeConstant() const      { return timeConstant; }

    virtual void setSampleRate (double rateHz)
    {
        sampleRate = rateHz;
        updateCoefficient();
    }

    virtual double getSampleRate() const        { return sampleRate; }

    virtual void updateCoefficient()
    {
        coefficient = std::exp (-1000.0 / (timeConstant * sampleRate));
    }

    double getCoefficient() const noexcept      { return coefficient; }

    inline void step (double input, double& state) const noexcept
    {
        state = input + coefficient * (state - input);
    }

protected:
    double sampleRate;
    double timeConstant;
    double coefficient = 0.0;
};

/** An attack and a release detector, picked per sample by the signal's direction. */
class AttRelEnvelope
{
public:
    AttRelEnvelope (double attackMs, double releaseMs, double rateHz)
        : attack (attackMs, rateHz), release (releaseMs, rateHz)
    {
    }

    virtual ~AttRelEnvelope() = default;

    virtual void setAttack (double ms)          { attack.setTimeConstant (ms); }
    virtual double getAttack() const            { return attack.getTimeConstant(); }
    virtual void setRelease (double ms)         { release.setTimeConstant (ms); }
    virtual double getRelease() const           { return release.getTimeConstant(); }

    virtual void setSampleRate (double rateHz)
    {
        attack.setSampleRate (rateHz);
        release.setSampleRate (rateHz);
    }

    virtual double getSampleRate() const        { return attack.getSampleRate(); }

    inline void step (double input, double& state) const noexcept
    {
        if (input > state)
            attack.step (input, state);
        else
            release.step (input, state);
    }

protected:
    EnvelopeDetector attack;
    EnvelopeDetector release;
};

/** Threshold, ratio and the gain computer on top of the attack/release envelope. */
class SimpleComp : public AttRelEnvelope
{
public:
    // Added before every logarithm and to the detector input; also the envelope's resting value.
    static constexpr double floorValue = 1e-25;

    SimpleComp() : AttRelEnvelope (10.0, 100.0, 44100.0) {}
    ~SimpleComp() override = default;

    virtual void setThreshold (double dB)       { thresholdDb = dB; }
    virtual void setRatio (double r)            { ratio = r; }
    virtual double getThreshold() const         { return thresholdDb; }
    virtual double getRatio() const             { return ratio; }
    virtual void resetEnvelope()                { envelopeDb = floorValue; }

    /** The smoothed overshoot in dB (plus the floor). */
    double getEnvelope() const noexcept         { return envelopeDb; }

    inline void process (double& left, double& right) noexcept
    {
        const double l = std::abs (left);
        const double r = std::abs (right);
        processWithKey (left, right, l >= r ? l : r);
    }

    inline void processWithKey (double& left, double& right, double key) noexcept
    {
        const double keyDb = std::log (floorValue + std::abs (key)) * 8.685889638065037; // 20 / ln 10

        double overDb = keyDb - thresholdDb;

        // Written so that a NaN key counts as "below": the envelope must never take it in.
        if (! (overDb >= 0.0))
            overDb = 0.0;

        overDb += floorValue;

        const double previous = envelopeDb;
        AttRelEnvelope::step (overDb, envelopeDb);

        // Released towards the floor, the recursion stalls a few units in the
        // last place above it (each step rounds back to where it was) and would
        // never count as at rest again. The gain there is exactly 1 either way.
        if (envelopeDb == previous && overDb == floorValue)
            envelopeDb = floorValue;

        const double gain = std::exp (0.11512925464970228 * (envelopeDb - floorValue) * (ratio - 1.0)); // ln 10 / 20
        left *= gain;
        right *= gain;
    }

private:
    double thresholdDb = 0.0;
    double ratio = 1.0;
    double envelopeDb = floorValue;
};

} // namespace chunkware_simple
