/*
 * Paints an embedded image at half its pixel size, in a disabled component that passes every click
 * through.
 */
#include "DisplayShine.h"

#include "BinaryData.h"
#include "FilmStrip.h"

DisplayShine::DisplayShine()
    : image (FilmStrip::load (BinaryData::displayShineImage_png, BinaryData::displayShineImage_pngSize))
{
    setEnabled (false);
    setInterceptsMouseClicks (false, false);
    // The component is half the image's size each way, and paint scales the whole image into it.
    // An image that failed to load leaves a zero-size component that paints nothing.
    setSize (image.getWidth() / 2, image.getHeight() / 2);
}

void DisplayShine::paint (juce::Graphics& g)
{
    if (image.isValid())
        g.drawImage (image, 0, 0, image.getWidth() / 2, image.getHeight() / 2, 0, 0, image.getWidth(), image.getHeight());
}
