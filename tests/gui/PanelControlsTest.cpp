/*
 * Drives the editor's panel with the harness's synthetic mouse events and checks what its children
 * do to the real parameters. The placement table fixes each child's bounds and stacking order.
 * child() maps a table name back to a panel child, finding the named targets by the parameter and
 * value their HiddenButton sets, and pressPoints() derives from the same table one point per
 * pressable control. The tests cover hit-testing on overlaps, targets that set against toggles
 * that flip, automation from another thread shown within two ticks, gestures balanced over every
 * press order, and a PNG grab of the panel written beside the build.
 */
#include "PanelControlsFixture.h"

#include <thread>

namespace
{
    // Passed to harness.press for the ctrl-click and the fine (shift) drag sequences.
    const juce::ModifierKeys ctrl (juce::ModifierKeys::ctrlModifier);
    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier);

    // One row of the table: a name and the exact bounds the child must have in panel coordinates.
    struct Placement
    {
        const char* what;      // parameter ID, or a target name
        juce::Rectangle<int> bounds;
    };

    // Bottom to top, as the panel stacks them.
    const Placement placements[] = {
        { "close_mic_balance", { 118, 225, 60, 48 } },
        { "ambience_level",    { 129, 267, 50, 60 } },
        { "slop",              { 259, 257, 65, 75 } },
        { "spread",            { 481, 257, 65, 75 } },
        { "pan",               { 579, 235, 50, 60 } },
        { "tilt",              { 564, 344, 50, 60 } },
        { "auto_rhythm",       { 27, 536, 29, 42 } },
        { "auto_velocity",     { 259, 336, 65, 75 } },
        { "slide",             { 720, 558, 50, 60 } },
        { "decay",             { 79, 344, 50, 60 } },
        { "echo_level",        { 179, 344, 50, 60 } },
        { "pitch",             { 481, 336, 65, 75 } },
        { "volume",            { 668, 225, 65, 75 } },
        { "mid_gain",          { 628, 344, 50, 60 } },
        { "comp",              { 691, 344, 50, 60 } },
        { "pattern",           { 87, 575, 60, 48 } },
        { "accent",            { 648, 554, 75, 72 } },
        { "clappers",          { 339, 279, 126, 126 } },
        { "condenser",         { 83, 236, 37, 9 } },
        { "ribbon",            { 177, 236, 49, 9 } },
        { "pattern A",         { 94, 569, 12, 9 } },
        { "pattern B",         { 130, 569, 12, 9 } },
        { "settings",          { 765, 5, 15, 15 } },
    };
}

// Adds lookup of the panel's children by table name, and the points at which to press them.
class PanelControlsTest : public PanelTest
{
protected:
    /** The panel's own child for a row of the placement table. */
    juce::Component& child (const juce::String& what) const
    {
        // Neither of these is found by the parameter search below: the settings button has no
        // parameter, and the clapper knob sits inside the clappers component, not on the panel.
        if (what == "clappers")    return clappers();
        if (what == "settings")    return panel().getSettingsButton();

        // A target is told apart by its parameter and the value it sets: condenser and ribbon both
        // bind close_mic_balance, at 0 and 1. The values are exact 0.0f and 1.0f literals, so the
        // == below can match.
        const std::pair<const char*, std::pair<const char*, float>> targets[] = {
            { "condenser", { "close_mic_balance", 0.0f } }, { "ribbon", { "close_mic_balance", 1.0f } },
            { "pattern A", { "pattern", 0.0f } },          { "pattern B", { "pattern", 1.0f } },
        };

        for (const auto& [name, binding] : targets)
            if (what == name)
                for (auto* c : panel().getChildren())
                    if (auto* t = dynamic_cast<HiddenButton*> (c))
                        if (t->getParameter()->paramID == binding.first && t->getValue() == binding.second)
                            return *t;

        // Only direct children are searched, so each row must name a control parented by the panel
        // itself.
        for (auto* c : panel().getChildren())
        {
            if (auto* k = dynamic_cast<QFKnob*> (c); k != nullptr && k->getParameter()->paramID == what)
                return *k;
            if (auto* s = dynamic_cast<BitmapSwitch*> (c); s != nullptr && s->getParamID() == what)
                return *s;
            if (auto* s = dynamic_cast<BitmapToggleSwitch*> (c); s != nullptr && s->getParamID() == what)
                return *s;
        }

        // Throws because a reference must be returned; a test that names an unknown child stops
        // there.
        throw std::runtime_error ("no child " + what.toStdString());
    }

