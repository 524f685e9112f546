/*
 * Renders the editor's image strips by name. specs lists each image's pixel size and frame count,
 * draw chooses a painter for the name, and strip stacks that painter's frames vertically in one
 * ARGB image at 2x scale, so painters work in panel units. The background comes from
 * PanelBackground. Clap-type names fall through to the last branches of draw, where the "Label" or
 * "Lit" suffix picks a label strip or a backlit key. Local helpers draw the lever shafts, hex
 * bushings, mount plates and gear glyph the control painters share.
 */
#include "EditorArt.h"

#include "ArtPainter.h"
#include "PanelBackground.h"
#include "PanelLayout.h"

#include <cmath>

using juce::Colour;
using juce::ColourGradient;
namespace Colours = juce::Colours;
using P = ArtPainter;
using Palette = ArtPainter::Palette;

namespace
{
    // Shorthand for a float rectangle, used for panel-unit coordinates throughout.
    juce::Rectangle<float> box (float x, float y, float w, float h) { return { x, y, w, h }; }

    /** A polished lever shaft from pivot to tip, lit from above. */
    void drawLeverShaft (juce::Graphics& g, juce::Point<float> pivot, juce::Point<float> tip, float pivotWidth, float tipWidth)
    {
        const juce::Line<float> axis (pivot, tip);
        // normal is the axis turned a quarter turn, with unit length. Pivot (30.25, 15.5) and tip
        // (51, 15.5) give (0, 20.75)/20.75 = (0, 1).
        const auto normal = juce::Point<float> (-(tip.y - pivot.y), tip.x - pivot.x) / axis.getLength();

        juce::Path shaft;
        // The shaft is a quadrilateral tapering from pivotWidth at the pivot to tipWidth at the
        // tip.
        shaft.startNewSubPath (pivot + normal * (pivotWidth * 0.5f));
        shaft.lineTo (tip + normal * (tipWidth * 0.5f));
        shaft.lineTo (tip - normal * (tipWidth * 0.5f));
        shaft.lineTo (pivot - normal * (pivotWidth * 0.5f));
        shaft.closeSubPath();

        // cast shadow falls below the lever
        g.setColour (Colours::black.withAlpha (0.22f));
        // Two offset copies form the cast shadow: a soft stroked outline 2.8 down and a fill 2.2
        // down, both painted before the shaft covers most of them.
        g.strokePath (shaft, juce::PathStrokeType (2.2f), juce::AffineTransform::translation (0.0f, 2.8f));
        g.setColour (Colours::black.withAlpha (0.3f));
        g.fillPath (shaft, juce::AffineTransform::translation (0.0f, 2.2f));

        // cylinder shading across the shaft; the side facing up catches the light
        const auto side = normal.y <= 0.0f ? normal : -normal;
        // The gradient runs across the shaft over the pivot's width, from the upward-facing side
        // (bright) to the other (dark). A horizontal lever with normal (0, 1) gets side (0, -1),
        // bright on top.
        const float half = pivotWidth * 0.5f;
        const auto mid = (pivot + tip) * 0.5f;
        ColourGradient metal (Colour (248, 246, 242), mid + side * half, Colour (44, 42, 40), mid - side * half, false);
        metal.addColour (0.3, Colour (204, 200, 194));
        metal.addColour (0.62, Colour (110, 106, 102));
        g.setGradientFill (metal);
        g.fillPath (shaft);
        g.setColour (Colours::black.withAlpha (0.45f));
        g.strokePath (shaft, juce::PathStrokeType (0.25f));
    }

    /** Hex nut and bushing that a lever comes out of. */
    void drawBushing (juce::Graphics& g, juce::Point<float> c, float r)
    {
        juce::Path hex;
        for (int i = 0; i < 6; ++i)
        {
            // Vertices at 30° + k·60° put corners at the top and bottom (90° and 270°) and flat
            // sides at left and right.
            const float a = juce::MathConstants<float>::pi / 6.0f + (float) i * juce::MathConstants<float>::pi / 3.0f;
            const juce::Point<float> p (c.x + std::cos (a) * r, c.y + std::sin (a) * r);
            i == 0 ? hex.startNewSubPath (p) : hex.lineTo (p);
        }
        hex.closeSubPath();

        g.setColour (Colours::black.withAlpha (0.45f));
        // The nut's shadow is the same hexagon shifted 1 unit down and painted first.
        g.fillPath (hex, juce::AffineTransform::translation (0.0f, 1.0f));
        ColourGradient nut (Colour (196, 192, 186), c.x, c.y - r, Colour (52, 50, 48), c.x, c.y + r, false);
        nut.addColour (0.5, Colour (120, 116, 111));
        g.setGradientFill (nut);
        g.fillPath (hex);
        g.setColour (Colours::black.withAlpha (0.5f));
        g.strokePath (hex, juce::PathStrokeType (0.3f));

        // The bore is dark at the top and light at the bottom, so it reads as a hole lit from
        // above.
        ColourGradient bore (Colour (20, 19, 18), c.x, c.y - r * 0.6f, Colour (98, 94, 90), c.x, c.y + r * 0.6f, false);
        g.setGradientFill (bore);
        g.fillEllipse (P::circle (c, r * 0.62f));
    }

