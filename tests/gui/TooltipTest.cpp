/*
 * Checks the popup bubble that controls show: its size, the side it opens on, how it is kept
 * inside the editor, its colours and how it goes away. Owner stands in for a control:
 * Tooltip::show receives its unique_ptr slot and fills it, and the bubble calls hidePopupDisplay
 * when it should be destroyed, which resets that slot. The fixture adds the owner to the panel
 * with the panel's popup look-and-feel. TearDown destroys the bubble and clears the look-and-feel
 * before the base teardown.
 */
#include "GuiTestFixture.h"
#include "Tooltip.h"

namespace
{
    /** A control that owns a bubble, as the knobs and the export button do. */
    struct Owner : TooltipOwner
    {
        // Destroying the bubble here is the only way it goes away in these tests, and the counter
        // lets the timer test check the owner was asked exactly once.
        void hidePopupDisplay() override { bubble.reset(); ++hides; }

        // The returned reference is to the bubble in the owner's slot and lasts until that slot is
        // reset.
        Tooltip& show (const juce::String& text, int placement)
        {
            Tooltip::show (bubble, *this, placement, text);
            return *bubble;
        }

        std::unique_ptr<Tooltip> bubble;
        int hides = 0;
    };

    // The text area's width for a text, as the bubble measures it.
    int contentWidth (const Tooltip& t, const juce::String& text)
    {
        return t.getFont().getStringWidth (text) + 18;
    }
}

class TooltipTest : public GuiTest
{
protected:
    // The bounds are in the panel's coordinates, before any window scale is applied.
    Owner& placeOwner (juce::Rectangle<int> panelBounds)
    {
        harness.getPanel().addAndMakeVisible (owner);
        owner.setBounds (panelBounds);
        owner.setLookAndFeel (&harness.getPanel().getPopupLookAndFeel());
        return owner;
    }

    // The bubble goes first, then the look-and-feel, and both before the base teardown, so neither
    // outlives the harness that supplies them.
    void TearDown() override
    {
        owner.bubble.reset();
        owner.setLookAndFeel (nullptr);
        GuiTest::TearDown();
    }

    Owner owner;
};

TEST_F (TooltipTest, EmptyTextGivesTheSmallestBubble)
{
    harness.open();
    auto& t = placeOwner ({ 100, 300, 50, 60 }).show ({}, Tooltip::left | Tooltip::right);

    // With no text the text area is 18 wide and 26 high. The bubble adds 15 on every side: 15 + 18
    // + 15 = 48 wide and 15 + 26 + 15 = 56 high.
    EXPECT_EQ (t.getContentArea(), juce::Rectangle<int> (15, 15, 18, 26));
    EXPECT_EQ (t.getWidth(), 48);
    EXPECT_EQ (t.getHeight(), 56);
    EXPECT_EQ (t.getParentComponent(), &harness.getEditor()) << "in the editor, above the scaled panel";
    EXPECT_TRUE (t.isAlwaysOnTop());
    EXPECT_TRUE (t.isVisible());
}

// The editor is 800 wide, so the owner at x 375, 50 wide, has 375 pixels on each side. That tie
// goes to the right.
TEST_F (TooltipTest, SidePlacementFollowsTheRoom)
{
    harness.open();

    struct Case { juce::Rectangle<int> owner; int placement; const char* side; };
    const Case cases[] = {
        { { 100, 300, 50, 60 }, 12, "right" },   // more room right
        { { 600, 300, 50, 60 }, 12, "left" },    // more room left
        { { 375, 300, 50, 60 }, 12, "right" },   // equal room: right
        { { 600, 300, 50, 60 },  8, "right" },   // right only
        { { 300, 300, 200, 20 }, 15, "below" },  // wide target, room below: never a side
        { { 300, 500, 200, 20 }, 15, "above" },
        { { 300, 0, 50, 20 },    1, "above" },   // no vertical clamp
    };

    for (const auto& c : cases)
    {
        auto& t = placeOwner (c.owner).show ("Volume: 0.00 dB", c.placement);
        // The arrow tip moved into the parent's coordinates, the point that must touch the owner's
        // edge.
        const auto tip = t.getPosition() + t.getArrowTip();
        const auto content = t.getContentArea();
        const juce::String side (c.side);

        if (side == "right")
        {
            EXPECT_EQ (tip, juce::Point<int> (c.owner.getRight(), c.owner.getCentreY())) << side;
            EXPECT_EQ (t.getArrowTip().x, content.getX() - Tooltip::arrowLength);
        }
        else if (side == "left")
        {
            EXPECT_EQ (tip, juce::Point<int> (c.owner.getX(), c.owner.getCentreY())) << side;
            EXPECT_EQ (t.getArrowTip().x, content.getRight() + Tooltip::arrowLength);
        }
        else if (side == "below")
        {
            EXPECT_EQ (tip, juce::Point<int> (c.owner.getCentreX(), c.owner.getBottom())) << side;
        }
        else
        {
            // Above-placed bubbles have the arrow below the text area, arrowLength past its
            // bottom.
            EXPECT_EQ (tip, juce::Point<int> (c.owner.getCentreX(), c.owner.getY())) << side << c.owner.toString();
            EXPECT_EQ (t.getArrowTip().y, content.getBottom() + Tooltip::arrowLength);
        }
    }
}

