#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    The frames of one control stacked top to bottom in one image, drawn at
    half their pixel size. Copies share the decoded pixels.
*/
struct FilmStrip
{
    FilmStrip (juce::Image stripImage, int frames)
        : image (std::move (stripImage)), numFrames (juce::jmax (1, frames)) {}

    /** An embedded image, decoded once and shared while the image cache holds it. */
    static juce::Image load (const void* data, int size)
    {
        return juce::ImageCache::getFromMemory (data, size);
    }

    int getFrameHeight() const noexcept   { return image.isValid() ? image.getHeight() / numFrames : 0; }
    int getFrameWidth() const noexcept    { return image.isValid() ? image.getWidth() : 0; }

    /** The size of a control that shows this strip. */
    juce::Rectangle<int> getControlBounds() const noexcept
    {
        return { 0, 0, getFrameWidth() / 2, getFrameHeight() / 2 };
    }

    /** Draws frame k scaled into the area; nothing when the image did not decode. */
    void drawFrame (juce::Graphics& g, int frame, juce::Rectangle<int> area) const
    {
        if (! image.isValid())
            return;

        const int fh = getFrameHeight();
        g.drawImage (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                     0, juce::jlimit (0, numFrames - 1, frame) * fh, image.getWidth(), fh);
    }

    juce::Image image;
    int numFrames = 1;
};
