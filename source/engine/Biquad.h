#pragma once

/**
    One second-order section in double precision, direct form I, with the
    Audio EQ Cookbook's coefficient formulas (bandwidth in octaves).
*/
class Biquad
{
public:
    enum Type
    {
        lowPass = 0,
        highPass = 1,
        bandPass = 2,   // constant 0 dB peak gain
        notch = 3,
        peaking = 4,
        lowShelf = 5,
        highShelf = 6
    };

    Biquad();

    /** Stores the settings and recomputes the coefficients; the filter state is kept. */
    void set (int newType, double newGainDb, double newFrequency, double newSampleRate, double newBandwidth);

    void computeCoefficients();

    inline double process (double x) noexcept
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void reset() noexcept;

    /** Coefficients and state, for code that runs several sections side by
        side with exactly this section's arithmetic; the state goes back with setState. */
    struct Snapshot { double b0, b1, b2, a1, a2, x1, x2, y1, y2; };

    Snapshot getSnapshot() const noexcept { return { b0, b1, b2, a1, a2, x1, x2, y1, y2 }; }
    void setState (double newX1, double newX2, double newY1, double newY2) noexcept { x1 = newX1; x2 = newX2; y1 = newY1; y2 = newY2; }

    /** All four state values are zero (of either sign). */
    bool isAtRest() const noexcept { return x1 == 0.0 && x2 == 0.0 && y1 == 0.0 && y2 == 0.0; }

    /** Runs n samples of +0 through a section at rest with b0 > 0, whose output
        is then +0 throughout (+0 plus or minus any zero is +0): only the state moves. */
    void processSilence (int n) noexcept
    {
        if (n <= 0)
            return;

        x2 = n >= 2 ? 0.0 : x1;
        y2 = n >= 2 ? 0.0 : y1;
        x1 = 0.0;
        y1 = 0.0;
    }

    double getB0() const noexcept { return b0; }
    double getB1() const noexcept { return b1; }
    double getB2() const noexcept { return b2; }
    double getA1() const noexcept { return a1; }
    double getA2() const noexcept { return a2; }

    /** The filter state: previous inputs and outputs. */
    double getX1() const noexcept { return x1; }
    double getX2() const noexcept { return x2; }
    double getY1() const noexcept { return y1; }
    double getY2() const noexcept { return y2; }

private:
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    double sampleRate = 44100.0;
    double frequency = 1000.0;
    double bandwidth = 1.0;
    double gainDb = 0.0;
    int type = peaking;
};