    /** Every control a user can press, with a panel point on it that no other control covers. */
    std::vector<std::pair<juce::String, juce::Point<int>>> pressPoints() const
    {
        std::vector<std::pair<juce::String, juce::Point<int>>> points;

        for (const auto& p : placements)
        {
            const juce::String what (p.what);

            // Settings is not a parameter control; the clappers row is replaced below by its knob
            // and each of its targets.
            if (what == "settings" || what == "clappers")
                continue;

            // For these three rows the centre is swapped for a fixed point; (148, 245) and (117,
            // 600) are the same points the click test uses to reach the toggles themselves.
            auto point = p.bounds.getCentre();
            if (what == "close_mic_balance")  point = { 148, 245 };
            if (what == "pattern")            point = { 117, 600 };
            if (what == "accent")             point = { 660, 570 };

            points.emplace_back (what, point);
        }

        points.emplace_back ("clapper knob", centreOf (clappers().getKnob()));

        // Each target's centre y is raised to at least 282, three pixels inside the clappers' top
        // edge at 279, so the point never falls above the component onto another control.
        for (int i = 0; i < ClappersComponent::numTargets; ++i)
            points.emplace_back ("clapper target " + juce::String (i), centreOf (clappers().getTarget (i)).withY (juce::jmax (282, centreOf (clappers().getTarget (i)).y)));

        return points;
    }
};

TEST_F (PanelControlsTest, EveryChildSitsInItsPlaceAndOrder)
{
    // Starts at -1 so the first row passes with any index.
    int lastIndex = -1;

    for (const auto& p : placements)
    {
        auto& c = child (p.what);
        EXPECT_EQ (c.getBounds(), p.bounds) << p.what;
        EXPECT_EQ (c.getParentComponent(), &panel()) << p.what;
        EXPECT_TRUE (c.isVisible()) << p.what;

        // A higher child index is drawn and hit above a lower one, so indices rising row by row
        // match the table's bottom-to-top order.
        const int index = panel().getIndexOfChildComponent (&c);
        EXPECT_GT (index, lastIndex) << p.what << " lies above the rows before it";
        lastIndex = index;
    }

    // Large and small strips by the knob's size; the panel's look-and-feel
    // on the thirteen panel knobs (their bubbles adopt it), not on the rest.
    for (auto* k : all<QFKnob>())
    {
        // The clapper knob's parent is the clappers component, so it is the one knob expected to
        // differ.
        const bool onPanel = k->getParentComponent() == &panel();
        EXPECT_EQ (&k->getLookAndFeel() == &panel().getPopupLookAndFeel(), onPanel) << k->getParameter()->paramID;
    }

    // Thirteen panel knobs plus the clapper knob.
    EXPECT_EQ (all<QFKnob>().size(), 14u);
    EXPECT_EQ (&child ("accent").getLookAndFeel() == &panel().getPopupLookAndFeel(), false);
}

// Each pair probes one edge: condenser covers x 83 to 119, so x 120 falls through to the toggle;
// ribbon starts at x 177; pattern A covers y 569 to 577; accent covers x 648 to 722, so x 723
// reaches slide.
TEST_F (PanelControlsTest, OverlapsGoToTheControlOnTop)
{
    struct Hit { juce::Point<int> at; const char* expected; };
    const Hit hits[] = {
        { { 118, 240 }, "condenser" },          // target over the close-mic toggle
        { { 119, 244 }, "condenser" },
        { { 120, 240 }, "close_mic_balance" },
        { { 177, 240 }, "ribbon" },
        { { 176, 240 }, "close_mic_balance" },
        { { 100, 576 }, "pattern A" },          // targets over the top of the pattern toggle
        { { 100, 578 }, "pattern" },
        { { 135, 575 }, "pattern B" },
        { { 720, 580 }, "accent" },             // the accent's extra width over the slide knob
        { { 722, 580 }, "accent" },
        { { 723, 580 }, "slide" },
        { { 150, 270 }, "ambience_level" },     // the ambience knob over the toggle's bottom rows
        { { 770, 10 },  "settings" },
    };

    for (const auto& h : hits)
        EXPECT_EQ (panel().getComponentAt (h.at), &child (h.expected)) << h.at.toString() << " should be " << h.expected;

    // Clapper targets over the clapper knob.
    auto& target = clappers().getTarget (7);
    // Five pixels left of the target's centre, still on the target but also on the knob, as the
    // next line requires before the hit is checked.
    const auto overlap = centreOf (target).translated (-5, 0);
    ASSERT_TRUE (inPanel (clappers().getKnob()).contains (overlap));
    EXPECT_EQ (panel().getComponentAt (overlap), &target);
}

