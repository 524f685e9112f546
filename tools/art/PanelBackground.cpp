/*
 * Renders the editor's fixed panel background as one ARGB image at twice the layout size. draw()
 * paints the chassis gradients, then brushTexture edits the pixels directly, then a second scaled
 * Graphics draws plates, header, knob scales, clappers scale, switch labels and sequencer in that
 * order, so each later part lies over the earlier ones. Positions come from PanelLayout in panel
 * units; fonts come from the fonts member and drawing helpers, palette and noise from ArtPainter.
 * The groove and well helpers are shared by several sections.
 */
#include "PanelBackground.h"

#include "ArtPainter.h"
#include "PanelLayout.h"

#include <cmath>
#include <vector>

using juce::Colour;
using juce::ColourGradient;
namespace Colours = juce::Colours;
using P = ArtPainter;
using Palette = ArtPainter::Palette;
using Rect = juce::Rectangle<float>;

namespace
{
    // the raised plates that group the controls
    const Rect headerPlate { 6, 6, 788, 214 };
    // The side plates share y 224 to 496 and leave 4-unit gaps between them (6+242=248 to 252,
    // 252+296=548 to 552); the sequencer plate starts 4 units below, at 500.
    const Rect micsPlate { 6, 224, 242, 272 };
    const Rect clapsPlate { 252, 224, 296, 272 };
    const Rect outputPlate { 552, 224, 242, 272 };
    const Rect sequencerPlate { 6, 500, 788, 144 };

    /** An engraved line: a dark cut with a lit lower edge. */
    void groove (juce::Graphics& g, float x1, float y, float x2)
    {
        // The highlight is offset by the cut's own 0.8 width, so the two strokes touch rather than
        // overlap.
        g.setColour (Colours::black.withAlpha (0.5f));
        g.drawLine (x1, y, x2, y, 0.8f);
        g.setColour (Colours::white.withAlpha (0.07f));
        g.drawLine (x1, y + 0.8f, x2, y + 0.8f, 0.6f);
    }

    /** A dark recess that a control sits in. */
    void well (juce::Graphics& g, Rect r, float corner)
    {
        g.setColour (Colours::black.withAlpha (0.42f));
        g.fillRoundedRectangle (r, corner);
        // This gradient fades out over the top 4 units only, darkening the recess just under its
        // upper lip.
        ColourGradient inner (Colours::black.withAlpha (0.45f), 0.0f, r.getY(), Colours::transparentBlack, 0.0f, r.getY() + 4.0f, false);
        g.setGradientFill (inner);
        g.fillRoundedRectangle (r, corner);
        g.setColour (Colours::white.withAlpha (0.08f));
        // The lower highlight is inset by the corner radius at both ends, so it stays on the
        // straight part of the edge.
        g.drawLine (r.getX() + corner, r.getBottom() + 0.4f, r.getRight() - corner, r.getBottom() + 0.4f, 0.6f);
    }
}

juce::Image PanelBackground::draw() const
{
    // The image is cleared to transparent and is 2x the layout in each axis.
    juce::Image image (juce::Image::ARGB, PanelLayout::width * 2, PanelLayout::height * 2, true, juce::SoftwareImageType());

    {
        juce::Graphics g (image);
        // After this scale, all coordinates are in panel units.
        g.addTransform (juce::AffineTransform::scale (2.0f));

        // The diagonal runs corner to corner of the 800 by 650 panel, with an extra stop at 45%
        // along it.
        ColourGradient base (Palette::panelTop(), 0.0f, 0.0f, Palette::panelBottom(), 800.0f, 650.0f, false);
        base.addColour (0.45, Colour (38, 34, 31));
        g.setGradientFill (base);
        g.fillAll();

        // the key light, upper left
        ColourGradient light (Colours::white.withAlpha (0.06f), 120.0f, 40.0f, Colours::transparentWhite, 720.0f, 420.0f, true);
        g.setGradientFill (light);
        g.fillAll();
    }

    // Runs after the base fills and before any other drawing. Only the chassis is brushed; later
    // translucent plates and marks lie over the grain instead of being textured themselves. The
    // first Graphics is closed in its own block before this point.
    brushTexture (image);

    // A new context is opened once the pixel edits are done; it needs the same 2x scale again.
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (2.0f));
    plates (g);
    header (g);
    knobScales (g);
    clappersScale (g);
    switchLabels (g);
    sequencer (g);
    return image;
}

