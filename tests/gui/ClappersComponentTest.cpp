/*
 * Checks the clapper-count selector: its knob, its arc of eight click targets laid over the knob,
 * and which of them a pointer reaches. A target click writes its count straight to the parameter
 * as a single value with no gesture, and it marks the host project changed. The knob beneath takes
 * drags as a gesture. Points are given in the selector's coordinates and offset by its position on
 * the panel.
 */
#include "PanelControlsFixture.h"

namespace
{
    // The arc of targets in the selector's coordinates: target i picks i + 1 clappers.
    const juce::Rectangle<int> targetBounds[] = {
        { 2, 27, 16, 16 }, { 13, 12, 16, 16 }, { 28, 1, 16, 16 }, { 46, -4, 16, 16 },
        { 64, -4, 16, 16 }, { 82, 1, 16, 16 }, { 97, 12, 16, 16 }, { 108, 27, 16, 16 },
    };
}

TEST_F (PanelTest, ClapperSelectorLaysOutItsKnobAndTargetArc)
{
    auto& selector = clappers();
    EXPECT_EQ (selector.getBounds(), juce::Rectangle<int> (339, 279, 126, 126));
    EXPECT_EQ (selector.getKnob().getBounds(), juce::Rectangle<int> (8, 10, 110, 115));
    EXPECT_EQ (selector.getIndexOfChildComponent (&selector.getKnob()), 0) << "the targets lie above the knob";

    for (int i = 0; i < ClappersComponent::numTargets; ++i)
    {
        EXPECT_EQ (selector.getTarget (i).getBounds(), targetBounds[i]) << i;
        EXPECT_EQ (selector.getIndexOfChildComponent (&selector.getTarget (i)), i + 1);
    }
}

TEST_F (PanelTest, EachClapperTargetSetsItsCountWithoutAGesture)
{
    HostChanges host (processor);
    ParameterLog log ({ param ("clappers") });
    const auto origin = clappers().getPosition();

    for (int i = 0; i < ClappersComponent::numTargets; ++i)
    {
        // From another count, and again when it already has this one: the host hears it each time.
        for (const float start : { (float) ((i + 3) % 8) / 7.0f, (float) i / 7.0f })
        {
            // Counts map onto the normalised range in sevenths, i / 7 being i + 1 clappers. Target
            // 0 is clicked first from 3/7 (four clappers), then from 0, its own count.
            setNormalised ("clappers", start);
            // Both logs are cleared before each click, so the single 'v' and the single host
            // change belong to this click alone.
            log.reset();
            host.count = 0;

            // Inside the selector, also for the targets that reach above it.
            const auto point = origin + targetBounds[i].getCentre().withY (juce::jmax (2, targetBounds[i].getCentreY()));
            harness.click (point);

            EXPECT_EQ (valueOf ("clappers"), (float) (i + 1)) << "target " << i;
            EXPECT_EQ (log.events, "v") << "target " << i << ": one value, no gesture";
            EXPECT_EQ (host.count, 1) << "target " << i << ": the project is marked changed";
        }
    }

    // The knob shows the count the target picked.
    EXPECT_TRUE (pumpUntil ([&] { return clappers().getKnob().getCurrentFrame() == 7; }));
    // The last click was target 7, eight clappers, which the knob shows as frame 7. The wait above
    // lets the knob catch up first.
    EXPECT_EQ (clappers().getKnob().getCurrentFrame(), 7);
}

TEST_F (PanelTest, TopTargetsTakeClicksOnlyInsideTheSelector)
{
    const auto origin = clappers().getPosition();

    for (const int i : { 3, 4 })
    {
        setNormalised ("clappers", 0.0f);
        auto& target = clappers().getTarget (i);
        const int x = origin.x + targetBounds[i].getCentreX();

        // Rows 275 to 278 lie above the selector: not the target's.
        for (const int y : { origin.y - 4, origin.y - 1 })
        {
            // Targets 3 and 4 start at y -4 in the selector, so their top four rows stick out
            // above it. A click there still leaves the count at 1.
            EXPECT_NE (panel().getComponentAt (x, y), &target);
            harness.click ({ x, y });
            EXPECT_EQ (valueOf ("clappers"), 1.0f) << "target " << i << " at row " << y;
        }

        for (const int y : { origin.y, origin.y + 11 })
        {
            EXPECT_EQ (panel().getComponentAt (x, y), &target);
            harness.click ({ x, y });
            EXPECT_EQ (valueOf ("clappers"), (float) (i + 1)) << "target " << i << " at row " << y;
            setNormalised ("clappers", 0.0f);
        }
    }
}

TEST_F (PanelTest, TargetsOverTheClapperKnobTakeTheirClicksAndTheRestDragsIt)
{
    auto& knob = clappers().getKnob();
    const auto origin = clappers().getPosition();

    // Where target 0 overlaps the knob the target wins; next to it the knob.
    const auto overlap = origin + juce::Point<int> (12, 35);
    // Point (12, 35) lies in target 0 (x 2 to 17, y 27 to 42) and in the knob. Eight units to the
    // right, x 20 is past the target, so only the knob is there.
    ASSERT_TRUE (clappers().getKnob().getBounds().contains (12, 35));
    EXPECT_EQ (panel().getComponentAt (overlap), &clappers().getTarget (0));
    EXPECT_EQ (panel().getComponentAt (overlap.translated (8, 0)), &knob);

    setNormalised ("clappers", 4.0f / 7.0f);
    ParameterLog log ({ param ("clappers") });
    harness.press (overlap);
    harness.drag (overlap.translated (0, -40));
    harness.release (overlap.translated (0, -40));
    EXPECT_EQ (valueOf ("clappers"), 1.0f) << "the press picked target 0; its drag does nothing";
    // The press on the target set 1 from the starting 5 without opening a gesture.
    EXPECT_EQ (log.begins, 0);

    harness.press (overlap.translated (8, 0));
    // The knob starts from the 1 the target set. At 70 units for the seven steps, ten per clapper,
    // dragging up 20 units gives 1 + 2 = 3.
    harness.drag (overlap.translated (8, -20));
    harness.release (overlap.translated (8, -20));
    EXPECT_EQ (valueOf ("clappers"), 3.0f) << "20 of 70 units from one clapper";
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.ends, 1);
}
