#include "PanelControlsFixture.h"


namespace
{
    struct DragCase
    {
        const char* id;
        float start;        // normalised
        int up;             // units dragged upwards (negative: downwards)
        bool shift;
        float expected;     // normalised
    };

    // Sensitivity 150 on the panel, 70 on the clapper knob; Shift an eighth.
    const DragCase drags[] = {
        { "decay",     0.0f,  150, false, 1.0f },
        { "decay",     0.0f,   75, false, 0.5f },
        { "decay",     0.0f,  150, true,  0.125f },
        { "slop",      0.0f,  150, false, 1.0f },
        { "comp",      1.0f, -150, false, 0.0f },
        { "comp",      1.0f,  -60, true,  0.95f },
        { "echo_level", 0.5f, 250, false, 1.0f },       // clamps at the top
        { "clappers",  0.0f,   70, false, 1.0f },
        { "clappers",  0.0f,   10, false, 1.0f / 7.0f },
        { "clappers",  1.0f,  -30, false, 4.0f / 7.0f }, // 1 - 30/70 = 0.571: 5 clappers
    };

    struct SnapStep
    {
        int up;
        float expected;
    };

    struct SnapCase
    {
        const char* id;
        float start;
        std::vector<SnapStep> steps;   // one press, cumulative offsets from the press point
    };

    // P is the position in drag space; each dead zone is 0.1 wide (15 units).
    const SnapCase snapDrags[] = {
        { "spread", 0.0f, { { 30, 0.2f }, { 45, 0.25f }, { 52, 0.25f }, { 60, 0.3f }, { 120, 0.7f },
                            { 135, 0.75f }, { 142, 0.75f }, { 150, 0.8f }, { 180, 1.0f }, { 170, 0.93333f } } },
        // On the snap the press starts mid-zone: 7 units either way hold, 8 do not.
        { "pan",    0.5f, { { 7, 0.5f }, { -7, 0.5f }, { 8, 0.50333f }, { -8, 0.49667f }, { 0, 0.5f } } },
        { "decay",  0.4f, { { 15, 0.5f }, { 16, 0.50667f }, { 30, 0.6f } } },
        // Far past the top, then back: the value moves as soon as the direction turns.
        { "slide",  0.0f, { { 300, 1.0f }, { 285, 0.9f } } },
    };

}

class QFKnobTest : public PanelTest
{
protected:
    void TearDown() override
    {
        juce::SharedResourcePointer<Preferences>()->setShowTooltips (true);
        PanelTest::TearDown();
    }

    /** A bubble the editor holds now, if any. */
    Tooltip* anyBubble() const
    {
        for (auto* c : harness.getEditor().getChildren())
            if (auto* t = dynamic_cast<Tooltip*> (c))
                return t;

        return nullptr;
    }

    void hover (juce::Point<int> panelPoint)   { harness.mouseEvent (harness.toWindow (panelPoint), {}); }
};

TEST_F (QFKnobTest, DragCoversTheRangeOverTheSensitivityAndAnEighthWithShift)
{
    for (const auto& c : drags)
    {
        setNormalised (c.id, c.start);
        auto& k = knob (c.id);
        const auto start = centreOf (k);
        const juce::ModifierKeys mods (c.shift ? juce::ModifierKeys::shiftModifier : 0);

        harness.press (start, mods);
        harness.drag (start.translated (0, -c.up), mods);
        EXPECT_NEAR (param (c.id)->getValue(), c.expected, 1.0e-4f) << c.id << " up " << c.up << (c.shift ? " shift" : "");
        harness.release (start.translated (0, -c.up), mods);
    }
}

TEST_F (QFKnobTest, SnapValuesHoldOverTheirDeadZones)
{
    for (const auto& c : snapDrags)
    {
        setNormalised (c.id, c.start);
        const auto start = centreOf (knob (c.id));
        harness.press (start);

        for (const auto& s : c.steps)
        {
            harness.drag (start.translated (0, -s.up));
            EXPECT_NEAR (param (c.id)->getValue(), s.expected, 1.0e-4f) << c.id << " at " << s.up;
        }

        harness.release (start);
    }

    // The snaps are exact, not merely near.
    setNormalised ("spread", 0.0f);
    dragThrough (centreOf (knob ("spread")), { 45 }, [&] (int) { EXPECT_EQ (param ("spread")->getValue(), 0.25f); });
}

