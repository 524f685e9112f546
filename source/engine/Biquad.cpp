/*
 * Turns the stored settings into coefficients for the seven cookbook types, each divided by a0.
 * The past samples are never touched here, so set can change the response while sound continues.
 * Settings that give non-finite coefficients fall back to pass-through.
 */
#include "Biquad.h"

#include <cmath>

Biquad::Biquad()
{
    // Only the state is zeroed. The coefficients keep their pass-through initial values, because
    // computeCoefficients is not run until set is called.
    reset();
}

void Biquad::set (int newType, double newGainDb, double newFrequency, double newSampleRate, double newBandwidth)
{
    type = newType;
    gainDb = newGainDb;
    frequency = newFrequency;
    sampleRate = newSampleRate;
    bandwidth = newBandwidth;
    computeCoefficients();
}

void Biquad::computeCoefficients()
{
    const double pi = 3.141592653589793;

    // A is the square root of the linear gain, so +6 dB gives about 1.41. Only peaking and the two
    // shelves use it.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w0 = 2.0 * pi * frequency / sampleRate;
    const double s = std::sin (w0);
    const double c = std::cos (w0);
    // Turns the bandwidth in octaves into alpha. At 1 kHz, 44.1 kHz and 1 octave, w0 ≈ 0.1425 and
    // alpha ≈ 0.0504. At w0 = 0 or pi, s is 0 and alpha is undefined.
    const double alpha = s * std::sinh (std::log (2.0) / 2.0 * bandwidth * w0 / s);
    // The shelves use beta * s in place of alpha, so their slope does not follow the bandwidth
    // setting.
    const double beta = std::sqrt (2.0 * A);

    double nb0 = 1.0, nb1 = 0.0, nb2 = 0.0, na0 = 1.0, na1 = 0.0, na2 = 0.0;

    switch (type)
    {
        case lowPass:
            nb0 = (1.0 - c) / 2.0;  nb1 = 1.0 - c;  nb2 = (1.0 - c) / 2.0;
            na0 = 1.0 + alpha;      na1 = -2.0 * c; na2 = 1.0 - alpha;
            break;

        case highPass:
            nb0 = (1.0 + c) / 2.0;  nb1 = -(1.0 + c); nb2 = (1.0 + c) / 2.0;
            na0 = 1.0 + alpha;      na1 = -2.0 * c;   na2 = 1.0 - alpha;
            break;

        case bandPass:
            nb0 = alpha;            nb1 = 0.0;        nb2 = -alpha;
            na0 = 1.0 + alpha;      na1 = -2.0 * c;   na2 = 1.0 - alpha;
            break;

        case notch:
            nb0 = 1.0;              nb1 = -2.0 * c;   nb2 = 1.0;
            na0 = 1.0 + alpha;      na1 = -2.0 * c;   na2 = 1.0 - alpha;
            break;

        case peaking:
            nb0 = 1.0 + alpha * A;  nb1 = -2.0 * c;   nb2 = 1.0 - alpha * A;
            na0 = 1.0 + alpha / A;  na1 = -2.0 * c;   na2 = 1.0 - alpha / A;
            break;

        case lowShelf:
            nb0 = A * ((A + 1.0) - (A - 1.0) * c + beta * s);
            nb1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * c);
            nb2 = A * ((A + 1.0) - (A - 1.0) * c - beta * s);
            na0 = (A + 1.0) + (A - 1.0) * c + beta * s;
            na1 = -2.0 * ((A - 1.0) + (A + 1.0) * c);
            na2 = (A + 1.0) + (A - 1.0) * c - beta * s;
            break;

        case highShelf:
            nb0 = A * ((A + 1.0) + (A - 1.0) * c + beta * s);
            nb1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c);
            nb2 = A * ((A + 1.0) + (A - 1.0) * c - beta * s);
            na0 = (A + 1.0) - (A - 1.0) * c + beta * s;
            na1 = 2.0 * ((A - 1.0) - (A + 1.0) * c);
            na2 = (A + 1.0) - (A - 1.0) * c - beta * s;
            break;

        // An unknown type keeps the identity values set above and passes the signal unchanged.
        default:
            break;
    }

    // Dividing by na0 is what lets process assume a0 = 1.
    const double nextB0 = nb0 / na0, nextB1 = nb1 / na0, nextB2 = nb2 / na0;
    const double nextA1 = na1 / na0, nextA2 = na2 / na0;

    // A design at 0 Hz or at Nyquist (or from non-finite settings) has no defined
    // coefficients; one NaN would poison the state for good, so pass the signal through.
    if (! (std::isfinite (nextB0) && std::isfinite (nextB1) && std::isfinite (nextB2)
            && std::isfinite (nextA1) && std::isfinite (nextA2)))
    {
        b0 = 1.0; b1 = 0.0; b2 = 0.0; a1 = 0.0; a2 = 0.0;
        return;
    }

    b0 = nextB0; b1 = nextB1; b2 = nextB2;
    a1 = nextA1; a2 = nextA2;
}

void Biquad::reset() noexcept
{
    // The coefficients are left alone; only the memory of past inputs and outputs is cleared.
    x1 = x2 = y1 = y2 = 0.0;
}