void PanelBackground::brushTexture (juce::Image& image)
{
    // fine horizontal brushing: per-row noise smeared along x, plus a little grain
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    // The sizes are in pixels, not panel units, so a reach of 40 spans 20 panel units each side.
    const int w = data.width, h = data.height, reach = 40;
    // Prefix sums hold one more entry than the row width, so any window sum is sums[b] minus
    // sums[a].
    std::vector<float> sums ((size_t) w + 1);

    for (int y = 0; y < h; ++y)
    {
        // With sums[0] at zero, sums[b] minus sums[a] is the noise total over x in [a, b).
        sums[0] = 0.0f;
        for (int x = 0; x < w; ++x)
            sums[(size_t) x + 1] = sums[(size_t) x] + P::noise (x, y, 11u);

        // A single tone per row makes whole rows slightly lighter or darker than their neighbours.
        const float rowTone = P::noise (0, y, 23u) * 0.012f;

        for (int x = 0; x < w; ++x)
        {
            // The window is clipped at the row ends, so it holds at least one pixel. At x=10 it is
            // a=0, b=50, averaging 50 values; in the interior it averages 80.
            const int a = juce::jmax (0, x - reach), b = juce::jmin (w, x + reach);
            const float streak = (sums[(size_t) b] - sums[(size_t) a]) / (float) (b - a);
            // The gain centres on 1 and combines the smeared streak, the row tone and per-pixel
            // grain.
            const float gain = 1.0f + streak * 0.16f + rowTone + P::noise (x, y, 5u) * 0.022f;

            // The cast relies on the image being created as ARGB in draw().
            auto* p = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y));
            // Alpha is kept; each channel is scaled, rounded by adding 0.5, and clamped to 0..255
            // before narrowing to 8 bits.
            p->setARGB (p->getAlpha(),
                        (juce::uint8) juce::jlimit (0.0f, 255.0f, (float) p->getRed() * gain + 0.5f),
                        (juce::uint8) juce::jlimit (0.0f, 255.0f, (float) p->getGreen() * gain + 0.5f),
                        (juce::uint8) juce::jlimit (0.0f, 255.0f, (float) p->getBlue() * gain + 0.5f));
        }
    }
}

void PanelBackground::label (juce::Graphics& g, const juce::String& text, Rect box, float height,
                             juce::Justification justification) const
{
    P::drawLabel (g, fonts.bold (height), text, box, Palette::label(), justification);
}

