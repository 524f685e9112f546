#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    A lamp-style control drawn from 2x images: the dark face, the lit face
    over it at some opacity, and a label of two frames (unlit, lit) on top.
*/
struct LitFace
{
    /** Draws into (0, 0, w, h); an image that did not decode is skipped. */
    static void draw (juce::Graphics& g, int w, int h,
                      const juce::Image& unlit, const juce::Image& lit, float litOpacity,
                      const juce::Image& label, bool labelLit)
    {
        g.setOpacity (1.0f);

        if (unlit.isValid())
            g.drawImage (unlit, 0, 0, w, h, 0, 0, 2 * w, 2 * h);

        if (litOpacity > 0.0f && lit.isValid())
        {
            g.setOpacity (litOpacity);
            g.drawImage (lit, 0, 0, w, h, 0, 0, 2 * w, 2 * h);
            g.setOpacity (1.0f);
        }

        if (label.isValid())
            g.drawImage (label, 0, 0, w, h, 0, labelLit ? 2 * h : 0, 2 * w, 2 * h);
    }
};
