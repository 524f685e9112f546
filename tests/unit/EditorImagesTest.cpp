// The editor's embedded images: sizes and frame layout the controls rely on,
// the PNG form they are stored in, and the knob art's geometry (pointer
// directions, mirror symmetry, areas that must stay clear).

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>

// From the generated BinaryData.h, which only the plug-in's own code sees.
namespace BinaryData
{
    // Declared here so the test can fetch resources by name; embeddedData treats a null result as
    // a missing resource.
    const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);
}

namespace
{
    // One embedded image and the geometry expected of it: full pixel size, the number of frames
    // stacked vertically, and the control size, which the decode test checks against half the
    // width and half of one frame's height.
    struct ImageCase
    {
        const char* name;
        int width, height, frames;
        int controlWidth, controlHeight;    // on screen: (width / 2, frame height / 2)
    };

    // Each row becomes one instance of the EditorImages suite, named by caseName after its name
    // field. Example: largeKnobImage is 19050 pixels tall in 127 frames, so each frame is 150
    // high, and the control is 130 / 2 = 65 by 150 / 2 = 75.
    const ImageCase imageCases[] = {
        { "backgroundImage", 1600, 1300, 1, 800, 650 },
        { "largeKnobImage", 130, 19050, 127, 65, 75 },
        { "smallKnobImage", 100, 15240, 127, 50, 60 },
        { "clappersKnobImage", 220, 1840, 8, 110, 115 },
        { "settingsButtonImage", 30, 60, 2, 15, 15 },
        { "accentSwitchImage", 105, 435, 3, 52, 72 },
        { "horizontalToggleImage", 121, 192, 2, 60, 48 },
        { "verticalToggleImage", 58, 168, 2, 29, 42 },
        { "displayShineImage", 576, 264, 1, 288, 132 },
        { "stepKeyImage", 60, 176, 2, 30, 44 },
        { "stepLedImage", 28, 140, 5, 14, 14 },
        { "triggerUnlitImage", 228, 124, 1, 114, 62 },
        { "triggerLitImage", 228, 124, 1, 114, 62 },
        { "triggerLabelImage", 228, 248, 2, 114, 62 },
        { "basicLabelImage", 154, 180, 2, 77, 45 },
        { "basicUnlitImage", 154, 90, 1, 77, 45 },
        { "basicLitImage", 154, 90, 1, 77, 45 },
        { "brightLabelImage", 136, 180, 2, 68, 45 },
        { "brightUnlitImage", 136, 90, 1, 68, 45 },
        { "brightLitImage", 136, 90, 1, 68, 45 },
        { "softLabelImage", 136, 180, 2, 68, 45 },
        { "softUnlitImage", 136, 90, 1, 68, 45 },
        { "softLitImage", 136, 90, 1, 68, 45 },
        { "snapLabelImage", 154, 180, 2, 77, 45 },
        { "snapUnlitImage", 154, 90, 1, 77, 45 },
        { "snapLitImage", 154, 90, 1, 77, 45 },
    };