void PanelBackground::plates (juce::Graphics& g) const
{
    // The same treatment is applied to each of the five plates.
    for (auto r : { headerPlate, micsPlate, clapsPlate, outputPlate, sequencerPlate })
    {
        // the gap round a plate is cut into the chassis
        g.setColour (Colours::black.withAlpha (0.55f));
        // The gap ring sits 0.9 outside the plate, with a 6.5 corner against the face's 6, so it
        // follows the curve.
        g.drawRoundedRectangle (r.expanded (0.9f), 6.5f, 1.4f);

        // The face is brighter at the top than at the bottom.
        ColourGradient face (Colours::white.withAlpha (0.055f), r.getX(), r.getY(), Colours::white.withAlpha (0.015f), r.getX(), r.getBottom(), false);
        g.setGradientFill (face);
        g.fillRoundedRectangle (r, 6.0f);

        g.setColour (Colours::white.withAlpha (0.16f));
        // The top, left and bottom edge lines are inset 6 units, clearing the rounded corners.
        g.drawLine (r.getX() + 6.0f, r.getY() + 0.4f, r.getRight() - 6.0f, r.getY() + 0.4f, 0.6f);
        g.setColour (Colours::white.withAlpha (0.06f));
        g.drawLine (r.getX() + 0.4f, r.getY() + 6.0f, r.getX() + 0.4f, r.getBottom() - 6.0f, 0.6f);
        g.setColour (Colours::black.withAlpha (0.35f));
        g.drawLine (r.getX() + 6.0f, r.getBottom() - 0.4f, r.getRight() - 6.0f, r.getBottom() - 0.4f, 0.6f);

        // Screws sit 7 units in from each corner. The last argument grows with x: at x=13 it is
        // 0.63, and at x=787 it is 8.37.
        for (auto c : { r.getTopLeft().translated (7, 7), r.getTopRight().translated (-7, 7),
                        r.getBottomLeft().translated (7, -7), r.getBottomRight().translated (-7, -7) })
            P::drawScrew (g, c, 2.6f, 0.5f + c.x * 0.01f);
    }

    // Draws a title in the accent colour and returns its width, measured upper-cased with the same
    // 0.3 kerning that is passed to drawLabel.
    auto title = [&] (const juce::String& text, Rect box, juce::Justification j)
    {
        P::drawLabel (g, fonts.bold (10.0f), text, box, Palette::accent(), j, 0.3f);
        const auto f = fonts.bold (10.0f).withExtraKerningFactor (0.3f);
        return f.getStringWidthFloat (text.toUpperCase());
    };

    // sub-groups inside the side plates: a groove led by the group's title
    auto titledGroove = [&] (const juce::String& text, Rect plate, float y)
    {
        // The title box is 10 high and centred on y. The groove starts 4 units past the measured
        // text and ends 10 inside the plate's right edge.
        const float x = plate.getX() + 10.0f;
        const float w = title (text, { x, y - 5.0f, 100.0f, 10.0f }, juce::Justification::left);
        groove (g, x + w + 4.0f, y, plate.getRight() - 10.0f);
    };

    titledGroove ("Echo", micsPlate, 337.0f);
    titledGroove ("Audition", micsPlate, 412.0f);
    titledGroove ("Tone", outputPlate, 337.0f);

    title ("Mics", { 20.0f, 229.0f, 50.0f, 10.0f }, juce::Justification::left);
    title ("Ensemble", { 266.0f, 229.0f, 80.0f, 10.0f }, juce::Justification::left);
    // This box ends at 778, 16 inside the output plate's right edge, and is right-justified.
    title ("Output", { 700.0f, 229.0f, 78.0f, 10.0f }, juce::Justification::right);

    // monitor grille filling the output plate's foot
    for (int row = 0; row < 9; ++row)
        for (int col = 0; col < 34; ++col)
        {
            // Odd rows shift by half the 5.4 column pitch, giving staggered holes. The 34 columns
            // span 178.2 units from x 584, and the 9 rows run from y 428 to 465.6.
            const juce::Point<float> p (584.0f + (float) col * 5.4f + (row % 2 == 0 ? 0.0f : 2.7f), 428.0f + (float) row * 4.7f);
            g.setColour (Colours::black.withAlpha (0.75f));
            g.fillEllipse (P::circle (p, 1.15f));
            g.setColour (Colours::white.withAlpha (0.07f));
            // A faint line under each hole lights its lower lip.
            g.drawLine (p.x - 0.8f, p.y + 1.35f, p.x + 0.8f, p.y + 1.35f, 0.35f);
        }

    // recesses for the clap-type keys and the step row
    well (g, PanelLayout::soundSelector().toFloat().expanded (2.0f, 2.0f).withTrimmedBottom (-0.5f), 5.0f);
    // The step well spans 16 pitches, plus 2 units of margin each side, and is 47 high.
    well (g, Rect ((float) PanelLayout::stepsX - 2.0f, (float) PanelLayout::stepsY - 2.0f, 16.0f * PanelLayout::stepPitch + 4.0f, 47.0f), 4.0f);
}