    /** Dark brushed plate a switch is mounted on. */
    void drawMountPlate (juce::Graphics& g, juce::Rectangle<float> r, float corner)
    {
        // The plate's shadow is offset 1 unit down, spread 1.6 beyond the plate.
        P::drawSoftShadow (g, r.translated (0.0f, 1.0f), corner, 1.6f, 0.55f);
        ColourGradient plate (Colour (74, 70, 65), r.getX(), r.getY(), Colour (33, 31, 29), r.getX(), r.getBottom(), false);
        g.setGradientFill (plate);
        g.fillRoundedRectangle (r, corner);

        g.setColour (Colours::white.withAlpha (0.16f));
        // The top highlight stops a corner radius short of each end so it doesn't cross the
        // rounded corners.
        g.drawLine (r.getX() + corner, r.getY() + 0.35f, r.getRight() - corner, r.getY() + 0.35f, 0.4f);
        g.setColour (Colours::black.withAlpha (0.6f));
        g.drawRoundedRectangle (r, corner, 0.35f);
    }

    juce::Path gearPath (juce::Point<float> c, float outer, float inner, float hole, int teeth)
    {
        juce::Path gear;
        const float pitch = juce::MathConstants<float>::twoPi / (float) teeth;
        // Each tooth has four points at fractions of the pitch around its centre: the ±0.3 points
        // on the inner radius and the ±0.17 points on the outer, giving a trapezoidal tooth. Roots
        // join the next tooth with a straight chord.
        const float shape[4][2] = { { -0.3f, 0.0f }, { -0.17f, 1.0f }, { 0.17f, 1.0f }, { 0.3f, 0.0f } };
        bool first = true;

        for (int i = 0; i < teeth; ++i)
            for (auto& s : shape)
            {
                const float a = (float) i * pitch + s[0] * pitch;
                const float r = s[1] > 0.5f ? outer : inner;
                // Angle is clockwise from 12 o'clock (sin, -cos), so tooth 0 points straight up.
                const juce::Point<float> p (c.x + std::sin (a) * r, c.y - std::cos (a) * r);
                first ? gear.startNewSubPath (p) : gear.lineTo (p);
                first = false;
            }

        gear.closeSubPath();
        gear.addEllipse (P::circle (c, hole));
        // Even-odd filling cuts the centre ellipse out as a hole whichever way it winds.
        gear.setUsingNonZeroWinding (false);
        return gear;
    }
}

const std::vector<EditorArt::Spec>& EditorArt::specs()
{
    // Sizes are in pixels; frame height is height / frames. The large knob gives 19050/127 = 150
    // px, or 75 units at 2x. The clappers knob gives 1840/8 = 230 px per frame and 220 px across,
    // so its centre (55, 57.5) is the frame's middle in units.
    static const std::vector<Spec> list {
        { "backgroundImage", 1600, 1300, 1 },
        { "largeKnobImage", 130, 19050, 127 },
        { "smallKnobImage", 100, 15240, 127 },
        { "clappersKnobImage", 220, 1840, 8 },
        { "settingsButtonImage", 30, 60, 2 },
        { "accentSwitchImage", 105, 435, 3 },
        { "horizontalToggleImage", 121, 192, 2 },
        { "verticalToggleImage", 58, 168, 2 },
        { "displayShineImage", 576, 264, 1 },
        { "stepKeyImage", 60, 176, 2 },
        { "stepLedImage", 28, 140, 5 },
        { "triggerUnlitImage", 228, 124, 1 },
        { "triggerLitImage", 228, 124, 1 },
        { "triggerLabelImage", 228, 248, 2 },
        { "basicLabelImage", 154, 180, 2 },
        { "basicUnlitImage", 154, 90, 1 },
        { "basicLitImage", 154, 90, 1 },
        { "brightLabelImage", 136, 180, 2 },
        { "brightUnlitImage", 136, 90, 1 },
        { "brightLitImage", 136, 90, 1 },
        { "softLabelImage", 136, 180, 2 },
        { "softUnlitImage", 136, 90, 1 },
        { "softLitImage", 136, 90, 1 },
        { "snapLabelImage", 154, 180, 2 },
        { "snapUnlitImage", 154, 90, 1 },
        { "snapLitImage", 154, 90, 1 },
    };
    return list;
}

