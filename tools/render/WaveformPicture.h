#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

/**
    Draws a stereo render as a waveform overview: one lane per channel with
    the minimum and maximum of the samples under each pixel column, a time
    grid in seconds and a caption. Software rendering only, no display needed.
*/
struct WaveformPicture
{
    struct Marker
    {
        double seconds = 0.0;
        juce::String label;
    };

    /** What the picture shows of a render, gathered as the render goes: the
        lowest and highest sample of each channel under each pixel column, and
        the peak. The render's length must be known from the start. */
    class Overview
    {
    public:
        Overview (juce::int64 totalSamples, int numColumns);

        /** The next numSamples of the render, in order; channels beyond 2 are ignored. */
        void add (const float* const* channels, int numChannels, int numSamples);

        juce::int64 getTotalSamples() const noexcept { return total; }
        int getNumColumns() const noexcept           { return columns; }
        float getPeak() const noexcept               { return peak; }
        float getLow (int channel, int column) const  { return low[(size_t) channel][(size_t) column]; }
        float getHigh (int channel, int column) const { return high[(size_t) channel][(size_t) column]; }
        bool hasChannel (int channel) const noexcept  { return channel < seenChannels; }

    private:
        juce::int64 columnStart (int column) const noexcept { return (juce::int64) column * total / columns; }

        juce::int64 total;
        int columns;
        juce::int64 added = 0;
        int nextColumn = 0;
        int seenChannels = 0;
        float peak = 0.0f;
        std::vector<float> low[2], high[2];
    };

    /** Pixel columns of the waveform in a picture of this width. */
    static int waveColumns (int width = 1600) noexcept { return juce::jmax (1, width - 32); }

    static juce::Image draw (const Overview& overview, double sampleRate, const juce::String& caption,
                             const std::vector<Marker>& markers = {}, int width = 1600, int height = 520);

    static juce::Image draw (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::String& caption,
                             const std::vector<Marker>& markers = {}, int width = 1600, int height = 520);

    /** Writes the picture as a PNG; false when the file cannot be written. */
    static bool writePng (const juce::Image& image, const juce::File& file);
};