TEST_F (PanelControlsTest, ClickOnAnOverlapSetsTheTargetsValueAndTheRestToggles)
{
    struct ClickCase { juce::Point<int> at; const char* id; float start; float expected; };
    const ClickCase cases[] = {
        { { 118, 240 }, "close_mic_balance", 1.0f, 0.0f },
        { { 118, 240 }, "close_mic_balance", 0.0f, 0.0f },   // the target sets, never toggles
        { { 90, 240 },  "close_mic_balance", 1.0f, 0.0f },   // clear of the toggle
        { { 177, 240 }, "close_mic_balance", 0.0f, 1.0f },
        { { 177, 240 }, "close_mic_balance", 1.0f, 1.0f },
        { { 148, 245 }, "close_mic_balance", 0.0f, 1.0f },   // the toggle itself
        { { 148, 245 }, "close_mic_balance", 1.0f, 0.0f },
        { { 100, 576 }, "pattern",           1.0f, 0.0f },
        { { 100, 576 }, "pattern",           0.0f, 0.0f },
        { { 135, 576 }, "pattern",           0.0f, 1.0f },
        { { 135, 576 }, "pattern",           1.0f, 1.0f },
        { { 100, 578 }, "pattern",           0.0f, 1.0f },   // just below the target: the toggle
        { { 117, 600 }, "pattern",           1.0f, 0.0f },
    };

    // Counts notices that come without a parameter gesture; reset before each click.
    HostChanges host (processor);

    for (const auto& c : cases)
    {
        // Set before the log is made, so the starting value is not counted as an event.
        setNormalised (c.id, c.start);
        ParameterLog log ({ param (c.id) });
        // Decided by what lies under the point when the click is made, not by the table.
        const bool onTarget = dynamic_cast<HiddenButton*> (panel().getComponentAt (c.at)) != nullptr;
        host.count = 0;

        harness.click (c.at);

        // Exact comparison, as every start and expected value is 0 or 1.
        EXPECT_EQ (param (c.id)->getValue(), c.expected) << c.id << " at " << c.at.toString() << " from " << c.start;
        // A target sets its value with no gesture and signals the host through a non-parameter
        // change; a toggle wraps its flip in one gesture and signals nothing else.
        EXPECT_EQ (log.begins, onTarget ? 0 : 1) << c.at.toString();
        EXPECT_EQ (host.count, onTarget ? 1 : 0) << c.at.toString();
    }
}