void PanelBackground::header (juce::Graphics& g) const
{
    // display window: a recess with the LCD ground already dark
    const auto shine = Rect ((float) PanelLayout::shineX, (float) PanelLayout::shineY, 288.0f, 132.0f);
    // The recess is 3 units larger than the shine rect, and the LCD ground is filled over it at
    // the display rect.
    well (g, shine.expanded (3.0f), 7.0f);
    g.setColour (Palette::lcd());
    g.fillRect (PanelLayout::display().toFloat());

    // vent slats either side of the display's hood
    for (float x0 : { 24.0f, 562.0f })
        for (int i = 0; i < 4; ++i)
        {
            // Four slots at a pitch of 10 (y 30, 40, 50, 60) in two columns, spanning x 24 to 238
            // and 562 to 776.
            const Rect slot (x0, 30.0f + (float) i * 10.0f, 214.0f, 4.0f);
            g.setColour (Colours::black.withAlpha (0.55f));
            g.fillRoundedRectangle (slot, 2.0f);
            ColourGradient inner (Colours::black.withAlpha (0.6f), 0.0f, slot.getY(), Colour (40, 36, 33).withAlpha (0.4f), 0.0f, slot.getBottom(), false);
            g.setGradientFill (inner);
            g.fillRoundedRectangle (slot.reduced (0.3f), 1.7f);
            g.setColour (Colours::white.withAlpha (0.1f));
            g.drawLine (slot.getX() + 2.0f, slot.getBottom() + 0.35f, slot.getRight() - 2.0f, slot.getBottom() + 0.35f, 0.5f);
        }

    // product name, left of the display
    {
        const Rect name (22.0f, 118.0f, 222.0f, 40.0f);
        auto font = fonts.bold (40.0f).withExtraKerningFactor (0.12f);
        // Half of one letter's extra kerning, 40 × 0.12 × 0.5 = 2.4 units, is taken off the width
        // before centring. The text is centred on x 133 with its baseline at 150.
        const float width = font.getStringWidthFloat ("VELMORA") - 40.0f * 0.12f * 0.5f;
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, "VELMORA", name.getCentreX() - width * 0.5f, name.getBottom() - 8.0f);
        juce::Path path;
        // A path lets the same glyphs be filled twice: a shadow 1 unit down, then the metal
        // gradient.
        glyphs.createPath (path);

        g.setColour (Colours::black.withAlpha (0.8f));
        g.fillPath (path, juce::AffineTransform::translation (0.0f, 1.0f));
        ColourGradient metal (Colour (246, 242, 234), 0.0f, name.getY() + 6.0f, Colour (168, 160, 150), 0.0f, name.getBottom() - 8.0f, false);
        g.setGradientFill (metal);
        g.fillPath (path);

        // The rule and subtitle are placed from the glyphs' real bounds: the rule sits 7 below,
        // inset 1 at each side, and the subtitle 12 below.
        const auto bounds = path.getBounds();
        g.setColour (Palette::accent());
        g.fillRect (bounds.getX() + 1.0f, bounds.getBottom() + 7.0f, bounds.getWidth() - 2.0f, 1.6f);
        P::drawLabel (g, fonts.bold (10.0f), "Humanised Hand Claps", { bounds.getX(), bounds.getBottom() + 12.0f, bounds.getWidth(), 10.0f },
                      Palette::labelDim(), juce::Justification::centred, 0.3f);
    }

    // maker's mark, right of the display
    {
        const juce::Point<float> c (670.0f, 128.0f);

        // a quill: vane, shaft and nib
        juce::Path vane;
        // The vane is a closed shape of two cubics running from the lower-left tip to the
        // upper-right tip and back.
        vane.startNewSubPath (c.x - 18.0f, c.y + 14.0f);
        vane.cubicTo (c.x - 14.0f, c.y - 4.0f, c.x + 4.0f, c.y - 16.0f, c.x + 22.0f, c.y - 20.0f);
        vane.cubicTo (c.x + 14.0f, c.y - 8.0f, c.x + 2.0f, c.y + 6.0f, c.x - 18.0f, c.y + 14.0f);
        vane.closeSubPath();
        g.setColour (Colours::black.withAlpha (0.6f));
        g.fillPath (vane, juce::AffineTransform::translation (0.0f, 0.8f));
        // The gradient runs from the hot accent at the upper tip to the darkened accent at the
        // lower tip.
        ColourGradient feather (Palette::accentHot(), c.x + 20.0f, c.y - 20.0f, Palette::accent().darker (0.4f), c.x - 18.0f, c.y + 14.0f, false);
        g.setGradientFill (feather);
        g.fillPath (vane);
        g.setColour (Colour (40, 30, 22));
        // The shaft is one straight line reaching past both tips of the vane.
        g.drawLine (c.x - 20.0f, c.y + 17.0f, c.x + 16.0f, c.y - 15.0f, 0.9f);

        P::drawLabel (g, fonts.regular (20.0f), "QUILLFEN", { c.x - 90.0f, c.y + 24.0f, 180.0f, 16.0f }, Palette::label(),
                      juce::Justification::centred, 0.38f);
    }

    // socket for the settings button
    g.setColour (Colours::black.withAlpha (0.55f));
    // The socket's centre is offset 7.5 and 7.6 from the settings position, with radius 8.6.
    g.fillEllipse (P::circle ({ (float) PanelLayout::settingsX + 7.5f, (float) PanelLayout::settingsY + 7.6f }, 8.6f));
}

