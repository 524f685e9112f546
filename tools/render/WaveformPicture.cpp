/*
 * Draws a stereo render as a picture with one lane per channel, a time grid, note markers and a
 * caption, and writes it as a PNG. Overview gathers, chunk by chunk and in order, the lowest and
 * highest sample under each pixel column plus the overall peak. The length it is given at
 * construction is final, and samples beyond it are dropped. The AudioBuffer form of draw builds an
 * Overview with one add call and hands it to the Overview form, which reads the columns back and
 * scales them to the peak. writePng encodes any such image to a file.
 */
#include "WaveformPicture.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Five colours are given as ARGB hex and so are opaque; waveColour is built from RGB
    // components and is opaque as well.
    const juce::Colour background (0xff15171a);
    const juce::Colour laneColour (0xff1f2226);
    const juce::Colour gridColour (0xff3a3f46);
    const juce::Colour textColour (0xffc8ccd2);
    const juce::Colour waveColour (224, 133, 51);
    const juce::Colour markerColour (0xff6fa8dc);
}

// A negative length becomes 0 and the column count becomes at least 1, so columnStart never
// divides by zero. Both channels get zeroed arrays, so each column's low starts at 0 and its high
// starts at 0. Every drawn column therefore reaches the centre line.
WaveformPicture::Overview::Overview (juce::int64 totalSamples, int numColumns)
    : total (juce::jmax ((juce::int64) 0, totalSamples)), columns (juce::jmax (1, numColumns))
{
    for (int ch = 0; ch < 2; ++ch)
    {
        low[ch].assign ((size_t) columns, 0.0f);
        high[ch].assign ((size_t) columns, 0.0f);
    }
}

void WaveformPicture::Overview::add (const float* const* channels, int numChannels, int numSamples)
{
    // Clamps the chunk to what is left of the declared length. For example, with a total of 1000,
    // 900 already added and 512 offered, only 100 are taken; a negative count becomes 0.
    numSamples = (int) juce::jmin ((juce::int64) juce::jmax (0, numSamples), total - added);

    if (numSamples <= 0)
        return;

    // seenChannels keeps the widest call seen, so a mono render leaves hasChannel (1) false and
    // draw shows channel 0 in both lanes.
    const int used = juce::jmin (2, numChannels);
    seenChannels = juce::jmax (seenChannels, used);

    for (int ch = 0; ch < used; ++ch)
        for (int i = 0; i < numSamples; ++i)
            peak = std::max (peak, std::abs (channels[ch][i]));

    // These are absolute sample positions in the render; channels[ch] is indexed from start.
    const auto start = added, end = added + numSamples;

    // Column x covers [x N / W, max (that + 1, (x + 1) N / W)): each column is
    // finished before the chunk that ends past it moves on.
    while (nextColumn < columns)
    {
        // For example, with 10 samples over 4 columns the starts are 0, 2, 5 and 7. With 2 samples
        // over 4 columns the from + 1 floor gives [0,1), [0,1), [1,2), [1,2), so no column is
        // empty; jmin keeps the end within total.
        const auto from = columnStart (nextColumn);
        const auto to = juce::jmin (total, std::max (from + 1, columnStart (nextColumn + 1)));

        // This column begins after this chunk, so it and all later columns wait for the next call.
        if (from >= end)
            break;

        for (int ch = 0; ch < used; ++ch)
        {
            float lo = low[ch][(size_t) nextColumn], hi = high[ch][(size_t) nextColumn];

            // Only the part of the column that lies inside this chunk is merged into the stored
            // range.
            for (auto i = std::max (from, start); i < std::min (to, end); ++i)
            {
                lo = std::min (lo, channels[ch][i - start]);
                hi = std::max (hi, channels[ch][i - start]);
            }

            low[ch][(size_t) nextColumn] = lo;
            high[ch][(size_t) nextColumn] = hi;
        }

        // The column runs on into later samples, so nextColumn stays put and the next call merges
        // into the same column.
        if (to > end)
            break;

        ++nextColumn;
    }

    added = end;
}

juce::Image WaveformPicture::draw (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::String& caption,
                                   const std::vector<Marker>& markers, int width, int height)
{
    // waveColumns (width) equals the lane width that draw gets from reduced (16), so there is one
    // column per pixel.
    Overview overview (audio.getNumSamples(), waveColumns (width));
    overview.add (audio.getArrayOfReadPointers(), audio.getNumChannels(), audio.getNumSamples());
    return draw (overview, sampleRate, caption, markers, width, height);
}

