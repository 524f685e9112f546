/*
 * Checks the trigger pad: a press plays the selected sound's note with a velocity that falls with
 * distance from the face's centre, and the note-off follows a fixed length later. The pad's glow
 * starts at a level tied to that distance, holds for three timer ticks, then fades, and the pad
 * stays pressed until the button is released, on or off the pad. A BlockDriver runs blocks and
 * collects the MIDI events the host receives, tagged with block and position.
 */
#include "PanelTestSupport.h"

namespace
{
    // The distance field only labels failures. Glow follows 1 - distance / 100, never below 0.5:
    // (63, 36) is 10 from the centre, giving 0.9, and (0, 0) is 63 away, floored to 0.5.
    struct PressCase
    {
        juce::Point<int> inPad;
        int distance;
        int noteVelocity;   // what the host receives
        float glow;
    };

    // The face is (11, 6, 93, 44): centre (57, 28), strength gone at 50 units.
    const PressCase pressCases[] = {
        { { 57, 28 },   0, 127, 1.0f },
        { { 63, 36 },  10, 101, 0.9f },
        { { 72, 48 },  25,  63, 0.75f },
        { { 106, 28 }, 49,   2, 0.51f },
        // From 50 units out the pad asks for velocity 0: the host still gets a note-on.
        { { 107, 28 }, 50,   1, 0.5f },
        { { 11, 6 },   50,   1, 0.5f },
        { { 113, 61 }, 65,   1, 0.5f },
        { { 0, 0 },    63,   1, 0.5f },
    };

    // At 48 kHz and 120 bpm the note lasts an eighth of a beat: 3000 samples.
    constexpr int noteLength = 3000;
}

class TriggerPadTest : public GuiTest
{
protected:
    TriggerPad& open()
    {
        harness.open();
        return panelChild<TriggerPad> (harness.getPanel());
    }
};

// Each case clears the collected events and records the block count first. The note-on must come
// at position 0 of the first block run after the press, even though the release comes before any
// block runs. Seven blocks are enough to reach the note-off.
TEST_F (TriggerPadTest, VelocityFallsWithDistanceAndTheHostGetsANoteOnAndItsNoteOff)
{
    auto& pad = open();
    const GestureCounter gestures (processor);
    BlockDriver driver (processor);
    automate (processor, "sound", 2.0f);   // Soft: note 64

    for (const auto& c : pressCases)
    {
        const int startBlock = driver.blocks;
        driver.events.clear();

        harness.press (padPoint (c.inPad));
        EXPECT_TRUE (pad.isPressed());
        EXPECT_NEAR (pad.getFlashLevel(), c.glow, 1.0e-5f) << c.distance;
        harness.release (padPoint (c.inPad));
        EXPECT_FALSE (pad.isPressed());

        driver.run (7);

        ASSERT_EQ (driver.events.size(), 2u) << c.distance;
        const auto& on = driver.events[0];
        EXPECT_TRUE (on.message.isNoteOn()) << c.distance << ": velocity " << (int) on.message.getVelocity();
        EXPECT_EQ (on.block, startBlock) << "in the next block";
        EXPECT_EQ (on.position, 0);
        EXPECT_EQ (on.message.getChannel(), 1);
        EXPECT_EQ (on.message.getNoteNumber(), 64);
        EXPECT_EQ (on.message.getVelocity(), c.noteVelocity) << c.distance;

        const auto& off = driver.events[1];
        EXPECT_TRUE (off.message.isNoteOff (false)) << c.distance;
        EXPECT_EQ (off.message.getNoteNumber(), 64);
        // Distance in samples from the note-on to the note-off, counted across block boundaries.
        EXPECT_EQ ((off.block - on.block) * BlockDriver::blockSize + off.position, noteLength);
    }

    EXPECT_EQ (gestures.gestures, 0);
}

// The press is held through one block. The second click comes while the note from the first press
// still sounds, so the events must still contain a single note-on.
TEST_F (TriggerPadTest, HoldingTheButtonPlaysOnceAndAPressWhileTheNoteSoundsIsIgnored)
{
    open();
    BlockDriver driver (processor);

    harness.press (padPoint ({ 57, 28 }));
    driver.runBlock();
    pumpMessages (100);

    // Still held: no repeat. A second press while the note sounds lights the pad but plays nothing.
    harness.release (padPoint ({ 57, 28 }));
    harness.click (padPoint ({ 57, 28 }));
    driver.run (7);

    int noteOns = 0;
    for (const auto& e : driver.events)
        noteOns += e.message.isNoteOn() ? 1 : 0;

    EXPECT_EQ (noteOns, 1);
}

// Each case clicks then ticks the timer by hand. Full glow holds three ticks and then takes six
// more ticks to reach 0, while half glow takes three.
TEST_F (TriggerPadTest, GlowHoldsThreeTicksThenFades)
{
    auto& pad = open();

    struct Case
    {
        juce::Point<int> inPad;
        float glow;
        int fadeTicks;
    };

    for (const auto c : { Case { { 57, 28 }, 1.0f, 6 }, Case { { 110, 5 }, 0.5f, 3 } })
    {
        // The timer runs only while the message loop does: tick it by hand.
        harness.click (padPoint (c.inPad));

        for (int tick = 1; tick <= 3; ++tick)
        {
            pad.timerCallback();
            EXPECT_EQ (pad.getFlashLevel(), c.glow) << "held at tick " << tick;
        }

        for (int tick = 1; tick < c.fadeTicks; ++tick)
        {
            pad.timerCallback();
            EXPECT_GT (pad.getFlashLevel(), 0.0f) << "fading at tick " << tick;
            EXPECT_LT (pad.getFlashLevel(), c.glow);
        }

        pad.timerCallback();
        EXPECT_EQ (pad.getFlashLevel(), 0.0f) << "out after " << c.fadeTicks << " ticks";
    }
}

// The release happens off the pad, at a point outside it, and must still clear the pressed state.
TEST_F (TriggerPadTest, LabelStaysPressedUntilTheReleaseAlsoOffThePad)
{
    auto& pad = open();

    harness.press (padPoint ({ 57, 28 }));
    harness.drag ({ 400, 300 });
    EXPECT_TRUE (pad.isPressed());
    harness.release ({ 400, 300 });
    EXPECT_FALSE (pad.isPressed());
}