const EditorArt::Spec& EditorArt::spec (const juce::String& name)
{
    // Linear search by exact name. An unknown name asserts in debug builds and falls back to the
    // first entry.
    for (auto& s : specs())
        if (name == s.name)
            return s;

    jassertfalse;
    return specs().front();
}

juce::Image EditorArt::strip (const Spec& s, const FramePainter& paint)
{
    // The image starts cleared to transparent, so areas a painter leaves untouched stay
    // see-through.
    juce::Image image (juce::Image::ARGB, s.width, s.height, true, juce::SoftwareImageType());
    // Integer division: a height that is not a multiple of frames leaves the remainder rows at the
    // bottom empty. stepLedImage divides evenly: 140/5 = 28 px, or 14 units.
    const int frameHeight = s.height / s.frames;

    for (int frame = 0; frame < s.frames; ++frame)
    {
        // Each frame gets a fresh Graphics. Origin and clip are set in pixels before the 2x scale
        // is added, so frame N starts N·frameHeight pixels down, and drawing that spills past a
        // frame is clipped rather than bleeding into the next.
        juce::Graphics g (image);
        g.setOrigin (0, frame * frameHeight);
        g.reduceClipRegion (0, 0, s.width, frameHeight);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        paint (g, frame);
    }

    return image;
}

juce::Image EditorArt::draw (const juce::String& name) const
{
    // The spec is looked up first so every branch shares it. The background branch ignores it.
    const auto& s = spec (name);

    if (name == "backgroundImage")
        return PanelBackground (fonts).draw();

    if (name == "largeKnobImage")
        return strip (s, [this] (juce::Graphics& g, int f) { knob (g, f, PanelLayout::knobRadius (PanelLayout::KnobSize::large), { 32.5f, 32.5f }); });

    if (name == "smallKnobImage")
        return strip (s, [this] (juce::Graphics& g, int f) { knob (g, f, PanelLayout::knobRadius (PanelLayout::KnobSize::small), { 25.0f, 25.0f }); });

    if (name == "clappersKnobImage")
        return strip (s, [this] (juce::Graphics& g, int f) { clappersKnob (g, f); });

    if (name == "settingsButtonImage")
        return strip (s, [this] (juce::Graphics& g, int f) { settings (g, f); });

    if (name == "accentSwitchImage")
        return strip (s, [this] (juce::Graphics& g, int f) { accentSwitch (g, f); });

    if (name == "horizontalToggleImage")
        return strip (s, [this] (juce::Graphics& g, int f) { horizontalToggle (g, f); });

    if (name == "verticalToggleImage")
        return strip (s, [this] (juce::Graphics& g, int f) { verticalToggle (g, f); });

    if (name == "displayShineImage")
        return strip (s, [this] (juce::Graphics& g, int) { displayShine (g); });

    if (name == "stepKeyImage")
        return strip (s, [this] (juce::Graphics& g, int f) { stepKey (g, f); });

    if (name == "stepLedImage")
        return strip (s, [this] (juce::Graphics& g, int f) { stepLed (g, f); });

    // lit is decided once when the lambda is made; both names produce a single-frame strip.
    if (name == "triggerUnlitImage" || name == "triggerLitImage")
        return strip (s, [this, lit = name == "triggerLitImage"] (juce::Graphics& g, int) { triggerPad (g, lit); });

    if (name == "triggerLabelImage")
        return strip (s, [this] (juce::Graphics& g, int f) { triggerLabel (g, f); });

    // clap-type keys: <type>Label / <type>Unlit / <type>Lit
    const float width = (float) s.width / 2.0f;

    // text is the part before "Label", e.g. "basicLabelImage" gives "basic". drawLabel later
    // uppercases it. width is half the pixel width, so 154 px gives 77 units.
    if (name.endsWith ("LabelImage"))
        return strip (s, [this, width, text = name.upToFirstOccurrenceOf ("Label", false, false)] (juce::Graphics& g, int f)
                      { clapLabel (g, width, text, f); });

    // Remaining names are the key images: "snapLitImage" draws a lit key, and "snapUnlitImage"
    // (whose ending is "litImage" in lower case) draws an unlit one.
    return strip (s, [this, width, lit = name.endsWith ("LitImage") && ! name.endsWith ("UnlitImage")] (juce::Graphics& g, int)
                  { clapKey (g, width, lit); });
}

void EditorArt::knob (juce::Graphics& g, int frame, float radius, juce::Point<float> centre) const
{
    // The frame index is turned into a rotation by PanelLayout::knobAngle, so knob art and layout
    // share one mapping.
    P::drawKnob (g, centre, radius, PanelLayout::knobAngle (frame));
}