    // Looks up the name with the _png suffix and copies the bytes into a block; a missing resource
    // gives an empty block rather than a null, so callers check the size or the decoded image's
    // validity.
    juce::MemoryBlock embeddedData (const juce::String& name)
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource ((name + "_png").toRawUTF8(), size);
        return data != nullptr ? juce::MemoryBlock (data, (size_t) size) : juce::MemoryBlock();
    }

    // An empty block decodes to an invalid image, which every caller checks with isValid before
    // reading any pixels.
    juce::Image embeddedImage (const juce::String& name)
    {
        const auto data = embeddedData (name);
        return juce::ImageCache::getFromMemory (data.getData(), (int) data.getSize());
    }

    // Frames have equal height strip height / frames, and frame f starts at row f * fh. Example:
    // large knob frame 63 covers rows 9450 to 9599.
    juce::Image frameOf (const juce::Image& strip, int frames, int frame)
    {
        const int fh = strip.getHeight() / frames;
        return strip.getClippedImage ({ 0, frame * fh, strip.getWidth(), fh });
    }

    // The largest absolute difference over the four channels, from 0 to 255, so a single channel
    // that is far off counts even when the other three match.
    int channelDistance (juce::Colour a, juce::Colour b)
    {
        return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                           std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()));
    }

    /** Pixels of a that differ from b seen in a mirror, by more than a rendering rounding. */
    int pixelsUnlikeMirror (const juce::Image& a, const juce::Image& b)
    {
        int count = 0;
        // Column x of a is compared with column width - 1 - x of b, which is a left-right flip, so
        // b must be at least as wide as a. Any channel off by more than 6 counts the pixel.
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                count += channelDistance (a.getPixelAt (x, y), b.getPixelAt (a.getWidth() - 1 - x, y)) > 6 ? 1 : 0;
        return count;
    }

    // Compares pixels at the same position with the coarser threshold of 40, which is used to tell
    // frames apart rather than to match them.
    int pixelsDifferent (const juce::Image& a, const juce::Image& b)
    {
        int count = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                count += channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > 40 ? 1 : 0;
        return count;
    }

    /** Direction of the orange pointer from centre, degrees clockwise from 12 o'clock. */
    double pointerAngle (const juce::Image& frame, juce::Point<double> centre)
    {
        // Sums the offsets of all pointer-coloured pixels from the centre; the summed vector
        // points the same way as their centroid.
        double sx = 0, sy = 0;
        int n = 0;

        for (int y = 0; y < frame.getHeight(); ++y)
            for (int x = 0; x < frame.getWidth(); ++x)
            {
                const auto c = frame.getPixelAt (x, y);
                // A pixel counts only when it is nearly opaque, strongly red, much redder than
                // blue, and has some green.
                if (c.getAlpha() > 200 && c.getRed() > 190 && c.getRed() - c.getBlue() > 110 && c.getGreen() > 90)
                {
                    // Adding 0.5 measures from the pixel's middle, so a centre of (65, 65) lies
                    // between pixels 64 and 65.
                    sx += x + 0.5 - centre.x;
                    sy += y + 0.5 - centre.y;
                    ++n;
                }
            }

        // Fewer than 20 matching pixels gives NaN, which fails any EXPECT_NEAR. atan2 (sx, -sy)
        // measures from straight up, since rows grow downward, and turns clockwise: a pointer to
        // the right gives 90 and one to the left gives -90.
        return n < 20 ? std::nan ("") : juce::radiansToDegrees (std::atan2 (sx, -sy));
    }

    // gtest needs these names to be valid and unique, so every name in imageCases must be too.
    std::string caseName (const ::testing::TestParamInfo<ImageCase>& info) { return info.param.name; }
}

class EditorImages : public ::testing::TestWithParam<ImageCase> {};

// The control sizes are checked with integer division, so odd sizes round down: accentSwitchImage
// gives 105 / 2 = 52 and 435 / 3 / 2 = 72.
TEST_P (EditorImages, DecodesAtItsSizeWithWholeFrames)
{
    const auto& c = GetParam();
    const auto image = embeddedImage (c.name);

    // ASSERT ends this case, so the dimensions of an invalid image are never read.
    ASSERT_TRUE (image.isValid()) << c.name << " is not embedded or does not decode";
    EXPECT_EQ (image.getWidth(), c.width);
    EXPECT_EQ (image.getHeight(), c.height);
    // A remainder would make frameOf cut frames that drift across the strip.
    EXPECT_EQ (image.getHeight() % c.frames, 0);
    EXPECT_TRUE (image.hasAlphaChannel());
    EXPECT_EQ (image.getWidth() / 2, c.controlWidth);
    EXPECT_EQ (image.getHeight() / c.frames / 2, c.controlHeight);
}