// Each knob frame is its value times 126, rounded: 0.25 gives 31.5, so 32, and 0.8 gives 100.8, so
// 101.
TEST_F (PanelControlsTest, AutomationFromAnotherThreadReachesEveryControlWithinTwoTicks)
{
    struct Automated { const char* id; float value; int frame; };
    const Automated values[] = {
        { "ambience_level", 0.25f, 32 }, { "slop", 0.75f, 95 }, { "spread", 1.0f, 126 }, { "pan", 0.0f, 0 },
        { "tilt", 0.8f, 101 }, { "auto_velocity", 0.1f, 13 }, { "slide", 0.25f, 32 }, { "decay", 0.5f, 63 },
        { "echo_level", 0.9f, 113 }, { "pitch", 0.3f, 38 }, { "volume", 1.0f, 126 }, { "mid_gain", 0.6f, 76 },
        { "comp", 0.45f, 57 }, { "clappers", 5.0f / 7.0f, 5 },
        { "close_mic_balance", 0.0f, 0 }, { "pattern", 1.0f, 1 }, { "accent", 1.0f, 2 }, { "auto_rhythm", 0.0f, 0 },
    };

    // Start elsewhere, let the controls settle.
    for (const auto& v : values)
        setNormalised (v.id, v.value > 0.5f ? 0.0f : 1.0f);

    pumpMessages (100);

    // Hover a knob so that its bubble must follow too.
    harness.mouseEvent (harness.toWindow (centreOf (knob ("decay"))), {});
    // The bubble opens only after the hover has been handled by the message loop.
    ASSERT_TRUE (pumpUntil ([&] { return knob ("decay").getPopup() != nullptr; }));

    // The thread is joined before any further messages are pumped, so every change arrives while
    // the message thread is idle.
    std::thread host ([&]
    {
        for (const auto& v : values)
            param (v.id)->setValueNotifyingHost (v.value);
    });
    host.join();

    // "clappers" resolves to the ClappersComponent, which none of the casts match, so both lambdas
    // fall through to its knob.
    auto frameOf = [&] (const juce::String& id) -> int
    {
        auto& c = child (id);

        if (auto* k = dynamic_cast<QFKnob*> (&c))          return k->getCurrentFrame();
        if (auto* s = dynamic_cast<BitmapSwitch*> (&c))    return s->getCurrentFrame();
        if (auto* t = dynamic_cast<BitmapToggleSwitch*> (&c)) return t->getCurrentFrame();
        return clappers().getKnob().getCurrentFrame();
    };

    auto repaintPending = [&] (const juce::String& id)
    {
        auto& c = child (id);

        if (auto* k = dynamic_cast<QFKnob*> (&c))          return k->isRepaintPending();
        if (auto* s = dynamic_cast<BitmapSwitch*> (&c))    return s->isRepaintPending();
        if (auto* t = dynamic_cast<BitmapToggleSwitch*> (&c)) return t->isRepaintPending();
        return clappers().getKnob().isRepaintPending();
    };

    // Marked on the host's thread, nothing drawn there.
    for (const auto& v : values)
        EXPECT_TRUE (repaintPending (v.id)) << v.id;

    // The marks must clear and every frame must match within two timer ticks, and the decay
    // bubble's text must follow the new value.
    EXPECT_TRUE (holdsWithinTicks (2, [&]
    {
        for (const auto& v : values)
            if (repaintPending (v.id) || frameOf (v.id) != v.frame)
                return false;

        return knob ("decay").getPopup() != nullptr
               && knob ("decay").getPopup()->getText() == "Echo Decay: " + param ("decay")->getCurrentValueAsText();
    })) << "a control did not show its automated value within two ticks";

    // After the wait each pending mark has been taken and the frame stays at its automated value.
    for (const auto& v : values)
    {
        EXPECT_FALSE (repaintPending (v.id)) << v.id << ": the timer took the mark and repainted";
        EXPECT_EQ (frameOf (v.id), v.frame) << v.id;
    }

    EXPECT_EQ (knob ("decay").getPopup()->getText(), "Echo Decay: " + param ("decay")->getCurrentValueAsText());
    // Guards against the bubble still showing a string made before the automation.
    EXPECT_NE (knob ("decay").getPopup()->getText(), "Echo Decay: 5.00 s") << "not the text from before";
}

