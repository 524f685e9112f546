/*
 * Static helpers that paint knobs, labels, screws, soft shadows and balls in panel units. Each one
 * builds its look from layered gradients, strokes and fills, painted back to front onto the
 * caller's Graphics. None of them saves or restores the Graphics state, so the colour or fill they
 * set stays in place afterwards. noise is separate: it gives a repeatable per-pixel value from an
 * integer hash and draws nothing.
 */
#include "ArtPainter.h"

#include <cmath>

using juce::Colour;
using juce::ColourGradient;
namespace Colours = juce::Colours;

float ArtPainter::noise (int x, int y, juce::uint32 seed)
{
    // integer hash (no library random: the bytes must not depend on its version)
    juce::uint32 h = (juce::uint32) x * 0x8da6b343u ^ (juce::uint32) y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // The low 16 bits, 0..65535, divided by 32767.5 give 0..2, so the result spans -1 to 1: 0 maps
    // to -1 and 65535 maps to 1.
    return (float) (h & 0xffffu) / 32767.5f - 1.0f;
}

// Draws 8 rounded rectangles from widest to narrowest; overlapping layers stack, so the middle is
// darkest. With alpha 0.8, the outer layer (t = 1) gets 0.1 × 0.2 = 0.02 and the inner one (t =
// 0.125) gets 0.1 × 1.075 ≈ 0.11. Even the narrowest layer sits spread/8 beyond r.
void ArtPainter::drawSoftShadow (juce::Graphics& g, juce::Rectangle<float> r, float corner, float spread, float alpha)
{
    constexpr int steps = 8;

    for (int i = steps; i > 0; --i)
    {
        const float t = (float) i / steps;
        g.setColour (Colours::black.withAlpha (alpha / steps * (1.2f - t)));
        g.fillRoundedRectangle (r.expanded (spread * t), corner + spread * t);
    }
}

