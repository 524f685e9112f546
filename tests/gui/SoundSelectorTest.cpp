/*
 * Tests the sound selector's buttons. The stored "sound" parameter decides the single selected
 * button, a click sets the parameter without any gesture, and Ctrl-click resets it to the first
 * type. Notes flash the button of their type, and the flash fades over six timer ticks. Automation
 * from another thread, even while racing clicks, must end with exactly one selection that matches
 * the parameter. The open helper opens the editor and finds the selector among the panel's
 * children.
 */
#include "PanelTestSupport.h"

namespace
{
    using Mods = juce::ModifierKeys;

    // Counts the selected buttons; every test expects exactly one.
    int numSelected (const SoundSelector& selector)
    {
        int n = 0;
        for (int i = 0; i < SoundSelector::numTypes; ++i)
            n += selector.getButton (i).isSelected() ? 1 : 0;
        return n;
    }

    // Uses the button's own static glow rule on its two states, so tests check the combination
    // without painting.
    float glowOf (const SoundButton& b)
    {
        return SoundButton::glowFor (b.isSelected(), b.getFlashLevel());
    }
}

class SoundSelectorTest : public GuiTest
{
protected:
    SoundSelector& open()
    {
        harness.open();
        return panelChild<SoundSelector> (harness.getPanel());
    }
};

TEST_F (SoundSelectorTest, OpensWithTheStoredTypeSelected)
{
    automate (processor, "sound", 2.0f);
    auto& selector = open();

    EXPECT_EQ (selector.getSelectedType(), 2);
    EXPECT_TRUE (selector.getButton (2).isSelected());
    EXPECT_EQ (numSelected (selector), 1);

    // The buttons sit side by side; the selector cuts off their lowest 5 units.
    for (const auto& [i, x, w] : { std::tuple { 0, 0, 77 }, std::tuple { 1, 77, 68 }, std::tuple { 2, 145, 68 }, std::tuple { 3, 213, 77 } })
        EXPECT_EQ (selector.getButton (i).getBounds(), juce::Rectangle<int> (x, 0, w, 45)) << i;
}

TEST_F (SoundSelectorTest, ClickSetsTheTypeAndCtrlClickTheFirst)
{
    auto& selector = open();
    // Counts gesture begin/end calls on the processor; clicks must cause none, as checked at the
    // end.
    const GestureCounter gestures (processor);

    struct Case
    {
        int button, mods, type;
    };

    // The raw value is the type index from 0 to 3 and the normalised value is type/3, so type 2
    // gives 0.6667. Ctrl-click on any button gives type 0.
    for (const auto c : { Case { 2, 0, 2 }, Case { 3, 0, 3 }, Case { 1, 0, 1 }, Case { 0, 0, 0 },
                          Case { 3, Mods::ctrlModifier, 0 }, Case { 2, 0, 2 }, Case { 1, Mods::ctrlModifier, 0 } })
    {
        harness.click (soundButtonPoint (c.button), Mods (c.mods));

        EXPECT_EQ (rawValue (processor, "sound"), (float) c.type) << c.button << " " << c.mods;
        EXPECT_FLOAT_EQ (parameterOf (processor, "sound").getValue(), (float) c.type / 3.0f);
        EXPECT_EQ (selector.getSelectedType(), c.type);
        EXPECT_EQ (numSelected (selector), 1);
    }

    EXPECT_EQ (gestures.gestures, 0);
}

TEST_F (SoundSelectorTest, TheCutOffStripBelowTheButtonsTakesNoClicks)
{
    open();
    automate (processor, "sound", 1.0f);

    // The point is 42 units down, inside the 45-unit button but below the selector's 40, so the
    // value must stay at 1.
    harness.click ({ 255 + 251, 436 + 42 });   // inside SNAP's 45 units, below the selector's 40
    EXPECT_EQ (rawValue (processor, "sound"), 1.0f);
}