TEST_F (QFKnobTest, EachPanelKnobHoldsOnItsOwnSnapValues)
{
    struct Snaps { const char* id; std::vector<float> snaps; };
    const Snaps table[] = {
        { "spread", { 0.25f, 0.75f } }, { "pan", { 0.5f } }, { "tilt", { 0.5f } }, { "auto_velocity", { 0.6667f } },
        { "slide", { 0.5f } }, { "pitch", { 0.5f } }, { "volume", { 0.7f } },
        { "ambience_level", {} }, { "slop", {} }, { "decay", {} }, { "echo_level", {} }, { "mid_gain", {} }, { "comp", {} },
    };

    for (const auto& t : table)
    {
        // From 0.05 below a snap, 15 units up land in the middle of its zone.
        for (const float s : t.snaps)
        {
            setNormalised (t.id, s - 0.05f);
            dragThrough (centreOf (knob (t.id)), { 15 }, [&] (int)
            {
                EXPECT_FLOAT_EQ (param (t.id)->getValue(), s) << t.id;
            });
        }

        // Pressed on a snap (the default value, for some), a short drag either way holds it.
        for (const float s : t.snaps)
        {
            for (const int up : { 7, -7 })
            {
                setNormalised (t.id, s);
                const auto held = param (t.id)->getValue();
                dragThrough (centreOf (knob (t.id)), { up }, [&] (int)
                {
                    EXPECT_EQ (param (t.id)->getValue(), held) << t.id << " pressed on " << s << ", dragged " << up;
                });
            }
        }

        if (t.snaps.empty())
        {
            setNormalised (t.id, 0.45f);
            dragThrough (centreOf (knob (t.id)), { 15 }, [&] (int)
            {
                EXPECT_NEAR (param (t.id)->getValue(), 0.55f, 1.0e-4f) << t.id << " has no snap";
            });
        }
    }
}

TEST_F (QFKnobTest, CtrlClickSetsTheDefaultInsideOneGestureAndLeavesThePointerAlone)
{
    const auto source = juce::Desktop::getInstance().getMainMouseSource();

    for (const char* id : { "pan", "volume", "decay", "clappers" })
    {
        setNormalised (id, 0.9f);
        ParameterLog log ({ param (id) });
        const auto start = centreOf (knob (id));

        harness.press (start, juce::ModifierKeys::ctrlModifier);
        EXPECT_FALSE (source.isUnboundedMouseMovementEnabled()) << id << ": pointer stays visible";
        harness.drag (start.translated (0, -40), juce::ModifierKeys::ctrlModifier);
        harness.drag (start.translated (0, 40));
        harness.release (start.translated (0, 40));

        EXPECT_EQ (param (id)->getValue(), param (id)->getDefaultValue()) << id;
        EXPECT_EQ (log.events, "bve") << id << ": the default inside one gesture, then nothing";
    }

    // A plain press hides the pointer for the drag and frees it on release.
    const auto start = centreOf (knob ("pan"));
    harness.press (start);
    EXPECT_TRUE (source.isUnboundedMouseMovementEnabled());
    harness.release (start);
    EXPECT_FALSE (source.isUnboundedMouseMovementEnabled());
}

TEST_F (QFKnobTest, ShowsTheFrameOfItsValue)
{
    struct FrameCase { const char* id; float value; int frame; };
    const FrameCase frames[] = {
        { "spread", 0.0f, 0 },   { "spread", 0.5f, 63 },  { "spread", 1.0f, 126 },
        { "pan", 62.6f / 126.0f, 63 },  { "pan", 62.4f / 126.0f, 62 },
        { "clappers", 0.0f, 0 }, { "clappers", 3.0f / 7.0f, 3 }, { "clappers", 1.0f, 7 },
        { "clappers", 0.2f, 1 },                           // 2.4 clappers is 2: its whole step
    };

    for (const auto& c : frames)
    {
        setNormalised (c.id, c.value);
        EXPECT_EQ (knob (c.id).getCurrentFrame(), c.frame) << c.id << " at " << c.value;
    }

    // What it paints is that frame, whatever the art: a strip whose frame k is red k.
    juce::Image image (juce::Image::ARGB, 8, 127 * 6, true);
    for (int f = 0; f < 127; ++f)
        image.clear ({ 0, f * 6, 8, 6 }, juce::Colour ((juce::uint8) f, 0, 0));

    QFKnob painted (FilmStrip (image, 127), param ("pan"));
    ASSERT_EQ (painted.getBounds(), juce::Rectangle<int> (0, 0, 4, 3));

    for (const float v : { 0.0f, 0.25f, 0.5f, 0.9f, 1.0f })
    {
        setNormalised ("pan", v);
        const auto drawn = painted.createComponentSnapshot (painted.getLocalBounds(), false, 1.0f);
        EXPECT_EQ (drawn.getPixelAt (2, 1).getRed(), (int) std::round (v * 126.0f)) << v;
    }

    // A strip that did not decode: no size, nothing drawn, no crash.
    QFKnob broken (FilmStrip ({}, 127), param ("pan"));
    EXPECT_TRUE (broken.getBounds().isEmpty());
    broken.setSize (10, 10);
    EXPECT_EQ (broken.createComponentSnapshot (broken.getLocalBounds(), false, 1.0f).getPixelAt (5, 5).getAlpha(), 0);
}