void EditorArt::clappersKnob (juce::Graphics& g, int frame) const
{
    // Centred in the 110 × 115-unit clappers frame; its angle per frame comes from
    // PanelLayout::clapperAngle.
    P::drawKnob (g, { 55.0f, 57.5f }, PanelLayout::clappersKnobRadius, PanelLayout::clapperAngle (frame));
}

void EditorArt::settings (juce::Graphics& g, int frame) const
{
    // Frame 1 is pressed: the base gradient inverts to dark-on-top, and the gear drops 0.35 and
    // turns orange.
    const bool pressed = frame == 1;
    const juce::Point<float> c (7.5f, 7.5f);

    g.setColour (Colours::black.withAlpha (0.5f));
    g.fillEllipse (P::circle (c.translated (0.0f, 0.5f), 7.2f));

    ColourGradient base (pressed ? Colour (20, 19, 18) : Colour (78, 74, 70), c.x, 0.5f,
                         pressed ? Colour (52, 49, 46) : Colour (28, 26, 25), c.x, 14.5f, false);
    g.setGradientFill (base);
    g.fillEllipse (P::circle (c, 6.9f));
    g.setColour (Colours::black.withAlpha (0.7f));
    g.drawEllipse (P::circle (c, 6.9f), 0.35f);

    const auto gc = pressed ? c.translated (0.0f, 0.35f) : c;
    // Eight teeth, outer radius 5, root radius 3.7, and a 1.5-radius hole, centred in the 15-unit
    // button.
    const auto gear = gearPath (gc, 5.0f, 3.7f, 1.5f, 8);
    g.setColour (Colours::black.withAlpha (0.6f));
    g.fillPath (gear, juce::AffineTransform::translation (0.0f, 0.45f));
    g.setColour (pressed ? Palette::accent() : Colour (214, 208, 198));
    g.fillPath (gear);
}

void EditorArt::horizontalToggle (juce::Graphics& g, int frame) const
{
    // stays within y 5..28: pattern labels sit just above, the neighbouring knob just below
    const juce::Point<float> pivot (30.25f, 15.5f);
    drawMountPlate (g, box (15.0f, 6.0f, 30.5f, 19.0f), 3.0f);

    for (float x : { 18.5f, 42.0f })
        P::drawScrew (g, { x, 9.5f }, 1.2f, 0.6f);

    drawBushing (g, pivot, 5.6f);
    // Frame 0 throws the lever left to x 9.5, frame 1 right to x 51. Both are 20.75 from the
    // pivot, so the two frames mirror.
    const juce::Point<float> tip (frame == 0 ? 9.5f : 51.0f, 15.5f);
    drawLeverShaft (g, pivot, tip, 3.8f, 2.7f);
    P::drawBall (g, tip, 3.5f);
}

void EditorArt::verticalToggle (juce::Graphics& g, int frame) const
{
    const juce::Point<float> pivot (14.5f, 21.0f);
    drawMountPlate (g, box (5.0f, 10.0f, 19.0f, 22.0f), 3.0f);
    drawBushing (g, pivot, 5.3f);
    // Frame 1 points up to y 7, frame 0 down to y 35, each 14 from the pivot at y 21.
    const juce::Point<float> tip (14.5f, frame == 1 ? 7.0f : 35.0f);
    drawLeverShaft (g, pivot, tip, 3.6f, 2.6f);
    P::drawBall (g, tip, 3.3f);
}

