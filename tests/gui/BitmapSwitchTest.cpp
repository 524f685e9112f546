/*
 * Drives the panel's bitmap switches through the harness's pointer events and checks the parameter
 * value, the shown frame and the begin/end gesture log each produces. The three-way accent switch
 * maps the pointer's height to a value on a click and through a drag. The two-way toggles flip on
 * a press, then follow a drag once it passes five units along their axis. A Ctrl press sets a
 * control's default instead.
 */
#include "PanelControlsFixture.h"

namespace
{
    const juce::ModifierKeys ctrl (juce::ModifierKeys::ctrlModifier);
}

TEST_F (PanelTest, AccentPositionFollowsThePointerBands)
{
    auto& accent = switchOn<BitmapSwitch> ("accent");
    const auto origin = inPanel (accent).getPosition();

    // y inside the 72-unit switch -> accent; the travel is y 11 to 40.
    struct Band { int y; float accent; };
    // Bands in switch units, top down: rows 0 to 18 give 2, rows 19 to 32 give 1, and rows 33 to
    // 71 give 0. So a click at y 19 lands on 1.
    const Band bands[] = {
        { 0, 2.0f }, { 11, 2.0f }, { 18, 2.0f }, { 19, 1.0f }, { 25, 1.0f }, { 32, 1.0f }, { 33, 0.0f }, { 40, 0.0f }, { 71, 0.0f },
    };

    for (const auto& b : bands)
    {
        // A normalised start of 1 for the 0 band and 0 for the others keeps the start away from
        // the value the click should give. The log is made afterwards, so this set is not counted.
        setNormalised ("accent", b.accent == 0.0f ? 1.0f : 0.0f);
        ParameterLog log ({ param ("accent") });

        // Over the image and over the extra width to its right alike.
        for (const int x : { 10, 70 })
        {
            harness.click (origin + juce::Point<int> (x, b.y));
            EXPECT_EQ (valueOf ("accent"), b.accent) << "y " << b.y << " x " << x;
            EXPECT_EQ (accent.getCurrentFrame(), (int) b.accent);
        }

        // Each of the two clicks is a gesture of its own, even when the second lands on the value
        // the first already set.
        EXPECT_EQ (log.begins, 2);
        EXPECT_EQ (log.ends, 2);
    }
}

TEST_F (PanelTest, AccentDragFollowsThePointerInOneGestureAndClampsOutside)
{
    auto& accent = switchOn<BitmapSwitch> ("accent");
    const auto origin = inPanel (accent).getPosition();
    setNormalised ("accent", 0.0f);
    ParameterLog log ({ param ("accent") });

    struct Step { int y; float accent; };
    // Drags above the switch (y -30) and below it (y 120) clamp to 2 and 0. Every step stays
    // inside the one gesture opened by the press.
    const Step steps[] = { { 25, 1.0f }, { 60, 0.0f }, { -30, 2.0f }, { 120, 0.0f }, { 15, 2.0f } };

    harness.press (origin + juce::Point<int> (10, 5));
    EXPECT_EQ (valueOf ("accent"), 2.0f);

    for (const auto& s : steps)
    {
        harness.drag (origin + juce::Point<int> (10, s.y));
        EXPECT_EQ (valueOf ("accent"), s.accent) << "y " << s.y;
    }

    harness.release (origin + juce::Point<int> (10, 15));
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.ends, 1);

    // Ctrl-press: the default (Mid); a drag after it follows the pointer again.
    harness.press (origin + juce::Point<int> (10, 60), ctrl);
    // Row 60 would give 0, so this 1 is the default. The one-pixel drag then moves the value to
    // the pointer's 0.
    EXPECT_EQ (valueOf ("accent"), 1.0f);
    harness.drag (origin + juce::Point<int> (10, 61), ctrl);
    EXPECT_EQ (valueOf ("accent"), 0.0f);
    harness.release (origin + juce::Point<int> (10, 61));
    EXPECT_EQ (log.begins, 2);
    EXPECT_EQ (log.ends, 2);
}

TEST_F (PanelTest, TogglesFlipOnAClickAndFollowDragsBeyondFiveUnits)
{
    struct ToggleCase
    {
        const char* id;
        juce::Point<int> press;        // panel point, clear of the click targets
        float start;
        std::vector<std::pair<int, float>> drags;   // offset along the axis (right or up positive) -> value
        int values;                    // values sent by the press and the crossings
    };

    // An offset beyond five units sets 1 on the positive side and 0 on the negative side; five or
    // less keeps the value. For the first pattern case the press gives 1, then -6, 6 and -6 each
    // cross while -5 and 5 do not, so 1 + 3 values.
    const ToggleCase cases[] = {
        { "pattern",           { 117, 600 }, 0.0f, { { -6, 0.0f }, { 6, 1.0f }, { -5, 1.0f }, { -6, 0.0f }, { 5, 0.0f } }, 1 + 3 },
        { "pattern",           { 117, 600 }, 0.0f, { { -5, 1.0f }, { 5, 1.0f }, { 30, 1.0f } }, 1 },
        { "close_mic_balance", { 148, 245 }, 1.0f, { { 6, 1.0f }, { -40, 0.0f } }, 1 + 2 },
        { "auto_rhythm",       { 41, 557 },  1.0f, { { 5, 0.0f }, { 6, 1.0f }, { -6, 0.0f } }, 1 + 2 },
        { "auto_rhythm",       { 41, 557 },  0.0f, { { -6, 0.0f }, { -20, 0.0f } }, 1 + 1 },
    };

    for (const auto& c : cases)
    {
        auto& toggle = switchOn<BitmapToggleSwitch> (c.id);
        setNormalised (c.id, c.start);
        ParameterLog log ({ param (c.id) });

        harness.press (c.press);
        EXPECT_EQ (param (c.id)->getValue(), 1.0f - c.start) << c.id << ": a press flips";

        for (const auto& [offset, expected] : c.drags)
        {
            // Vertical toggles count upward as positive, hence the negated y offset.
            const auto at = toggle.isHorizontal() ? c.press.translated (offset, 0) : c.press.translated (0, -offset);
            harness.drag (at);
            EXPECT_EQ (param (c.id)->getValue(), expected) << c.id << " at " << offset;
            EXPECT_EQ (toggle.getCurrentFrame(), (int) expected);
        }

        harness.release (c.press);
        EXPECT_EQ (log.values, c.values) << c.id << ": one value per crossing";
        EXPECT_EQ (log.events.front(), 'b');
        EXPECT_EQ (log.events.back(), 'e');
        EXPECT_EQ (log.begins, 1);
        EXPECT_EQ (log.ends, 1);
    }
}

TEST_F (PanelTest, CtrlPressOnAToggleSetsItsDefault)
{
    struct DefaultCase { const char* id; juce::Point<int> press; };
    const DefaultCase cases[] = { { "pattern", { 117, 600 } }, { "close_mic_balance", { 148, 245 } }, { "auto_rhythm", { 41, 557 } } };

    for (const auto& c : cases)
    {
        for (const float start : { 0.0f, 1.0f })
        {
            setNormalised (c.id, start);
            harness.click (c.press, ctrl);
            EXPECT_EQ (param (c.id)->getValue(), param (c.id)->getDefaultValue()) << c.id << " from " << start;
        }
    }
}