TEST_F (QFKnobTest, BubbleShowsNameAndValueOnHoverAndFollowsTheDrag)
{
    setNormalised ("pan", 0.5f);
    auto& k = knob ("pan");
    const auto centre = centreOf (k);

    hover (centre);
    ASSERT_TRUE (pumpUntil ([&] { return k.getPopup() != nullptr; }));
    EXPECT_EQ (k.getPopup()->getText(), "Pan: 0%");
    EXPECT_EQ (k.getPopup()->getParentComponent(), &harness.getEditor());

    // While dragging the text follows the value at the timer's pace.
    harness.press (centre);
    harness.drag (centre.translated (0, -30));   // P 0.55 + 0.2, past the zone: 0.65, that is +30 %
    ASSERT_TRUE (pumpUntil ([&] { return k.getPopup() != nullptr && k.getPopup()->getText() == "Pan: 30%"; }))
        << (k.getPopup() != nullptr ? k.getPopup()->getText() : "no bubble");
    harness.release (centre.translated (0, -30));

    // Leaving the knob takes it away.
    hover ({ 20, 20 });
    pumpMessages (80);
    EXPECT_EQ (k.getPopup(), nullptr);
    EXPECT_EQ (anyBubble(), nullptr);

    // The clapper knob has no bubble at all.
    hover (centreOf (knob ("clappers")));
    pumpMessages (80);
    EXPECT_EQ (anyBubble(), nullptr);
}

TEST_F (QFKnobTest, NoBubbleWhileTooltipsAreOff)
{
    juce::SharedResourcePointer<Preferences>()->setShowTooltips (false);
    auto& k = knob ("volume");
    const auto centre = centreOf (k);

    hover (centre);
    hover (centre.translated (2, 2));
    harness.press (centre);
    harness.drag (centre.translated (0, -20));
    pumpMessages (100);
    EXPECT_EQ (anyBubble(), nullptr);
    harness.release (centre.translated (0, -20));

    // Back on: the next movement shows one.
    juce::SharedResourcePointer<Preferences>()->setShowTooltips (true);
    hover (centre);
    ASSERT_TRUE (pumpUntil ([&] { return k.getPopup() != nullptr; }));
    EXPECT_TRUE (k.getPopup()->getText().startsWith ("Volume: "));
}

TEST_F (QFKnobTest, BubbleTimesOutWhileThePointerRestsAndAMoveBringsItBack)
{
    for (const char* id : { "pan", "volume" })
    {
        auto& k = knob (id);
        const auto centre = centreOf (k);

        hover (centre);
        ASSERT_TRUE (pumpUntil ([&] { return k.getPopup() != nullptr; })) << id;

        // The countdown runs from the last move over the knob.
        CheckWhenTimerFires stillShown { 1900, [&] { return anyBubble() != nullptr; } };
        hover (centre.translated (2, 1));
        EXPECT_TRUE (holdsWithinTicks (bubbleGoneTicks, [&] { return anyBubble() == nullptr; })) << id;
        EXPECT_TRUE (stillShown.held()) << id << ": shown for about 2 s after the move";

        pumpMessages (1000);
        EXPECT_EQ (anyBubble(), nullptr) << id << ": stays away while the pointer rests";

        hover (centre);
        EXPECT_TRUE (pumpUntil ([&] { return k.getPopup() != nullptr; })) << id << ": back when the pointer moves";

        hover ({ 20, 20 });
        pumpMessages (50);
    }
}