void EditorArt::accentSwitch (juce::Graphics& g, int frame) const
{
    // lever centre per position (0 soft, 1 mid, 2 hard), in the travel y 11..40
    const float positions[3] = { 37.0f, 26.0f, 14.0f };
    // frame indexes positions directly, so it must be 0, 1 or 2, matching the spec's 3 frames.
    const float y = positions[frame];

    drawMountPlate (g, box (13.0f, 4.0f, 26.0f, 44.0f), 4.0f);

    // the slot
    const auto slot = box (23.5f, 9.0f, 5.0f, 34.0f);
    g.setColour (Colours::black.withAlpha (0.9f));
    g.fillRoundedRectangle (slot, 2.5f);
    ColourGradient depth (Colours::black, slot.getX(), slot.getY(), Colour (60, 56, 52), slot.getX(), slot.getBottom(), false);
    g.setGradientFill (depth);
    g.drawRoundedRectangle (slot.reduced (0.3f), 2.2f, 0.6f);

    // detent marks pointing at the printed positions
    for (float p : positions)
    {
        g.setColour (Colours::black.withAlpha (0.5f));
        g.drawLine (41.0f, p + 0.4f, 49.0f, p + 0.4f, 0.9f);
        g.setColour (Palette::label().withAlpha (0.8f));
        g.drawLine (41.0f, p, 49.0f, p, 0.7f);
    }

    // lever cap
    const auto cap = box (14.5f, y - 4.5f, 23.0f, 9.0f);
    P::drawSoftShadow (g, cap.translated (0.0f, 1.8f), 2.0f, 1.8f, 0.8f);
    ColourGradient metal (Colour (236, 232, 226), cap.getX(), cap.getY(), Colour (58, 56, 53), cap.getX(), cap.getBottom(), false);
    metal.addColour (0.35, Colour (176, 172, 166));
    metal.addColour (0.55, Colour (122, 118, 113));
    g.setGradientFill (metal);
    g.fillRoundedRectangle (cap, 2.0f);
    g.setColour (Colours::black.withAlpha (0.6f));
    g.drawRoundedRectangle (cap, 2.0f, 0.35f);

    // grip ribs and an orange index line
    for (float dx : { -7.0f, -5.0f, 5.0f, 7.0f })
    {
        g.setColour (Colours::black.withAlpha (0.35f));
        g.drawLine (cap.getCentreX() + dx, cap.getY() + 1.6f, cap.getCentreX() + dx, cap.getBottom() - 1.6f, 0.5f);
        g.setColour (Colours::white.withAlpha (0.3f));
        g.drawLine (cap.getCentreX() + dx + 0.5f, cap.getY() + 1.6f, cap.getCentreX() + dx + 0.5f, cap.getBottom() - 1.6f, 0.3f);
    }

    g.setColour (Palette::accent());
    // The orange index line is centred on the lever's position y, so it lines up with the detent
    // mark for the same frame.
    g.fillRoundedRectangle (box (cap.getCentreX() - 2.8f, y - 0.7f, 5.6f, 1.4f), 0.6f);
}

void EditorArt::displayShine (juce::Graphics& g) const
{
    // The frame is 288 × 132 units, the 576 × 264-pixel image at 2x; the glass is inset 6 on every
    // side.
    const auto outer = box (0.0f, 0.0f, 288.0f, 132.0f);
    const auto glass = box (6.0f, 6.0f, 276.0f, 120.0f);

    // bezel
    ColourGradient bezel (Colour (92, 87, 81), 0.0f, 0.0f, Colour (22, 20, 19), 0.0f, 132.0f, false);
    bezel.addColour (0.5, Colour (48, 45, 42));
    g.setGradientFill (bezel);
    g.fillRoundedRectangle (outer.reduced (0.25f), 5.0f);
    g.setColour (Colours::white.withAlpha (0.22f));
    g.drawLine (6.0f, 0.6f, 282.0f, 0.6f, 0.5f);
    g.setColour (Colours::black.withAlpha (0.8f));
    g.drawRoundedRectangle (outer.reduced (0.25f), 5.0f, 0.5f);

    // chamfer into the glass: dark above (shadowed), lit below
    g.setColour (Colours::black);
    // Black is filled just outside the glass before the glass itself, leaving a thin dark recess
    // edge round the LCD.
    g.fillRoundedRectangle (glass.expanded (1.2f), 2.0f);
    ColourGradient lip (Colours::black, 0.0f, 5.0f, Colour (120, 114, 106), 0.0f, 127.0f, false);
    g.setGradientFill (lip);
    g.drawRoundedRectangle (glass.expanded (1.0f), 2.0f, 0.5f);

    // the LCD ground the display's orange lines are drawn on
    ColourGradient lcd (Colour (34, 22, 13), glass.getCentreX(), glass.getY(), Colour (9, 6, 4), glass.getCentreX(), glass.getBottom(), false);
    lcd.addColour (0.4, Palette::lcd());
    g.setGradientFill (lcd);
    g.fillRect (glass);

    // faint row structure of the panel
    for (float y = glass.getY() + 0.5f; y < glass.getBottom(); y += 1.0f)
    {
        // Half-unit dark bands every unit (one pixel in two at 2x), starting at y 6.5, give about
        // 120 rows across the glass.
        g.setColour (Colours::black.withAlpha (0.16f));
        g.fillRect (glass.getX(), y, glass.getWidth(), 0.5f);
    }

    // recessed glass: shadow from the bezel's top edge, a wide soft reflection
    ColourGradient topShadow (Colours::black.withAlpha (0.55f), 0.0f, glass.getY(), Colours::transparentBlack, 0.0f, glass.getY() + 8.0f, false);
    g.setGradientFill (topShadow);
    g.fillRect (glass.withHeight (8.0f));

    juce::Path reflection;
    // The reflection is a slanted quadrilateral, 150 wide at the top and 70 at the bottom. The
    // diagonal sheen gradient fades it out well before the slanted edge.
    reflection.startNewSubPath (glass.getX(), glass.getY());
    reflection.lineTo (glass.getX() + 150.0f, glass.getY());
    reflection.lineTo (glass.getX() + 70.0f, glass.getBottom());
    reflection.lineTo (glass.getX(), glass.getBottom());
    reflection.closeSubPath();
    ColourGradient sheen (Colours::white.withAlpha (0.045f), glass.getX(), glass.getY(), Colours::transparentWhite, glass.getX() + 110.0f, glass.getY() + 60.0f, false);
    g.setGradientFill (sheen);
    g.fillPath (reflection);

    g.setColour (Palette::accent().withAlpha (0.05f));
    // A faint orange outline on the glass edge stands in for the display's own light catching the
    // rim.
    g.drawRect (glass, 0.5f);
}