void PanelBackground::knobScales (juce::Graphics& g) const
{
    for (auto& k : PanelLayout::knobs())
    {
        const bool large = k.size == PanelLayout::KnobSize::large;
        const auto c = PanelLayout::knobCentre (k);
        // Each knob is drawn as a seat, a scale and a label, in that order.
        const float R = PanelLayout::knobRadius (k.size);

        // seat
        g.setColour (Colours::black.withAlpha (0.5f));
        g.fillEllipse (P::circle (c, R + 1.6f));
        g.setColour (Colours::white.withAlpha (0.07f));
        g.drawEllipse (P::circle (c.translated (0.0f, 0.5f), R + 1.9f), 0.5f);

        // scale: 11 steps over the 270 degree sweep, ends and centre longer
        for (int i = 0; i <= 10; ++i)
        {
            const bool major = i == 0 || i == 5 || i == 10;
            // Ticks run 27 degrees apart: i=0 is -135, i=5 is 0, i=10 is +135. With direction (sin
            // a, -cos a) and y pointing down, 0 is straight up and positive is clockwise.
            const float a = juce::degreesToRadians (-135.0f + 27.0f * (float) i);
            // Ticks start 3 units off the knob and reach R+7.2 for the end and centre ticks, or
            // R+5.6 for the rest.
            const float r1 = R + 3.0f, r2 = R + (major ? 7.2f : 5.6f);
            const juce::Point<float> d (std::sin (a), -std::cos (a));
            g.setColour (Colours::black.withAlpha (0.6f));
            // Each tick gets a dark copy 0.4 lower, drawn first as its shadow.
            g.drawLine ({ c + d * r1 + juce::Point<float> (0.0f, 0.4f), c + d * r2 + juce::Point<float> (0.0f, 0.4f) }, major ? 1.2f : 0.9f);
            g.setColour (Palette::label().withAlpha (major ? 0.9f : 0.55f));
            g.drawLine ({ c + d * r1, c + d * r2 }, major ? 1.0f : 0.7f);
        }

        // Label boxes start half their width left of the centre (30 of 60, 37 of 74). At 63-unit
        // spacing, two 60-wide boxes leave 3 units between them.
        const float top = c.y + (large ? 31.0f : 24.5f);
        // neighbouring small knobs sit 63 units apart: their names must not meet
        label (g, k.label, { c.x - (large ? 37.0f : 30.0f), top, large ? 74.0f : 60.0f, 10.0f }, large ? 11.5f : 10.5f);
    }
}

void PanelBackground::clappersScale (juce::Graphics& g) const
{
    const auto c = PanelLayout::clappersKnobCentre();
    const float R = PanelLayout::clappersKnobRadius;

    g.setColour (Colours::black.withAlpha (0.5f));
    g.fillEllipse (P::circle (c, R + 1.8f));
    g.setColour (Colours::white.withAlpha (0.07f));
    g.drawEllipse (P::circle (c.translated (0.0f, 0.5f), R + 2.1f), 0.5f);

    for (int i = 0; i < 8; ++i)
    {
        // Targets are given relative to the clappers origin, so that origin is added to get panel
        // coordinates.
        const auto t = PanelLayout::clapperTarget (i).toFloat() + juce::Point<float> ((float) PanelLayout::clappersX, (float) PanelLayout::clappersY);
        // atan2(dx, -dy) measures clockwise from up, matching the (sin, -cos) direction used for
        // the knob scales. A target directly right gives a=π/2 and d=(1,0).
        const float a = std::atan2 (t.x - c.x, c.y - t.y);
        const juce::Point<float> d (std::sin (a), -std::cos (a));

        g.setColour (Palette::label().withAlpha (0.75f));
        // Each tick points from the knob towards its target.
        g.drawLine ({ c + d * (R + 3.0f), c + d * (R + 8.0f) }, 1.0f);

        // number plate on the target
        g.setColour (Colours::black.withAlpha (0.6f));
        // Each plate is a shadow 0.5 lower, a gradient disc of radius 7 and a rim, numbered 1 to
        // 8.
        g.fillEllipse (P::circle (t.translated (0.0f, 0.5f), 7.4f));
        ColourGradient disc (Colour (64, 59, 55), t.x, t.y - 7.0f, Colour (26, 24, 22), t.x, t.y + 7.0f, false);
        g.setGradientFill (disc);
        g.fillEllipse (P::circle (t, 7.0f));
        g.setColour (Colours::white.withAlpha (0.14f));
        g.drawEllipse (P::circle (t, 6.7f), 0.5f);
        P::drawLabel (g, fonts.bold (11.0f), juce::String (i + 1), P::circle (t, 7.0f), Palette::label(), juce::Justification::centred, 0.0f);
    }

    // The label sits 7 units below the knob's rim.
    label (g, "Clappers", { c.x - 40.0f, c.y + R + 7.0f, 80.0f, 10.0f }, 11.5f);
    label (g, "Clap Type", { 340.0f, 421.0f, 120.0f, 10.0f }, 11.5f);
}

