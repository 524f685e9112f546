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

    static juce::Image draw (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::String& caption,
                             const std::vector<Marker>& markers = {}, int width = 1600, int height = 520);

    /** Writes the picture as a PNG; false when the file cannot be written. */
    static bool writePng (const juce::Image& image, const juce::File& file);
};