void EditorArt::stepKey (juce::Graphics& g, int frame) const
{
    const bool down = frame == 1;

    // fixed LED housing; the LED image lands on (8, 1) 14 x 14
    const auto housing = box (2.0f, 0.5f, 26.0f, 16.0f);
    ColourGradient h (Colour (44, 41, 38), 0.0f, housing.getY(), Colour (24, 22, 21), 0.0f, housing.getBottom(), false);
    g.setGradientFill (h);
    g.fillRoundedRectangle (housing, 2.5f);
    g.setColour (Colours::black.withAlpha (0.6f));
    g.drawRoundedRectangle (housing, 2.5f, 0.35f);

    // The LED centre (15, 8) is the middle of the 14 × 14 LED image placed at (8, 1).
    const juce::Point<float> led (15.0f, 8.0f);
    ColourGradient bezel (Colour (24, 23, 22), led.x, led.y - 6.5f, Colour (170, 165, 158), led.x, led.y + 6.5f, false);
    g.setGradientFill (bezel);
    g.fillEllipse (P::circle (led, 6.6f));
    g.setColour (Colour (10, 8, 7));
    g.fillEllipse (P::circle (led, 5.6f));

    // the key cap below it
    auto cap = box (2.5f, 18.5f, 25.0f, 23.5f);

    // Pressed, the cap moves down 1 and loses 1 at the bottom, so its lower edge stays put and it
    // loses its shadow.
    if (down)
        cap = cap.translated (0.0f, 1.0f).withTrimmedBottom (1.0f);
    else
        P::drawSoftShadow (g, cap.translated (0.0f, 1.2f), 3.0f, 1.2f, 0.6f);

    // The lip is the dark band left below the face: 2.2 when up, 0.7 when pressed, so a pressed
    // key looks sunk.
    const float lip = down ? 0.7f : 2.2f;
    g.setColour (Colour (16, 15, 14));
    g.fillRoundedRectangle (cap, 3.0f);

    const auto face = cap.withTrimmedBottom (lip);
    ColourGradient top (down ? Colour (60, 56, 52) : Colour (86, 81, 76), 0.0f, face.getY(),
                        down ? Colour (40, 37, 35) : Colour (52, 49, 46), 0.0f, face.getBottom(), false);
    g.setGradientFill (top);
    g.fillRoundedRectangle (face, 3.0f);

    // a shallow dish in the face
    ColourGradient dish (Colours::black.withAlpha (0.18f), 0.0f, face.getY() + 3.0f, Colours::white.withAlpha (0.05f), 0.0f, face.getBottom() - 2.0f, false);
    g.setGradientFill (dish);
    // The dish is inset 3 on every side and shades dark at its top to light at its bottom, the
    // reverse of a raised face.
    g.fillRoundedRectangle (face.reduced (3.0f, 3.0f), 2.0f);

    g.setColour (Colours::white.withAlpha (down ? 0.08f : 0.22f));
    g.drawLine (face.getX() + 2.5f, face.getY() + 0.4f, face.getRight() - 2.5f, face.getY() + 0.4f, 0.5f);
    g.setColour (Colours::black.withAlpha (0.7f));
    g.drawRoundedRectangle (cap, 3.0f, 0.35f);
}