TEST_F (SoundSelectorTest, AClapFlashesTheButtonOfItsType)
{
    auto& selector = open();
    auto& hub = processor.getSettings();
    auto& basic = selector.getButton (0);
    auto& snap = selector.getButton (3);
    ASSERT_TRUE (basic.isSelected());

    // Type 3 flashes the unselected Snap button, which peaks at 0.4, while the selected button
    // keeps 0.8 until it flashes too and reaches 1.0.
    hub.notifyNoteOn (3);
    EXPECT_FLOAT_EQ (glowOf (snap), 0.4f) << "unselected: at most 0.4";
    EXPECT_FLOAT_EQ (glowOf (basic), 0.8f) << "the selection keeps its glow";

    hub.notifyNoteOn (0);
    EXPECT_FLOAT_EQ (glowOf (basic), 1.0f) << "selected and flashing: full";

    // Types the selector has no button for change nothing.
    hub.notifyNoteOn (4);
    hub.notifyNoteOn (-1);

    // The flash fades out in six ticks.
    for (int tick = 1; tick <= 6; ++tick)
    {
        // The timer callback is called directly so the fade steps deterministically; after tick t
        // the level is 1 - t/6, reaching 0 at tick six.
        snap.timerCallback();
        EXPECT_NEAR (snap.getFlashLevel(), juce::jmax (0.0f, 1.0f - (float) tick / 6.0f), 1.0e-5f) << tick;
    }

    // Buttons 1 and 2 were never flashed.
    EXPECT_EQ (selector.getButton (1).getFlashLevel(), 0.0f);
    EXPECT_EQ (selector.getButton (2).getFlashLevel(), 0.0f);
}

TEST_F (SoundSelectorTest, AClapPlayedByMidiFlashesItsButton)
{
    auto& selector = open();
    BlockDriver driver (processor);

    // F is the Snap note; the voice tells the hub on the message thread.
    juce::MidiBuffer midi;
    // Note 65 on channel 1 at velocity 100, at sample 0 of the block. The flash is waited for
    // because the hub hears of it on the message thread.
    midi.addEvent (juce::MidiMessage::noteOn (1, 65, (juce::uint8) 100), 0);
    driver.runBlock (midi);

    EXPECT_TRUE (pumpUntil ([&] { return selector.getButton (3).getFlashLevel() > 0.0f; }));
    EXPECT_EQ (selector.getButton (0).getFlashLevel(), 0.0f);
}

TEST_F (SoundSelectorTest, AutomationFromAnotherThreadSelectsExactlyOneWithinTwoTicks)
{
    auto& selector = open();
    // One PaintProbe per button counts its repaints.
    std::vector<std::unique_ptr<PaintProbe>> probes;
    for (int i = 0; i < SoundSelector::numTypes; ++i)
        probes.push_back (std::make_unique<PaintProbe> (selector.getButton (i)));

    // Lets the opening paints finish before counting starts.
    pumpMessages (100);

    for (const int type : { 3, 1, 2, 0 })
    {
        for (auto& p : probes)
            p->paints = 0;

        const int before = selector.getSelectedType();
        automateFromAnotherThread (processor, { { "sound", (float) type } });
        // Both the new selection and the previous one must have repainted within two ticks.
        EXPECT_TRUE (holdsWithinTicks (2, [&] { return selector.getSelectedType() == type && probes[(size_t) type]->paints > 0
                                                   && probes[(size_t) before]->paints > 0; }))
            << "the selection of " << type << " did not show within two ticks";

        EXPECT_EQ (selector.getSelectedType(), type);
        EXPECT_EQ (numSelected (selector), 1);
        EXPECT_GT (probes[(size_t) type]->paints, 0) << "the new selection repainted";
        EXPECT_GT (probes[(size_t) before]->paints, 0) << "the old selection repainted";
    }
}

TEST_F (SoundSelectorTest, ClicksRacingAutomationLeaveOneSelection)
{
    auto& selector = open();
    std::atomic<bool> stop { false };

    // The host thread cycles the value through 0 to 3 as fast as it can while the message thread
    // clicks.
    std::thread host ([&]
    {
        for (int i = 0; ! stop; ++i)
            automate (processor, "sound", (float) (i % 4));
    });

    for (int round = 0; round < 40; ++round)
    {
        // The buttons are read one by one while the host moves on, so only
        // the index is checked mid-race; the settled buttons below.
        harness.click (soundButtonPoint (round % 4));
        // Only checks that the index stays between 0 and 3.
        EXPECT_TRUE (juce::isPositiveAndBelow (selector.getSelectedType(), SoundSelector::numTypes)) << round;
    }

    stop = true;
    host.join();

    // Once the host has stopped, pending updates are drained; the selection must then match the
    // raw parameter value.
    pumpMessages (80);
    EXPECT_EQ (numSelected (selector), 1);
    EXPECT_EQ (selector.getSelectedType(), (int) rawValue (processor, "sound"));
}