void PanelBackground::switchLabels (juce::Graphics& g) const
{
    // close mic: the two position names are also click targets
    label (g, "Condenser", PanelLayout::condenserLabel().withLeft (78.0f).withRight (122.0f), 10.0f, juce::Justification::right);
    label (g, "Ribbon", PanelLayout::ribbonLabel(), 10.0f, juce::Justification::left);
    label (g, "Close Mic", { 108.0f, 254.0f, 80.0f, 10.0f });

    // pan and pitch directions
    auto small = [&] (const juce::String& text, float x, float y)
    {
        // Each sign is centred in a 12 by 9 box around (x, y).
        P::drawLabel (g, fonts.bold (9.0f), text, { x - 6.0f, y - 4.5f, 12.0f, 9.0f }, Palette::labelDim(), juce::Justification::centred, 0.0f);
    };

    // L and R sit 23 units either side of x 604, at y 282.
    small ("L", 579.0f + 25.0f - 23.0f, 235.0f + 25.0f + 22.0f);
    small ("R", 579.0f + 25.0f + 23.0f, 235.0f + 25.0f + 22.0f);
    small (juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")), 481.0f + 32.5f - 29.5f, 336.0f + 32.5f + 29.0f);
    // The pitch signs sit 29.5 either side of x 513.5, at y 397.5.
    small ("+", 481.0f + 32.5f + 29.5f, 336.0f + 32.5f + 29.0f);
}

void PanelBackground::sequencer (juce::Graphics& g) const
{
    // section title with rules either side
    {
        const auto font = fonts.bold (12.0f);
        // Half of the width measured with 0.4 kerning, less 12 × 0.4 × 0.55 = 2.64 units, centres
        // the title on x 400.
        const float half = (font.withExtraKerningFactor (0.4f).getStringWidthFloat ("PULSEWRIGHT") - 12.0f * 0.4f * 0.55f) * 0.5f;
        const Rect title (400.0f - half, 510.0f, 2.0f * half, 11.0f);
        P::drawLabel (g, font, "Pulsewright", title, Palette::accent(), juce::Justification::centred, 0.4f);
        // The rules run at the title's vertical centre, from the step row's left edge to 10 units
        // before the title, and from 10 units after it to the row's right edge.
        groove (g, (float) PanelLayout::stepsX, title.getCentreY(), title.getX() - 10.0f);
        groove (g, title.getRight() + 10.0f, title.getCentreY(), (float) PanelLayout::stepsX + 16.0f * PanelLayout::stepPitch);
    }

    // beat brackets over the step row, numbers under it
    for (int beat = 0; beat < 4; ++beat)
    {
        // Each bracket covers four steps, inset 4 units at each end; beat index 1 starts at stepsX
        // + 4 × pitch + 4.
        const float x1 = (float) PanelLayout::stepsX + (float) (beat * 4 * PanelLayout::stepPitch) + 4.0f;
        const float x2 = x1 + 4.0f * PanelLayout::stepPitch - 8.0f;
        const float y = 545.0f;
        g.setColour (Palette::label().withAlpha (0.45f));
        g.drawLine (x1, y, x2, y, 0.8f);
        g.drawLine (x1 + 0.4f, y, x1 + 0.4f, y + 4.0f, 0.8f);
        g.drawLine (x2 - 0.4f, y, x2 - 0.4f, y + 4.0f, 0.8f);
        // The 52-wide beat label box starts 30 units into the bracket and sits just above its
        // line.
        P::drawLabel (g, fonts.bold (9.0f), "Beat " + juce::String (beat + 1), { x1 + 30.0f, y - 11.0f, 52.0f, 9.0f },
                      Palette::labelDim(), juce::Justification::centred, 0.2f);
    }

    // Steps are numbered 1 to 16 at y 610; steps 1, 5, 9 and 13 use the full label colour, the
    // rest the dim one.
    for (int s = 0; s < 16; ++s)
        P::drawLabel (g, fonts.bold (10.0f), juce::String (s + 1),
                      { (float) (PanelLayout::stepsX + s * PanelLayout::stepPitch), 610.0f, (float) PanelLayout::stepPitch, 10.0f },
                      s % 4 == 0 ? Palette::label() : Palette::labelDim(), juce::Justification::centred, 0.0f);

    // run switch
    label (g, "Sequencer", { 8.0f, 523.0f, 68.0f, 10.0f }, 10.0f);
    // "On" sits 29 units above "Off".
    P::drawLabel (g, fonts.bold (9.5f), "On", { 58.0f, 538.0f, 22.0f, 9.0f }, Palette::label(), juce::Justification::left);
    P::drawLabel (g, fonts.bold (9.5f), "Off", { 58.0f, 567.0f, 22.0f, 9.0f }, Palette::label(), juce::Justification::left);

    // pattern
    label (g, "A", PanelLayout::patternALabel(), 10.5f);
    label (g, "B", PanelLayout::patternBLabel(), 10.5f);
    label (g, "Pattern", { 82.0f, 606.0f, 72.0f, 10.0f });

    // the MIDI drag tab: the control over it is invisible
    {
        const auto tab = PanelLayout::midiArea().toFloat();
        // The tab is drawn as a soft shadow, a gradient face, a top highlight and a thin dark
        // outline.
        P::drawSoftShadow (g, tab.translated (0.0f, 1.0f), 3.0f, 1.5f, 0.6f);
        ColourGradient face (Colour (84, 79, 74), 0.0f, tab.getY(), Colour (36, 34, 32), 0.0f, tab.getBottom(), false);
        g.setGradientFill (face);
        g.fillRoundedRectangle (tab, 3.0f);
        g.setColour (Colours::white.withAlpha (0.2f));
        g.drawLine (tab.getX() + 3.0f, tab.getY() + 0.4f, tab.getRight() - 3.0f, tab.getY() + 0.4f, 0.5f);
        g.setColour (Colours::black.withAlpha (0.7f));
        g.drawRoundedRectangle (tab, 3.0f, 0.4f);

        // grip dots say "drag me"
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 2; ++col)
            {
                // Three rows of two grip dots sit at the tab's left, each with its own shadow.
                const juce::Point<float> p (tab.getX() + 4.5f + (float) col * 2.6f, tab.getY() + 6.0f + (float) row * 4.5f);
                g.setColour (Colours::black.withAlpha (0.6f));
                g.fillEllipse (P::circle (p.translated (0.0f, 0.4f), 0.9f));
                g.setColour (Palette::labelDim());
                g.fillEllipse (P::circle (p, 0.8f));
            }

        // The text box is trimmed 10 units on the left so the centred text clears the grip dots.
        P::drawLabel (g, fonts.bold (10.0f), "MIDI", tab.withTrimmedLeft (10.0f).withTrimmedRight (2.0f), Palette::label(), juce::Justification::centred, 0.08f);
        // A second label sits 3 units under the tab.
        P::drawLabel (g, fonts.bold (8.5f), "Drag", { tab.getX(), tab.getBottom() + 3.0f, tab.getWidth(), 8.5f }, Palette::labelDim(), juce::Justification::centred, 0.25f);
    }

    // accent
    label (g, "Accent", { 648.0f, 540.0f, 75.0f, 10.0f });
    // The rows are 11.5 units apart, and the names go with the rows in the same order.
    const float rows[3] = { 568.0f, 579.5f, 591.0f };
    const char* names[3] = { "Hard", "Mid", "Soft" };

    // Each name's 9-high box is centred on its row's y.
    for (int i = 0; i < 3; ++i)
        P::drawLabel (g, fonts.bold (9.5f), names[i], { 699.0f, rows[i] - 4.5f, 21.0f, 9.0f }, Palette::label(), juce::Justification::left, 0.02f);
}