// Only the knurling and the pointer follow angle. Shadow, skirt, cap and highlights are fixed, so
// the light stays put across the rotating frames of a strip.
void ArtPainter::drawKnob (juce::Graphics& g, juce::Point<float> c, float radius, float angle)
{
    const float R = radius;
    const auto rotation = juce::AffineTransform::rotation (angle, c.x, c.y);

    // contact shadow, straight below
    {
        // The contact shadow sits 0.14R below the centre with radius 1.2R: 0.7 alpha at the
        // middle, 0.5 at 72% of the radius, transparent at the edge.
        const auto sc = c.translated (0.0f, R * 0.14f);
        ColourGradient shadow (Colours::black.withAlpha (0.7f), sc, Colours::transparentBlack, sc.translated (R * 1.2f, 0.0f), true);
        shadow.addColour (0.72, Colours::black.withAlpha (0.5f));
        g.setGradientFill (shadow);
        g.fillEllipse (circle (sc, R * 1.2f));
    }

    // skirt
    {
        ColourGradient skirt (Colour (82, 78, 74), c.x, c.y - R, Colour (14, 13, 12), c.x, c.y + R, false);
        skirt.addColour (0.45, Colour (38, 36, 34));
        g.setGradientFill (skirt);
        g.fillEllipse (circle (c, R));
    }

    // knurling turns with the knob; lit from above, so ridges fade towards the bottom
    {
        // Larger knobs get finer knurling: R = 30 gives 84 ridges, R = 25 gives 64, R = 18 gives
        // 48.
        const int ridges = R > 28.0f ? 84 : (R > 20.0f ? 64 : 48);
        // Each ridge covers 32% of its arc spacing. With R = 30 and 84 ridges, that is 2π·30/84 ≈
        // 2.24, times 0.32 ≈ 0.72.
        const float ridgeWidth = juce::MathConstants<float>::twoPi * R / (float) ridges * 0.32f;

        for (int i = 0; i < ridges; ++i)
        {
            const float a = angle + juce::MathConstants<float>::twoPi * (float) i / (float) ridges;
            // a is an absolute screen direction, clockwise from 12 o'clock, so light is 1 at the
            // top and 0 at the bottom whatever the knob angle.
            const float light = 0.5f + 0.5f * std::cos (a);
            const float sx = std::sin (a), sy = -std::cos (a);
            // Each ridge runs radially from 0.84R to 0.975R. sin and -cos give the
            // clockwise-from-top direction with y pointing down.
            const juce::Line<float> ridge (c.x + sx * R * 0.84f, c.y + sy * R * 0.84f, c.x + sx * R * 0.975f, c.y + sy * R * 0.975f);

            g.setColour (Colours::black.withAlpha (0.45f));
            g.drawLine (ridge.withShortenedStart (0.0f), ridgeWidth * 1.3f);
            g.setColour (Colours::white.withAlpha (0.04f + 0.2f * light * light));
            // The lit edge is drawn half a ridge spacing clockwise from the dark groove. Its alpha
            // runs from 0.24 at the top to 0.04 at the bottom.
            const float da = juce::MathConstants<float>::pi / (float) ridges;
            const float sx2 = std::sin (a + da), sy2 = -std::cos (a + da);
            g.drawLine ({ c.x + sx2 * R * 0.84f, c.y + sy2 * R * 0.84f, c.x + sx2 * R * 0.975f, c.y + sy2 * R * 0.975f }, ridgeWidth);
        }

        g.setColour (Colours::black.withAlpha (0.7f));
        g.drawEllipse (circle (c, R - 0.3f), 0.6f);
        // The rim highlight fades from the top edge to the centre, so only the upper half of this
        // ring shows.
        ColourGradient rim (Colours::white.withAlpha (0.32f), c.x, c.y - R, Colours::transparentWhite, c.x, c.y, false);
        g.setGradientFill (rim);
        g.drawEllipse (circle (c, R - 0.9f), 0.5f);
    }

    // The cap radius is 79% of the skirt radius. The chamfer fills 0.2 beyond it, and the face
    // below is inset from it.
    const float Rc = R * 0.79f;

    // chamfer round the cap
    {
        ColourGradient chamfer (Colour (176, 170, 162), c.x, c.y - Rc, Colour (18, 17, 16), c.x, c.y + Rc, false);
        chamfer.addColour (0.5, Colour (70, 66, 62));
        g.setGradientFill (chamfer);
        g.fillEllipse (circle (c, Rc + 0.2f));
    }

    // spun cap face
    const float face = Rc - juce::jmax (0.8f, R * 0.045f);
    {
        // face is inset from Rc by max(0.8, 0.045R). For R = 30: Rc = 23.7, inset 1.35, face ≈
        // 22.35.
        ColourGradient cap (Colour (98, 94, 89), c.x, c.y - face, Colour (44, 42, 40), c.x, c.y + face, false);
        g.setGradientFill (cap);
        g.fillEllipse (circle (c, face));

        // A radial gradient with 25 inner stops alternating faint white and black gives concentric
        // spun rings. It is transparent at the centre and at the edge.
        ColourGradient spun (Colours::transparentWhite, c, Colours::transparentWhite, c.translated (face, 0.0f), true);
        const int rings = 26;

        for (int i = 1; i < rings; ++i)
            spun.addColour ((double) i / rings, i % 2 == 0 ? Colours::white.withAlpha (0.05f) : Colours::black.withAlpha (0.05f));

        g.setGradientFill (spun);
        g.fillEllipse (circle (c, face));

        // The sheen is a radial highlight centred 0.62 of the face radius above the centre,
        // clipped to the face circle.
        const auto hc = c.translated (0.0f, -face * 0.62f);
        ColourGradient sheen (Colours::white.withAlpha (0.26f), hc, Colours::transparentWhite, hc.translated (face * 0.95f, 0.0f), true);
        g.setGradientFill (sheen);
        g.fillEllipse (circle (c, face));

        // A weaker reflected highlight sits 0.7 of the face radius below the centre.
        const auto lc = c.translated (0.0f, face * 0.7f);
        ColourGradient bounce (Colours::white.withAlpha (0.06f), lc, Colours::transparentWhite, lc.translated (face * 0.6f, 0.0f), true);
        g.setGradientFill (bounce);
        g.fillEllipse (circle (c, face));
    }

    // pointer: a cut groove with an orange inlay
    {
        // Pointer width has a 1.5 floor; R = 30 gives 2.55.
        const float w = juce::jmax (1.5f, R * 0.085f);
        juce::Path pointer;
        // The pointer is built upright at 12 o'clock, running from 0.9 inside the skirt edge to
        // 0.3 of the face radius above the centre. It is then rotated about the centre by angle.
        pointer.addRoundedRectangle (c.x - w * 0.5f, c.y - R + 0.9f, w, R - 0.9f - face * 0.3f, w * 0.5f);
        pointer.applyTransform (rotation);

        // Painting order matters: a wide faint orange halo, then a narrow dark stroke that the
        // solid fill mostly covers, leaving a thin cut line along the outline.
        g.setColour (Palette::accent().withAlpha (0.22f));
        g.strokePath (pointer, juce::PathStrokeType (w * 1.4f));
        g.setColour (Colours::black.withAlpha (0.6f));
        g.strokePath (pointer, juce::PathStrokeType (w * 0.5f));
        g.setColour (Palette::accent());
        g.fillPath (pointer);

        juce::Path core;
        // The bright core is a narrower strip, 0.32 of the pointer width, inset slightly at both
        // ends.
        core.addRoundedRectangle (c.x - w * 0.16f, c.y - R + 1.3f, w * 0.32f, R - 1.7f - face * 0.3f, w * 0.16f);
        core.applyTransform (rotation);
        g.setColour (Palette::accentHot().withAlpha (0.8f));
        g.fillPath (core);
    }
}