void EditorArt::stepLed (juce::Graphics& g, int frame) const
{
    // t runs 0 (off) to 1 (full) over the 5 frames; frame 0 skips the glow.
    const float t = (float) frame / 4.0f;
    const juce::Point<float> c (7.0f, 7.0f);

    if (frame > 0)
    {
        ColourGradient glow (Palette::accent().withAlpha (0.2f + 0.5f * t), c, Palette::accent().withAlpha (0.0f), c.translated (7.0f, 0.0f), true);
        g.setGradientFill (glow);
        g.fillEllipse (P::circle (c, 7.0f));
    }

    const auto off = Colour (58, 26, 12);
    // Brightness curves: frame 2 (t = 0.5) blends the lens 0.5^0.8 ≈ 0.57 of the way to orange,
    // and its centre 0.25 towards near-white.
    const auto lens = off.interpolatedWith (Colour (255, 150, 60), std::pow (t, 0.8f));
    const auto centre = lens.interpolatedWith (Colour (255, 236, 190), t * t);
    ColourGradient dome (centre, c.translated (0.0f, -0.5f), lens.darker (0.6f), c.translated (4.6f, 0.0f), true);
    dome.addColour (0.55, lens);
    g.setGradientFill (dome);
    g.fillEllipse (P::circle (c, 4.6f));
    g.setColour (Colours::black.withAlpha (0.55f));
    g.drawEllipse (P::circle (c, 4.6f), 0.4f);

    // glass highlight
    g.setColour (Colours::white.withAlpha (0.35f - 0.1f * t));
    g.fillEllipse (c.x - 2.4f, c.y - 3.5f, 3.2f, 1.8f);
}

void EditorArt::triggerPad (juce::Graphics& g, bool lit) const
{
    const auto face = box (11.0f, 6.0f, 93.0f, 44.0f);

    // The lit image returns before the rim is drawn, so it holds only the glow and the glowing
    // face.
    if (lit)
    {
        // light spills over the rim a little
        for (int i = 6; i > 0; --i)
        {
            // Six layers grow by 0.8 each up to 4.8 beyond the face. Points near the face are
            // covered by all six, so the glow fades outward.
            g.setColour (Palette::accent().withAlpha (0.045f));
            g.fillRoundedRectangle (face.expanded ((float) i * 0.8f), 7.0f + (float) i * 0.8f);
        }

        ColourGradient hot (Colour (255, 196, 120), face.getCentreX(), face.getCentreY() - 3.0f,
                            Colour (206, 92, 30), face.getRight(), face.getBottom(), true);
        hot.addColour (0.45, Colour (246, 146, 62));
        g.setGradientFill (hot);
        g.fillRoundedRectangle (face, 7.0f);

        ColourGradient sheen (Colours::white.withAlpha (0.28f), 0.0f, face.getY(), Colours::transparentWhite, 0.0f, face.getY() + 14.0f, false);
        g.setGradientFill (sheen);
        g.fillRoundedRectangle (face.reduced (2.0f, 1.0f).withHeight (14.0f), 6.0f);
        return;
    }

    // the rim the pad sits in
    const auto rim = face.expanded (5.0f, 4.5f);
    P::drawSoftShadow (g, rim.translated (0.0f, 1.5f), 10.0f, 2.5f, 0.7f);
    ColourGradient metal (Colour (84, 79, 74), 0.0f, rim.getY(), Colour (22, 20, 19), 0.0f, rim.getBottom(), false);
    metal.addColour (0.5, Colour (46, 43, 40));
    g.setGradientFill (metal);
    g.fillRoundedRectangle (rim, 10.0f);
    g.setColour (Colours::white.withAlpha (0.18f));
    g.drawLine (rim.getX() + 10.0f, rim.getY() + 0.4f, rim.getRight() - 10.0f, rim.getY() + 0.4f, 0.5f);

    for (auto p : { rim.getTopLeft().translated (3.2f, 3.2f), rim.getTopRight().translated (-3.2f, 3.2f),
                    rim.getBottomLeft().translated (3.2f, -3.2f), rim.getBottomRight().translated (-3.2f, -3.2f) })
        P::drawScrew (g, p, 1.3f, 0.8f);

    g.setColour (Colours::black);
    g.fillRoundedRectangle (face.expanded (1.0f), 8.0f);

    // rubber: soft top light and a fine matte grain
    ColourGradient rubber (Colour (66, 62, 58), 0.0f, face.getY(), Colour (34, 32, 30), 0.0f, face.getBottom(), false);
    g.setGradientFill (rubber);
    g.fillRoundedRectangle (face, 7.0f);

    // Saving the state lets the grain and dome be clipped to the rounded face; restoreState drops
    // that clip before the outer highlight.
    g.saveState();
    juce::Path clip;
    clip.addRoundedRectangle (face, 7.0f);
    g.reduceClipRegion (clip);

    // 186 × 88 half-unit cells span the 93 × 44 face, one cell per output pixel at 2x. The fixed
    // seed 77 makes the grain identical on every run.
    for (int y = 0; y < 88; ++y)
        for (int x = 0; x < 186; ++x)
        {
            const float n = P::noise (x, y, 77u);

            // Only cells with |n| above 0.72 are marked: positive ones faintly light, negative
            // ones a little darker.
            if (std::abs (n) > 0.72f)
            {
                g.setColour (n > 0 ? Colours::white.withAlpha (0.05f) : Colours::black.withAlpha (0.12f));
                g.fillRect (face.getX() + (float) x * 0.5f, face.getY() + (float) y * 0.5f, 0.5f, 0.5f);
            }
        }

    ColourGradient dome (Colours::white.withAlpha (0.1f), face.getCentreX(), face.getY(), Colours::transparentWhite, face.getCentreX(), face.getCentreY(), false);
    g.setGradientFill (dome);
    g.fillRect (face);
    g.restoreState();

    g.setColour (Colours::white.withAlpha (0.12f));
    g.drawRoundedRectangle (face.reduced (0.6f), 6.5f, 0.4f);
}