// Checks the raw file bytes, because the decoded image does not show its bit depth, its colour
// type or its ancillary chunks.
TEST_P (EditorImages, IsPlainRgbaPngWithoutColourHints)
{
    const auto& c = GetParam();
    const auto data = embeddedData (c.name);
    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    // 33 bytes cover the 8-byte signature and the whole IHDR chunk (4 bytes of length, 4 of type,
    // 13 of data and 4 of CRC), so the fixed offsets below stay inside the block.
    ASSERT_GT (data.getSize(), (size_t) 33);

    // IHDR comes first: bit depth 8, colour type 6 (RGBA)
    EXPECT_EQ (juce::String ((const char*) bytes + 12, 4), "IHDR");
    // IHDR data starts at byte 16 with a 4-byte width and a 4-byte height, so the bit depth sits
    // at byte 24 and the colour type at byte 25.
    EXPECT_EQ (bytes[24], 8);
    EXPECT_EQ (bytes[25], 6);

    // Walks the chunks from just after the signature. Each chunk is a length, a type, its data and
    // a CRC, hence the step of 12 + length. The loop stops once a further 12-byte chunk frame no
    // longer fits.
    for (size_t pos = 8; pos + 12 <= data.getSize();)
    {
        // The length is stored big-endian.
        const size_t length = (size_t (bytes[pos]) << 24) | (size_t (bytes[pos + 1]) << 16) | (size_t (bytes[pos + 2]) << 8) | bytes[pos + 3];
        const juce::String type ((const char*) bytes + pos + 4, 4);
        // Each of these chunks carries colour-space or gamma data; one found fails the case and
        // names the chunk.
        EXPECT_FALSE (juce::StringArray ({ "iCCP", "gAMA", "sRGB", "cHRM" }).contains (type)) << c.name << " carries " << type;
        pos += 12 + length;
    }
}

INSTANTIATE_TEST_SUITE_P (All, EditorImages, ::testing::ValuesIn (imageCases), caseName);

// Both knob strips are checked against a 270-degree sweep, with 127 frames centred on straight up.
TEST (EditorImageKnobs, PointerFollowsTheSweepAndFramesMirror)
{
    struct Strip
    {
        const char* name;
        int frames;
        juce::Point<double> centre;     // of the disc, image pixels within a frame
    };

    // Each centre is half the strip width and half of its 130 or 100 pixel disc, not of the whole
    // frame.
    for (auto strip : { Strip { "largeKnobImage", 127, { 65.0, 65.0 } }, Strip { "smallKnobImage", 127, { 50.0, 50.0 } } })
    {
        SCOPED_TRACE (strip.name);
        const auto image = embeddedImage (strip.name);
        ASSERT_TRUE (image.isValid());

        // Frames 0, 63 and 126 are the first, middle and last of the 127.
        const auto first = frameOf (image, strip.frames, 0);
        const auto centre = frameOf (image, strip.frames, 63);
        const auto last = frameOf (image, strip.frames, 126);

        // More than 50 clearly different pixels shows that the pointer really moves between the
        // middle and the ends.
        EXPECT_GT (pixelsDifferent (centre, first), 50);
        EXPECT_GT (pixelsDifferent (centre, last), 50);
        // A frame matches its own mirror only when the art is symmetric, that is, when the pointer
        // is vertical.
        EXPECT_LE (pixelsUnlikeMirror (centre, centre), 8) << "frame 63 must point straight up";
        EXPECT_LE (pixelsUnlikeMirror (first, last), 8) << "frames 0 and 126 must be mirror images";

        // Every 21st frame, that is, every 45 degrees.
        for (int frame : { 0, 21, 42, 63, 84, 105, 126 })
        {
            // Goes linearly from -135 at frame 0 to +135 at frame 126; frame 21 expects -90 and
            // frame 63 expects 0.
            const double expected = -135.0 + 270.0 * frame / 126.0;
            EXPECT_NEAR (pointerAngle (frameOf (image, strip.frames, frame), strip.centre), expected, 3.0) << "frame " << frame;
        }
    }
}