void ArtPainter::drawLabel (juce::Graphics& g, const juce::Font& font, const juce::String& text,
                            juce::Rectangle<float> box, juce::Colour colour,
                            juce::Justification justification, float tracking)
{
    // The kerning factor is proportional to the font height. widthOf removes 0.55 of one letter's
    // tracking so centring uses the visible ink.
    auto f = font.withExtraKerningFactor (tracking);
    const auto caps = text.toUpperCase();

    // the tracking after the last letter is not part of the word
    auto widthOf = [&] (const juce::Font& ff) { return ff.getStringWidthFloat (caps) - ff.getHeight() * tracking * 0.55f; };

    // Too-wide text is condensed, never shrunk in height: w = 120 in a 100-wide box scales the
    // horizontal scale by 100/120 ≈ 0.83.
    if (const float w = widthOf (f); w > box.getWidth())
        f = f.withHorizontalScale (f.getHorizontalScale() * box.getWidth() / w);

    // Cap height is measured from an "H" set on a baseline at y 0; its top is negative, hence the
    // sign flip.
    juce::GlyphArrangement capLine;
    capLine.addLineOfText (f, "H", 0.0f, 0.0f);
    const float capHeight = -capLine.getBoundingBox (0, 1, true).getY();

    // Width is measured again after any condensing, so the position below uses the width actually
    // drawn.
    const float width = widthOf (f);
    float x = box.getX();

    // Centred justification includes the horizontal flag. A flag other than centred or right
    // leaves the text starting at the box's left edge.
    if (justification.testFlags (juce::Justification::horizontallyCentred))
        x = box.getCentreX() - width * 0.5f;
    else if (justification.testFlags (juce::Justification::right))
        x = box.getRight() - width;

    // Putting the baseline half a cap height below the box centre centres the capitals vertically,
    // ignoring descenders.
    const float baseline = box.getCentreY() + capHeight * 0.5f;

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (f, caps, x, baseline);
    juce::Path path;
    glyphs.createPath (path);

    // A dark copy shifted 0.55 down goes first and the coloured text on top, leaving a dark lip
    // under each letter.
    g.setColour (Colours::black.withAlpha (0.75f));
    g.fillPath (path, juce::AffineTransform::translation (0.0f, 0.55f));
    g.setColour (colour);
    g.fillPath (path);
}

void ArtPainter::drawScrew (juce::Graphics& g, juce::Point<float> c, float r, float slotAngle)
{
    // The drop shadow is offset right and down, matching the panel's upper-left light.
    g.setColour (Colours::black.withAlpha (0.55f));
    g.fillEllipse (circle (c.translated (0.3f, 0.5f), r + 0.6f));

    ColourGradient head (Colour (150, 145, 138), c.x - r * 0.6f, c.y - r, Colour (40, 38, 36), c.x + r * 0.5f, c.y + r, false);
    g.setGradientFill (head);
    g.fillEllipse (circle (c, r));

    // The slot is 1.6r long, centred on the head and tilted by slotAngle. Its highlight is the
    // same line shifted 0.2r down and drawn thinner.
    const float dx = std::cos (slotAngle) * r * 0.8f, dy = std::sin (slotAngle) * r * 0.8f;
    g.setColour (Colours::black.withAlpha (0.75f));
    g.drawLine (c.x - dx, c.y - dy, c.x + dx, c.y + dy, r * 0.32f);
    g.setColour (Colours::white.withAlpha (0.18f));
    g.drawLine (c.x - dx, c.y - dy + r * 0.2f, c.x + dx, c.y + dy + r * 0.2f, r * 0.1f);
}

void ArtPainter::drawBall (juce::Graphics& g, juce::Point<float> c, float r)
{
    // The radial highlight starts 0.55r above the centre. Its radius reaches 1.1r below the
    // centre, 1.65r in all, so the lower edge falls into the dark stops.
    ColourGradient ball (Colour (246, 243, 238), c.x, c.y - r * 0.55f, Colour (40, 38, 36), c.x, c.y + r * 1.1f, true);
    ball.addColour (0.35, Colour (182, 178, 172));
    ball.addColour (0.75, Colour (86, 83, 80));
    g.setGradientFill (ball);
    g.fillEllipse (circle (c, r));
    g.setColour (Colours::black.withAlpha (0.5f));
    g.drawEllipse (circle (c, r - 0.15f), 0.3f);
}