void EditorArt::triggerLabel (juce::Graphics& g, int frame) const
{
    const bool pressed = frame == 1;
    // Same box as the pad's face, so TRIG centres on the pad. The pressed frame drops it 1 unit
    // and dims it.
    const auto area = box (11.0f, 6.0f, 93.0f, 44.0f).translated (0.0f, pressed ? 1.0f : 0.0f);
    P::drawLabel (g, fonts.bold (17.0f), "TRIG", area, pressed ? Colour (196, 188, 176) : Colour (240, 234, 224),
                  juce::Justification::centred, 0.22f);
}

void EditorArt::clapKey (juce::Graphics& g, float width, bool lit) const
{
    // only the top 40 units of the 45-unit frame are ever shown
    const auto key = box (1.5f, 1.5f, width - 3.0f, 36.5f);
    const auto face = key.reduced (2.2f, 2.2f).withTrimmedBottom (1.0f);

    if (lit)
    {
        // Four glow layers grow by 0.55 each; like the trigger pad, the lit key returns before any
        // body is drawn.
        for (int i = 4; i > 0; --i)
        {
            g.setColour (Palette::accent().withAlpha (0.07f));
            g.fillRoundedRectangle (face.expanded ((float) i * 0.55f), 3.0f + (float) i * 0.55f);
        }

        ColourGradient glow (Colour (255, 188, 110), face.getCentreX(), face.getCentreY(),
                             Colour (200, 86, 28), face.getRight(), face.getBottom(), true);
        glow.addColour (0.5, Colour (240, 138, 56));
        g.setGradientFill (glow);
        g.fillRoundedRectangle (face, 3.0f);

        ColourGradient sheen (Colours::white.withAlpha (0.25f), 0.0f, face.getY(), Colours::transparentWhite, 0.0f, face.getY() + 10.0f, false);
        g.setGradientFill (sheen);
        g.fillRoundedRectangle (face.withHeight (10.0f), 3.0f);
        return;
    }

    // The unlit key's shadow is offset 1 down with a 1.4 spread, painted before the body.
    P::drawSoftShadow (g, key.translated (0.0f, 1.0f), 4.0f, 1.4f, 0.6f);
    ColourGradient body (Colour (76, 71, 66), 0.0f, key.getY(), Colour (22, 21, 20), 0.0f, key.getBottom(), false);
    g.setGradientFill (body);
    g.fillRoundedRectangle (key, 4.0f);

    // frosted window the backlight shines through
    ColourGradient frost (Colour (50, 44, 39), 0.0f, face.getY(), Colour (30, 27, 25), 0.0f, face.getBottom(), false);
    g.setGradientFill (frost);
    g.fillRoundedRectangle (face, 3.0f);
    g.setColour (Colours::black.withAlpha (0.7f));
    g.drawRoundedRectangle (face, 3.0f, 0.4f);
    g.setColour (Colours::white.withAlpha (0.2f));
    g.drawLine (key.getX() + 4.0f, key.getY() + 0.4f, key.getRight() - 4.0f, key.getY() + 0.4f, 0.5f);
    g.setColour (Colours::black.withAlpha (0.75f));
    g.drawRoundedRectangle (key, 4.0f, 0.35f);
}

void EditorArt::clapLabel (juce::Graphics& g, float width, const juce::String& text, int frame) const
{
    // face is computed exactly as in clapKey so the text centres on the key's window. The 3-unit
    // side margin is the room drawLabel condenses into.
    const auto face = box (1.5f, 1.5f, width - 3.0f, 36.5f).reduced (2.2f, 2.2f).withTrimmedBottom (1.0f);
    // Frame 1 is the bright lettering and frame 0 the dim one.
    P::drawLabel (g, fonts.bold (13.0f), text, face.reduced (3.0f, 0.0f),
                  frame == 1 ? Colour (255, 248, 236) : Colour (150, 141, 130), juce::Justification::centred, 0.16f);
}
