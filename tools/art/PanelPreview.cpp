/*
 * Renders a preview of the whole editor panel by painting each control's image over the background
 * at its layout position, the way the editor would. A Compositor wraps the graphics context and a
 * per-render cache, so each named image is fetched from the source once, however often it is
 * drawn. Every strip image is drawn at twice panel resolution and holds its frames stacked
 * vertically; the compositor cuts out one frame and draws it at half size. render scales the
 * context once, so all positions below are in 800 x 650 panel units.
 */
#include "PanelPreview.h"

#include "ArtPainter.h"
#include "EditorArt.h"
#include "PanelLayout.h"

#include <cmath>
#include <map>

namespace
{
    /** Draws frame `frame` of a strip into its control's bounds, as the editor does. */
    struct Compositor
    {
        juce::Graphics& g;
        const PanelPreview::ImageSource& imageNamed;
        std::map<juce::String, juce::Image> cache {};

        // std::map nodes never move, so the returned reference stays valid while later images are
        // added to the cache.
        const juce::Image& image (const juce::String& name)
        {
            auto it = cache.find (name);
            if (it == cache.end())
                it = cache.emplace (name, imageNamed (name)).first;
            return it->second;
        }

        void draw (const juce::String& name, int frame, int x, int y, float opacity = 1.0f)
        {
            const auto& img = image (name);
            const auto& spec = EditorArt::spec (name);
            // The frames are stacked top to bottom. For example, a 160-pixel-tall image with 2
            // frames gives fh = 80, and frame 1 is read from y = 80 to 159.
            const int fh = img.getHeight() / spec.frames;
            g.setOpacity (opacity);
            // The destination is half the source size because the art is drawn at twice panel
            // units. A 130 x 80 frame lands as 65 x 40.
            g.drawImage (img, x, y, img.getWidth() / 2, fh / 2, 0, frame * fh, img.getWidth(), fh);
            g.setOpacity (1.0f);
        }
    };
}

juce::Image PanelPreview::render (const ImageSource& imageNamed, float scale)
{
    using L = PanelLayout;
    const int w = juce::roundToInt (L::width * scale), h = juce::roundToInt (L::height * scale);
    juce::Image out (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (out);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // Because of this transform, every later coordinate is in panel units, whatever the output
    // size.
    g.addTransform (juce::AffineTransform::scale (scale));

    Compositor c { g, imageNamed };
    // The background must be drawn first; everything after it is painted over it.
    c.draw ("backgroundImage", 0, 0, 0);

    // This maps a 0..1 value onto frames 0..frames-1. For example, 0.3 with 127 frames gives
    // round(0.3 * 126) = 38.
    auto frameOf = [] (float v, int frames) { return juce::roundToInt (v * (float) (frames - 1)); };

    c.draw ("horizontalToggleImage", 1, L::closeMicX, L::closeMicY);

    for (auto& k : L::knobs())
        c.draw (k.size == L::KnobSize::large ? "largeKnobImage" : "smallKnobImage", frameOf (k.previewValue, 127), k.x, k.y);

    c.draw ("verticalToggleImage", 1, L::sequencerX, L::sequencerY);
    c.draw ("horizontalToggleImage", 0, L::patternX, L::patternY);
    c.draw ("accentSwitchImage", 1, L::accentX, L::accentY);

    // clap types: "bright" selected
    const char* types[4] = { "basic", "bright", "soft", "snap" };
    int x = L::soundSelector().getX();
    for (int i = 0; i < 4; ++i)
    {
        const juce::String t (types[i]);
        g.saveState();
        // Each piece is clipped to the selector's rectangle, and restoreState drops the clip
        // before the next piece.
        g.reduceClipRegion (L::soundSelector());
        c.draw (t + "UnlitImage", 0, x, L::soundSelector().getY());
        if (i == 1)
            c.draw (t + "LitImage", 0, x, L::soundSelector().getY(), 0.8f);
        c.draw (t + "LabelImage", i == 1 ? 1 : 0, x, L::soundSelector().getY());
        g.restoreState();
        // The next type starts where this one's unlit image ends, at half its pixel width in panel
        // units.
        x += c.image (t + "UnlitImage").getWidth() / 2;
    }

    // a groove with the playing step on step 5
    const int levels[16] = { 3, 0, 1, 0, 3, 0, 2, 1, 3, 0, 1, 0, 2, 0, 1, 1 };
    for (int s = 0; s < 16; ++s)
    {
        const int kx = L::stepsX + s * L::stepPitch;
        c.draw ("stepKeyImage", s == 6 ? 1 : 0, kx, L::stepsY);
        // The LED frame is capped at 4. On index 4 (step 5 counting from one), level 3 becomes
        // frame 4.
        c.draw ("stepLedImage", juce::jmin (4, levels[s] + (s == 4 ? 1 : 0)), kx + 8, L::stepsY + 1);
    }

    // (347, 289) is the top-left of PanelLayout::clappersKnobBounds().
    c.draw ("clappersKnobImage", 3, 347, 289);
    c.draw ("displayShineImage", 0, L::shineX, L::shineY);

    // what the display itself would draw: thin orange lines on the glass
    {
        const auto d = L::display().toFloat();
        juce::Path wave;
        for (int i = 0; i <= 240; ++i)
        {
            const float t = (float) i / 240.0f;
            // The envelope rises within a few hundredths of the width, then decays by exp(-7) by
            // the right edge.
            const float env = std::exp (-t * 7.0f) * (1.0f - std::exp (-t * 120.0f));
            const float y = d.getCentreY() - 8.0f + std::sin (t * 260.0f) * std::cos (t * 37.0f) * env * 38.0f;
            // The 241 points span the display, leaving 18 units clear on each side.
            const float px = d.getX() + 18.0f + t * (d.getWidth() - 36.0f);
            i == 0 ? wave.startNewSubPath (px, y) : wave.lineTo (px, y);
        }
        g.setColour (ArtPainter::Palette::accent());
        g.strokePath (wave, juce::PathStrokeType (1.0f));
        g.drawLine (d.getX() + 12.0f, d.getBottom() - 22.0f, d.getRight() - 12.0f, d.getBottom() - 22.0f, 0.5f);
        g.drawRect (d.getX() + 12.0f, d.getBottom() - 17.0f, 60.0f, 11.0f, 0.5f);
    }

    c.draw ("triggerUnlitImage", 0, L::triggerX, L::triggerY);
    // The lit image is laid over the unlit one at partial opacity, so the trigger reads as dimly
    // lit.
    c.draw ("triggerLitImage", 0, L::triggerX, L::triggerY, 0.35f);
    c.draw ("triggerLabelImage", 0, L::triggerX, L::triggerY);
    c.draw ("settingsButtonImage", 0, L::settingsX, L::settingsY);
    return out;
}