juce::Image WaveformPicture::draw (const Overview& overview, double sampleRate, const juce::String& caption,
                                   const std::vector<Marker>& markers, int width, int height)
{
    // A cleared software RGB image, so no display or GPU context is needed.
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);

    const auto numSamples = overview.getTotalSamples();
    // A non-positive sample rate gives 0 seconds; xForSeconds then puts every line and marker at
    // the lane's left edge.
    const double seconds = sampleRate > 0.0 ? (double) numSamples / sampleRate : 0.0;

    // Layout: a 16 px margin, 34 px for the caption and 22 px for the time labels. For example, a
    // height of 520 leaves a body of 432 and two lanes of 211 with a 10 px gap.
    const auto area = juce::Rectangle<int> (0, 0, width, height).reduced (16);
    auto body = area.withTrimmedTop (34).withTrimmedBottom (22);
    const int laneGap = 10;
    const int laneHeight = (body.getHeight() - laneGap) / 2;
    const juce::Rectangle<int> lanes[2] = { body.removeFromTop (laneHeight), body.withTrimmedTop (laneGap).withHeight (laneHeight) };

    g.setColour (textColour);
    g.setFont (juce::Font (17.0f, juce::Font::bold));
    g.drawText (caption, area.withHeight (26), juce::Justification::centredLeft);

    const auto xForSeconds = [&] (double t)
    {
        // Linear in t, so markers past the end fall right of the lane.
        return (float) lanes[0].getX() + (float) (seconds > 0.0 ? t / seconds : 0.0) * (float) lanes[0].getWidth();
    };

    // Time grid: a line every second (every tenth when short), labelled below.
    const double step = seconds > 4.0 ? 1.0 : 0.1;
    g.setFont (juce::Font (12.0f));

    for (int lane = 0; lane < 2; ++lane)
    {
        g.setColour (laneColour);
        g.fillRect (lanes[lane]);
    }

    // The small epsilon keeps a line at exactly the render's end, which the accumulated 0.1 steps
    // would otherwise miss by rounding.
    for (double t = 0.0; t <= seconds + 1.0e-9; t += step)
    {
        const float x = xForSeconds (t);
        g.setColour (gridColour);

        for (const auto& lane : lanes)
            g.drawVerticalLine ((int) x, (float) lane.getY(), (float) lane.getBottom());

        g.setColour (textColour);
        // Tenth-second steps are labelled with one decimal, whole seconds with none.
        g.drawText (juce::String (t, step < 1.0 ? 1 : 0) + " s", juce::Rectangle<float> (x - 30.0f, (float) lanes[1].getBottom() + 3.0f, 60.0f, 16.0f),
                    juce::Justification::centred);
    }

    for (const auto& m : markers)
    {
        const float x = xForSeconds (m.seconds);
        g.setColour (markerColour.withAlpha (0.6f));

        for (const auto& lane : lanes)
            g.drawVerticalLine ((int) x, (float) lane.getY(), (float) lane.getY() + 14.0f);

        g.setColour (markerColour);
        g.setFont (juce::Font (11.0f));
        g.drawText (m.label, juce::Rectangle<float> (x + 2.0f, (float) lanes[0].getY() + 1.0f, 80.0f, 12.0f), juce::Justification::centredLeft);
    }

    // The waveform, scaled to the loudest sample so that quiet renders stay visible.
    const float peak = std::max (overview.getPeak(), 1.0e-6f);
    // The 1e-6 floor keeps a silent render from dividing by zero; its columns are all 0 and draw
    // flat.
    const float scale = 1.0f / peak;
    const char* const names[] = { "L", "R" };

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& lane = lanes[ch];
        // A lane whose channel was never added shows channel 0.
        const int src = overview.hasChannel (ch) ? ch : 0;
        const float centre = (float) lane.getCentreY();
        // 0.46 of the lane height leaves a small margin at full scale.
        const float half = (float) lane.getHeight() * 0.46f;

        g.setColour (gridColour);
        g.drawHorizontalLine ((int) centre, (float) lane.getX(), (float) lane.getRight());

        g.setColour (waveColour);

        if (overview.hasChannel (src) && numSamples > 0)
        {
            // The jmin guards against an Overview built for a different width than this picture.
            for (int x = 0; x < std::min (lane.getWidth(), overview.getNumColumns()); ++x)
            {
                const float top = centre - overview.getHigh (src, x) * scale * half;
                const float bottom = centre - overview.getLow (src, x) * scale * half;
                // Every column is at least one pixel tall, so silence still shows a line.
                g.drawVerticalLine (lane.getX() + x, top, std::max (bottom, top + 1.0f));
            }
        }

        g.setColour (textColour);
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.drawText (names[ch], lane.withWidth (24).withHeight (20).translated (4, 2), juce::Justification::centredLeft);
    }

    g.setColour (textColour);
    g.setFont (juce::Font (12.0f));
    // The peak used for scaling, in dB with a -200 dB floor, so the reader knows what the lane
    // edges mean.
    g.drawText ("full scale of the picture: " + juce::String (juce::Decibels::gainToDecibels (peak, -200.0f), 1) + " dBFS",
                area.withHeight (26), juce::Justification::centredRight);

    return image;
}

bool WaveformPicture::writePng (const juce::Image& image, const juce::File& file)
{
    // Missing folders are created. An existing file is removed first because a FileOutputStream on
    // it would write after its old contents.
    file.getParentDirectory().createDirectory();
    file.deleteFile();

    juce::FileOutputStream out (file);

    if (! out.openedOk())
        return false;

    juce::PNGImageFormat png;
    // Fails if either the encoder or the stream reports an error.
    return png.writeImageToStream (image, out) && out.getStatus().wasOk();
}