TEST (EditorImageKnobs, ClappersKnobPointsAtEachTargetInsideItsDisc)
{
    const auto image = embeddedImage ("clappersKnobImage");
    ASSERT_TRUE (image.isValid());
    // Half the 220 width and half the 230-pixel frame height, 1840 / 8.
    const juce::Point<double> centre (110.0, 115.0);

    // knob centre (63, 67) of the selector to its target centres
    const juce::Point<double> targets[8] = { { 10, 35 }, { 21, 20 }, { 36, 9 }, { 54, 4 }, { 72, 4 }, { 90, 9 }, { 105, 20 }, { 116, 35 } };

    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE ("frame " + std::to_string (i));
        const auto frame = frameOf (image, 8, i);
        // Uses the same clockwise-from-up convention as pointerAngle, with y flipped because rows
        // grow downward. Example: target 0 at (10, 35) gives atan2 (-53, 32), about -59 degrees.
        const double expected = juce::radiansToDegrees (std::atan2 (targets[i].x - 63.0, 67.0 - targets[i].y));
        EXPECT_NEAR (pointerAngle (frame, centre), expected, 3.0);
        // Frame i mirrored must equal frame 7 - i, so the eight positions are symmetric about the
        // vertical.
        EXPECT_LE (pixelsUnlikeMirror (frame, frameOf (image, 8, 7 - i)), 8);

        // the number plates round it are on the panel: the strip must not cover them
        int coveredOutside = 0;
        // Any pixel with nonzero alpha further than 90 pixels from the centre counts; in a 220 by
        // 230 frame, that is the band near every edge.
        for (int y = 0; y < frame.getHeight(); ++y)
            for (int x = 0; x < frame.getWidth(); ++x)
                if (centre.getDistanceFrom ({ x + 0.5, y + 0.5 }) > 90.0)
                    coveredOutside += frame.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        EXPECT_EQ (coveredOutside, 0);
    }
}

TEST (EditorImageLayout, AreasOverPanelLabelsStayClear)
{
    struct Clear
    {
        const char* name;
        int frames;
        // The area is given in frame coordinates and is checked in every frame. For the knobs it
        // is the bottom rows: 126 to 149 of 150, and 98 to 119 of 120.
        juce::Rectangle<int> area;      // image pixels within every frame
        const char* why;
    };

    const Clear cases[] = {
        { "horizontalToggleImage", 2, { 0, 84, 121, 12 }, "lies under the ambience knob" },
        { "horizontalToggleImage", 2, { 14, 0, 24, 6 }, "pattern label A" },
        { "horizontalToggleImage", 2, { 86, 0, 24, 6 }, "pattern label B" },
        { "horizontalToggleImage", 2, { 0, 22, 4, 18 }, "end of the Condenser label" },
        { "accentSwitchImage", 3, { 104, 0, 1, 145 }, "accent position labels to the right" },
        { "largeKnobImage", 127, { 0, 126, 130, 24 }, "knob name under the disc" },
        { "smallKnobImage", 127, { 0, 98, 100, 22 }, "knob name under the disc" },
    };

    for (auto& c : cases)
    {
        const auto image = embeddedImage (c.name);
        ASSERT_TRUE (image.isValid()) << c.name;

        for (int f = 0; f < c.frames; ++f)
        {
            const auto frame = frameOf (image, c.frames, f);
            int opaque = 0;
            for (int y = c.area.getY(); y < c.area.getBottom(); ++y)
                for (int x = c.area.getX(); x < c.area.getRight(); ++x)
                    opaque += frame.getPixelAt (x, y).getAlpha() > 8 ? 1 : 0;
            EXPECT_EQ (opaque, 0) << c.name << " frame " << f << ": " << c.why;
        }
    }
}