// Horizontal clamping moves only the bubble, so the arrow tip keeps pointing at the owner: right
// edge 790 and centre y 300 + 20 / 2 = 310.
TEST_F (TooltipTest, TextAreaIsKeptInsideTheEditorHorizontally)
{
    harness.open();

    // Past the right edge: moved left until the text ends at the edge.
    auto& right = placeOwner ({ 760, 300, 30, 20 }).show ("Compression: 100%", Tooltip::right);
    EXPECT_EQ (right.getRight() - Tooltip::distance, 800);
    EXPECT_EQ (right.getPosition() + right.getArrowTip(), juce::Point<int> (790, 310)) << "still points at the control";

    // Left of the editor: moved right until the text starts at 0.
    auto& left = placeOwner ({ 0, 300, 10, 20 }).show ("Pan: 0%", Tooltip::left);
    EXPECT_EQ (left.getX() + Tooltip::distance, 0);
    EXPECT_EQ (left.getPosition() + left.getArrowTip(), juce::Point<int> (0, 310));

    // Only the outer margin outside: not moved.
    const int w = contentWidth (left, "Pan: 0%");
    // The owner's left edge sits w + 20 from the editor's left, and the bubble opens left. The
    // expected x is 20 - 10 - 15 = -5, past the editor's edge, and it is left there because the
    // text area itself stays inside.
    auto& margin = placeOwner ({ w + 20, 300, 10, 20 }).show ("Pan: 0%", Tooltip::left);
    EXPECT_EQ (margin.getX(), 20 - 10 - 15);
    EXPECT_EQ (margin.getPosition() + margin.getArrowTip(), juce::Point<int> (w + 20, 310));
}

// A wider text grows the bubble around its anchor, so the tip does not move and, for an above
// placement, stays at the horizontal centre.
TEST_F (TooltipTest, LongerTextWidensAroundTheSameAnchor)
{
    harness.open();
    auto& t = placeOwner ({ 300, 300, 50, 60 }).show ("Pan: 0%", Tooltip::above);
    const auto anchor = t.getPosition() + t.getArrowTip();
    const int width = t.getWidth();

    t.setText ("Pan: 100% left and then some");
    EXPECT_GT (t.getWidth(), width);
    EXPECT_EQ (t.getPosition() + t.getArrowTip(), anchor);
    EXPECT_EQ (t.getArrowTip().x, t.getWidth() / 2);
}

// At a stored scale of 2, the owner's right edge 150 and centre y 330 become (300, 660) in the
// editor, while the text area keeps the 26-pixel height it has at scale 1.
TEST_F (TooltipTest, KeepsItsSizeAtEveryWindowScaleAndPointsAtTheScaledControl)
{
    writeStoredScale ("2");
    harness.open();
    auto& t = placeOwner ({ 100, 300, 50, 60 }).show ("Pan: 0%", Tooltip::right);

    EXPECT_EQ (t.getContentArea().getHeight(), 26);
    EXPECT_EQ (t.getPosition() + t.getArrowTip(), juce::Point<int> (300, 660));
}

TEST_F (TooltipTest, DrawsInThePopupColours)
{
    harness.open();
    auto& t = placeOwner ({ 100, 300, 50, 60 }).show ("Volume: 0.00 dB", Tooltip::right);
    const auto image = t.createComponentSnapshot (t.getLocalBounds(), true, 1.0f);
    const auto c = t.getContentArea();

    // The sampled pixels are the fill just inside the text area, the outline on its top and bottom
    // edges, and a corner outside the bubble, which must be transparent.
    EXPECT_EQ (image.getPixelAt (c.getX() + 3, c.getY() + 3), juce::Colour (0xffffffe0)) << "fill";
    EXPECT_EQ (image.getPixelAt (c.getCentreX(), c.getY()), juce::Colour (0xff000000)) << "outline";
    EXPECT_EQ (image.getPixelAt (c.getCentreX(), c.getBottom() - 1), juce::Colour (0xff000000)) << "outline";
    EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0) << "outside the bubble";

    // The darkest red value inside the text area, two pixels in from the outline, can only come
    // from the text.
    int darkest = 255;
    for (int y = c.getY() + 2; y < c.getBottom() - 2; ++y)
        for (int x = c.getX() + 2; x < c.getRight() - 2; ++x)
            darkest = juce::jmin (darkest, (int) image.getPixelAt (x, y).getRed());

    EXPECT_NEAR (darkest, 0x55, 12) << "text in dark grey";
}

TEST_F (TooltipTest, HideTimerAsksTheOwnerToDestroyIt)
{
    harness.open();
    // The hide timer is started on the bubble itself. When it fires, the bubble asks its owner to
    // hide, and the owner's reset destroys it.
    placeOwner ({ 100, 300, 50, 60 }).show ("Pan: 0%", Tooltip::right).startTimer (50);

    EXPECT_TRUE (pumpUntil ([&] { return owner.bubble == nullptr; }));
    EXPECT_EQ (owner.hides, 1);
    // The bubble was added to the editor, so it must also be gone from it.
    EXPECT_EQ (harness.getEditor().getNumChildComponents(), 1) << "gone from the editor";
}

// An owner that is in no component still gets a bubble, with no parent and the same 26-pixel text
// height.
TEST_F (TooltipTest, OwnerOutsideAnEditorGetsAScreenBubble)
{
    Owner lone;
    lone.setBounds (10, 10, 40, 40);
    lone.show ("Pan: 0%", Tooltip::right);

    EXPECT_EQ (lone.bubble->getParentComponent(), nullptr);
    EXPECT_EQ (lone.bubble->getContentArea().getHeight(), 26);
}