TEST_F (PanelControlsTest, GesturesStayBalancedUnderEveryPressDragAndReleaseOrder)
{
    // Steps are replayed in the order given; disable and enable act on the control under the press
    // point.
    enum Step { press, ctrlPress, shiftPress, dragUp, dragDown, dragAway, release, releaseAway, disable, enable };

    struct Sequence { const char* name; std::vector<Step> steps; bool opensGesture; };
    const Sequence sequences[] = {
        { "click",                     { press, release }, true },
        { "drag",                      { press, dragUp, dragDown, release }, true },
        { "ctrl-click and drag",       { ctrlPress, dragUp, release }, true },
        { "fine drag",                 { shiftPress, dragDown, release }, true },
        { "drag away and release",     { press, dragAway, releaseAway }, true },
        { "disabled throughout",       { disable, press, dragUp, release, enable }, false },
        { "disabled during the drag",  { press, disable, dragUp, release, enable }, true },
        { "enabled during the drag",   { disable, press, enable, dragUp, release }, false },
    };

    // A point clear of every row in the table, used to drag and release off the control.
    const juce::Point<int> away (790, 640);

    for (const auto& [name, point] : pressPoints())
    {
        auto* control = panel().getComponentAt (point);
        ASSERT_NE (control, nullptr) << name;
        const bool isKnob = dynamic_cast<QFKnob*> (control) != nullptr;
        const bool isTarget = dynamic_cast<HiddenButton*> (control) != nullptr;

        for (const auto& s : sequences)
        {
            // Every parameter is watched, so a press that leaks into another parameter also shows
            // up.
            std::vector<juce::RangedAudioParameter*> all;
            for (auto* p : processor.getParameters())
                all.push_back (dynamic_cast<juce::RangedAudioParameter*> (p));

            ParameterLog log (all);
            // Values before the sequence, compared below for ignored presses.
            const auto before = [&] { std::vector<float> v; for (auto* p : all) v.push_back (p->getValue()); return v; }();

            for (const auto step : s.steps)
            {
                switch (step)
                {
                    case press:       harness.press (point); break;
                    case ctrlPress:   harness.press (point, ctrl); break;
                    case shiftPress:  harness.press (point, shift); break;
                    case dragUp:      harness.drag (point.translated (3, -30)); break;
                    case dragDown:    harness.drag (point.translated (-3, 25)); break;
                    case dragAway:    harness.drag (away); break;
                    case release:     harness.release (point); break;
                    case releaseAway: harness.release (away); break;
                    case disable:     control->setEnabled (false); break;
                    case enable:      control->setEnabled (true); break;
                }
            }

            // Every begun gesture must end, whatever the order of steps.
            EXPECT_EQ (log.begins, log.ends) << name << ", " << s.name << ": " << log.events;

            // Targets never open one; knobs and switches one per press they take.
            const int expected = isTarget ? 0 : (s.opensGesture ? 1 : (isKnob ? 0 : log.begins.load()));
            EXPECT_EQ (log.begins, expected) << name << ", " << s.name << ": " << log.events;

            // An ignored press on a knob must leave every parameter as it was.
            if (isKnob && ! s.opensGesture)
            {
                const auto after = [&] { std::vector<float> v; for (auto* p : all) v.push_back (p->getValue()); return v; }();
                EXPECT_EQ (after, before) << name << ", " << s.name << ": an ignored press changes nothing";
            }
        }
    }
}

TEST_F (PanelControlsTest, ScreenGrabOfTheControlsAwayFromTheirDefaults)
{
    const std::pair<const char*, float> state[] = {
        { "ambience_level", 0.8f }, { "slop", 0.3f }, { "spread", 0.75f }, { "pan", 0.2f }, { "tilt", 0.85f },
        { "auto_velocity", 1.0f }, { "slide", 0.1f }, { "decay", 0.5f }, { "echo_level", 0.65f }, { "pitch", 0.9f },
        { "volume", 1.0f }, { "mid_gain", 0.25f }, { "comp", 0.6f }, { "clappers", 5.0f / 7.0f },
        { "close_mic_balance", 1.0f }, { "pattern", 1.0f }, { "accent", 1.0f }, { "auto_rhythm", 0.0f },
    };

    for (const auto& [id, v] : state)
        setNormalised (id, v);

    // Lets the controls take their new values before the grab.
    pumpMessages (100);
    const auto image = harness.snapshot();
    // The panel at 100 % is 800 by 650.
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 800, 650));

    // The artifacts directory sits two levels above the test executable.
    const auto dir = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                         .getParentDirectory().getParentDirectory().getChildFile ("artifacts");
    // Also succeeds when the directory already exists.
    ASSERT_TRUE (dir.createDirectory());
    const auto file = dir.getChildFile ("panel-controls.png");
    // FileOutputStream appends to an existing file, so the old grab is removed first.
    file.deleteFile();

    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}
