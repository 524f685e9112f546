/*
 * Checks the panel's whole child list against one table, row by row: the child at each index must
 * pass that row's class test, have exactly that row's bounds and be visible. The table order is
 * the child order. Later children are drawn and hit-tested above earlier ones, so the same table
 * also fixes the stacking. The second test takes points where two rows overlap and checks that a
 * hit-test there resolves to the upper row, using the table to find children by label.
 */
#include "GuiTestFixture.h"

#include <functional>

// The whole panel at once: its 29 children, bottom to top, each of its class,
// at its place, and a click at every overlap reaching the one on top.
namespace
{
    // One expected child: a label for failure messages, a predicate for its type, and its exact
    // bounds relative to the panel.
    struct Row
    {
        const char* what;
        std::function<bool (juce::Component*)> isA;
        juce::Rectangle<int> bounds;
    };

    // The predicate passes any component whose dynamic type is T or derives from it; nullptr
    // fails.
    template <typename T>
    std::function<bool (juce::Component*)> is()
    {
        return [] (juce::Component* c) { return dynamic_cast<T*> (c) != nullptr; };
    }

    // Knobs share one class, so they are told apart by the ID of the parameter each carries; any
    // other class fails.
    std::function<bool (juce::Component*)> knobOn (const juce::String& id)
    {
        return [id] (juce::Component* c)
        {
            auto* k = dynamic_cast<QFKnob*> (c);
            return k != nullptr && k->getParameter()->getParameterID() == id;
        };
    }

    // Index 0 is the bottom of the stack and the last row is the top; both tests rely on this
    // order matching the panel's child indices.
    const Row layout[] = {
        { "close mic switch", is<BitmapToggleSwitch>(), { 118, 225, 60, 48 } },
        { "ambience",         knobOn ("ambience_level"), { 129, 267, 50, 60 } },
        { "slop",             knobOn ("slop"),           { 259, 257, 65, 75 } },
        { "spread",           knobOn ("spread"),         { 481, 257, 65, 75 } },
        { "pan",              knobOn ("pan"),            { 579, 235, 50, 60 } },
        { "tilt",             knobOn ("tilt"),           { 564, 344, 50, 60 } },
        { "sequencer switch", is<BitmapToggleSwitch>(), { 27, 536, 29, 42 } },
        { "auto velocity",    knobOn ("auto_velocity"),  { 259, 336, 65, 75 } },
        { "slide",            knobOn ("slide"),          { 720, 558, 50, 60 } },
        { "decay",            knobOn ("decay"),          { 79, 344, 50, 60 } },
        { "echo",             knobOn ("echo_level"),     { 179, 344, 50, 60 } },
        { "pitch",            knobOn ("pitch"),          { 481, 336, 65, 75 } },
        { "volume",           knobOn ("volume"),         { 668, 225, 65, 75 } },
        { "mid gain",         knobOn ("mid_gain"),       { 628, 344, 50, 60 } },
        { "comp",             knobOn ("comp"),           { 691, 344, 50, 60 } },
        { "pattern switch",   is<BitmapToggleSwitch>(), { 87, 575, 60, 48 } },
        { "accent switch",    is<BitmapSwitch>(),       { 648, 554, 75, 72 } },
        { "clap types",       is<SoundSelector>(),      { 255, 436, 290, 40 } },
        { "steps",            is<StepButtons>(),        { 160, 563, 480, 45 } },
        { "midi export",      is<MIDIButton>(),         { 32, 595, 41, 21 } },
        { "clappers",         is<ClappersComponent>(),  { 339, 279, 126, 126 } },
        { "display shine",    is<DisplayShine>(),       { 256, 86, 288, 132 } },
        { "trigger pad",      is<TriggerPad>(),         { 94, 420, 114, 62 } },
        { "condenser target", is<HiddenButton>(),       { 83, 236, 37, 9 } },
        { "ribbon target",    is<HiddenButton>(),       { 177, 236, 49, 9 } },
        { "pattern A target", is<HiddenButton>(),       { 94, 569, 12, 9 } },
        { "pattern B target", is<HiddenButton>(),       { 130, 569, 12, 9 } },
        { "settings",         is<QFButton>(),           { 765, 5, 15, 15 } },
        { "display",          is<VLMDisplay>(),         { 262, 92, 276, 120 } },
    };
}

TEST_F (GuiTest, PanelHoldsEveryChildInItsPlaceAndOrder)
{
    harness.open();
    auto& panel = harness.getPanel();
    // Stops the test on a count mismatch, so the loop below never reads past either list.
    ASSERT_EQ (panel.getNumChildComponents(), (int) std::size (layout));

    for (int i = 0; i < (int) std::size (layout); ++i)
    {
        auto* c = panel.getChildComponent (i);
        EXPECT_TRUE (layout[i].isA (c)) << "child " << i << " should be the " << layout[i].what;
        EXPECT_EQ (c->getBounds(), layout[i].bounds) << layout[i].what;
        EXPECT_TRUE (c->isVisible()) << layout[i].what;
    }
}

TEST_F (GuiTest, ClicksAtTheOverlapsReachTheChildOnTop)
{
    harness.open();
    auto& panel = harness.getPanel();

    // Finds the panel child that receives a click at p by walking the deepest hit component up
    // until its parent is the panel. A point on the bare panel climbs past the panel itself and
    // ends as nullptr.
    const auto topAt = [&] (juce::Point<int> p)
    {
        auto* c = panel.getComponentAt (p);

        // The child of the panel that holds the hit component.
        while (c != nullptr && c->getParentComponent() != &panel)
            c = c->getParentComponent();

        return c;
    };

    struct Overlap { juce::Point<int> at; const char* below; const char* above; };
    // Each point lies inside both rows' bounds. For example, (118, 240) is within the close mic
    // switch (x 118..177, y 225..272) and the condenser target (x 83..119, y 236..244), and the
    // target comes later in the table, so it must win.
    const Overlap overlaps[] = {
        { { 118, 240 }, "close mic switch", "condenser target" },   // left end of the close-mic toggle
        { { 177, 240 }, "close mic switch", "ribbon target" },
        { { 100, 576 }, "pattern switch",   "pattern A target" },
        { { 135, 576 }, "pattern switch",   "pattern B target" },
        { { 721, 580 }, "slide",            "accent switch" },      // the accent's extra width over the slide knob
        { { 300, 100 }, "display shine",    "display" },
    };

    // Maps a row label to the child at the same index, which holds only because the first test
    // pins the order; an unknown label yields nullptr.
    const auto childNamed = [&] (const char* what) -> juce::Component*
    {
        for (int i = 0; i < (int) std::size (layout); ++i)
            if (juce::String (layout[i].what) == what)
                return panel.getChildComponent (i);

        return nullptr;
    };

    for (const auto& o : overlaps)
    {
        // Confirms the lower child really covers the point, so a pass shows the upper child wins
        // at an overlap rather than at a free spot.
        ASSERT_TRUE (childNamed (o.below)->getBounds().contains (o.at)) << o.below;
        EXPECT_EQ (topAt (o.at), childNamed (o.above)) << o.above << " over the " << o.below;
    }

    // The clapper targets lie over the clapper knob inside the selector.
    auto& clappers = *dynamic_cast<ClappersComponent*> (childNamed ("clappers"));
    // The point is in the clappers component's own coordinates, not the panel's, so this checks
    // the stacking inside that child.
    auto* target = clappers.getComponentAt (juce::Point<int> (10, 35));
    EXPECT_NE (dynamic_cast<HiddenButton*> (target), nullptr);
}
