/*
 * Checks the panel's row of step keys against the plug-in's step parameters: a click sets a step's
 * level in the pattern current at that moment, and a drag paints that same level onto every step
 * the pointer reaches. While auto_rhythm is off, the keys still track the pointer but write
 * nothing, and each key's LED frame shows the step's level, one brighter on the step the sequencer
 * is playing. The fixture opens the harness and finds the StepButtons child. It writes steps by
 * automation and reads them back with stepLevel. Each drag and release in a test follows a press.
 */
#include "PanelTestSupport.h"

namespace
{
    using Mods = juce::ModifierKeys;

    // The flags are kept as plain ints so the table rows can combine them with |, and Mods
    // (c.mods) turns them back into modifier keys for the press.
    constexpr int shift = Mods::shiftModifier;
    constexpr int ctrl = Mods::ctrlModifier;
    constexpr int alt = Mods::altModifier;

    // "pattern" starts at A.
    constexpr int patternA = 0;

    // One press case: the modifiers held, the step's level and the accent before the press, and
    // the level expected afterwards, which is also the LED frame expected after release.
    struct LevelCase
    {
        int mods;
        int before;     // the step's level before the press
        int accent;
        int after;
        const char* what;
    };

    // Any modifier sets a fixed level whatever the step held: Shift 3, Ctrl 2, Alt 1, and the
    // stronger key wins in each pair. A plain click clears any step above 0, and sets a dark step
    // to accent + 1, so accent 2 gives 3.
    const LevelCase levelCases[] = {
        { shift,        0, 1, 3, "Shift: 3" },
        { shift,        3, 0, 3, "Shift on a step at 3 keeps it" },
        { ctrl,         0, 2, 2, "Ctrl: 2" },
        { ctrl,         3, 0, 2, "Ctrl lowers a 3" },
        { alt,          2, 2, 1, "Alt: 1" },
        { shift | ctrl, 1, 0, 3, "Shift wins over Ctrl" },
        { ctrl | alt,   0, 0, 2, "Ctrl wins over Alt" },
        { shift | alt,  0, 0, 3, "Shift wins over Alt" },
        { 0,            2, 2, 0, "plain click on a lit step clears it, whatever the accent" },
        { 0,            1, 0, 0, "plain click on a dim step clears it" },
        { 0,            0, 0, 1, "plain click on a dark step: accent 0 + 1" },
        { 0,            0, 1, 2, "accent 1 + 1" },
        { 0,            0, 2, 3, "accent 2 + 1" },
    };
}

class StepButtonsTest : public GuiTest
{
protected:
    // The returned key row belongs to the open panel, so the reference is valid only while the
    // harness stays open.
    StepButtons& open()
    {
        harness.open();
        return panelChild<StepButtons> (harness.getPanel());
    }

    // Writes levels to steps 0, 1, 2… in list order, so a list shorter than the row leaves the
    // later steps as they were.
    void setPattern (int pattern, std::initializer_list<int> levels)
    {
        int s = 0;
        for (const int level : levels)
            automate (processor, KV4Parameters::stepParameterID (pattern, s++), (float) level);
    }

    // Reads every step of the pattern so a test can compare the whole row at once, catching stray
    // writes as well as the intended ones.
    std::vector<int> levels (int pattern)
    {
        std::vector<int> result;
        for (int s = 0; s < StepButtons::numSteps; ++s)
            result.push_back (stepLevel (processor, pattern, s));
        return result;
    }
};

// Every case reuses step 7 of pattern A and first sets its level and the accent by automation, so
// no case depends on the one before it. The level is checked before the release, which shows the
// write happens on the press. No block is run here, so nothing brightens the LED.
TEST_F (StepButtonsTest, ModifiersChooseTheLevel)
{
    auto& steps = open();
    const GestureCounter gestures (processor);

    for (const auto& c : levelCases)
    {
        const int step = 7;
        automate (processor, KV4Parameters::stepParameterID (patternA, step), (float) c.before);
        automate (processor, "accent", (float) c.accent);

        harness.press (stepPoint (step), Mods (c.mods));
        EXPECT_EQ (steps.getPressedStep(), step) << c.what;
        EXPECT_EQ (stepLevel (processor, patternA, step), c.after) << c.what;
        EXPECT_EQ (stepLevel (processor, 1, step), 0) << c.what << ": pattern B untouched";

        harness.release (stepPoint (step), Mods (c.mods));
        EXPECT_EQ (steps.getPressedStep(), -1) << c.what;
        EXPECT_EQ (steps.getLedFrame (step), c.after) << c.what;
    }

    // Across all thirteen presses the GestureCounter is expected to have counted nothing.
    EXPECT_EQ (gestures.gestures, 0);
}

// Painting is expected to fill each step between two pointer events as well as the steps the
// pointer lands on. It stops at the step under the pointer and clamps to the row's ends when the
// pointer leaves the row.
TEST_F (StepButtonsTest, DragPaintsThePressValueOnEveryStepPassed)
{
    open();
    // Step 10 is lit at 3 so it can show that the first drag, which ends at step 9, leaves the
    // steps past the pointer alone.
    setPattern (patternA, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0 });
    automate (processor, "accent", 1.0f);

    // Press step 2 (dark: accent + 1 = 2), then reach step 9 in one event.
    harness.press (stepPoint (2));
    // One drag event from step 2 to step 9 still paints steps 3 to 8, which the pointer skipped
    // over.
    harness.drag (stepPoint (9));
    EXPECT_EQ (levels (patternA), (std::vector<int> { 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 3, 0, 0, 0, 0, 0 }));

    // Back over the same steps sets them again; past the row's left end acts on step 0.
    automate (processor, KV4Parameters::stepParameterID (patternA, 6), 0.0f);
    // The drag back goes from step 9 to step 4 and crosses step 6, which automation has just reset
    // to 0. Finding it at 2 again shows that steps passed before are written again.
    harness.drag (stepPoint (4));
    EXPECT_EQ (stepLevel (processor, patternA, 6), 2);

    // In panel coordinates this point lies left of the row. Painting clamps to step 0, so steps 0
    // and 1 join the painted run.
    harness.drag ({ 100, 585 });
    harness.release ({ 100, 585 });
    EXPECT_EQ (levels (patternA), (std::vector<int> { 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 0, 0, 0, 0, 0 }));

    // A press on a lit step clears, and the drag clears; right of the row is step 15.
    harness.press (stepPoint (10));
    // The press on step 10, which is lit, carries the value 0. Dragging past the right end clamps
    // to step 15, so steps 10 to 15 end at 0.
    harness.drag ({ 700, 585 });
    harness.release ({ 700, 585 });
    EXPECT_EQ (levels (patternA), (std::vector<int> { 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0 }));
}

// The Shift press paints step 5 with 3. Automation then sets it to 1, and the drag stays inside
// the same key. Finding 1 afterwards shows that a drag writes only when it reaches a new step.
TEST_F (StepButtonsTest, DragWithinThePressedStepChangesNothingMore)
{
    auto& steps = open();
    setPattern (patternA, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });

    harness.press (stepPoint (5) - juce::Point<int> (10, 0), Mods (shift));
    automate (processor, KV4Parameters::stepParameterID (patternA, 5), 1.0f);
    harness.drag (stepPoint (5) + juce::Point<int> (10, 0));
    EXPECT_EQ (stepLevel (processor, patternA, 5), 1) << "the press already painted this step";
    EXPECT_EQ (steps.getPressedStep(), 5);
    harness.release (stepPoint (5));
}

// The pattern switch lands between two drags. Steps 1 and 2 land in pattern A, while steps 3 and
// 4, painted by the drag that follows, land in pattern B, so the target pattern is read at every
// event and not fixed at the press.
TEST_F (StepButtonsTest, EditsGoToThePatternCurrentAtEachEvent)
{
    open();
    setPattern (patternA, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    setPattern (1, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });

    harness.press (stepPoint (1), Mods (shift));
    harness.drag (stepPoint (2));

    // The host switches to pattern B from its audio thread mid-drag.
    automateFromAnotherThread (processor, { { "pattern", 1.0f } });
    harness.drag (stepPoint (4));
    harness.release (stepPoint (4));

    EXPECT_EQ (levels (patternA), (std::vector<int> { 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
    EXPECT_EQ (levels (1), (std::vector<int> { 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }));
}

// The Shift press and drag with the switch off still move the pressed key (3, then 8) but write
// nothing. Later the Ctrl press on step 0 paints 2 onto steps 0 and 1, then the switch goes off
// and steps 2 and 3 keep their old levels.
TEST_F (StepButtonsTest, NothingChangesWhileTheSequencerIsOff)
{
    auto& steps = open();
    const auto before = levels (patternA);   // the default pattern: lit steps 4 and 12

    automate (processor, "auto_rhythm", 0.0f);
    harness.press (stepPoint (3), Mods (shift));
    EXPECT_EQ (steps.getPressedStep(), 3) << "the key still moves";
    harness.drag (stepPoint (8));
    EXPECT_EQ (steps.getPressedStep(), 8);

    // Turned on mid-drag: a drag that began with the switch off does not start painting.
    automate (processor, "auto_rhythm", 1.0f);
    harness.drag (stepPoint (10));
    harness.release (stepPoint (10));
    EXPECT_EQ (levels (patternA), before);

    // Turned off mid-drag: painting stops.
    harness.press (stepPoint (0), Mods (ctrl));
    harness.drag (stepPoint (1));
    automate (processor, "auto_rhythm", 0.0f);
    harness.drag (stepPoint (3));
    harness.release (stepPoint (3));
    EXPECT_EQ (stepLevel (processor, patternA, 0), 2);
    EXPECT_EQ (stepLevel (processor, patternA, 1), 2);
    EXPECT_EQ (stepLevel (processor, patternA, 2), before[2]);
    EXPECT_EQ (stepLevel (processor, patternA, 3), before[3]);

    // While off, every light is dark, lit steps included.
    for (int s = 0; s < StepButtons::numSteps; ++s)
        EXPECT_EQ (steps.getLedFrame (s), 0) << s;
}

// Each case's step is the ppq divided by 0.25, truncated. For example 1.05 gives step 4, whose
// level 3 shows as frame 4, and 0.55 gives step 2, whose level 0 shows as frame 1. Every other
// step shows exactly its level.
TEST_F (StepButtonsTest, ThePlayingStepShinesOneFrameBrighter)
{
    auto& steps = open();
    setPattern (patternA, { 0, 1, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0 });
    // Each runBlock processes one block at the position driver.playHead holds, which moves the
    // sequencer to the step checked below.
    BlockDriver driver (processor);

    struct Case
    {
        double ppq;
        int step, frame;
    };

    // One step is a sixteenth: 0.25 quarter notes.
    for (const auto c : { Case { 1.05, 4, 4 }, Case { 0.30, 1, 2 }, Case { 0.55, 2, 1 }, Case { 3.05, 12, 3 } })
    {
        driver.playHead.playing = true;
        driver.playHead.ppq = c.ppq;
        driver.runBlock();

        // ASSERT stops the case here, because the frame checks that follow mean nothing if the
        // sequencer stands on another step.
        ASSERT_EQ (processor.getSequencer().getCurrentStep(), c.step) << c.ppq;
        EXPECT_EQ (steps.getLedFrame (c.step), c.frame) << c.ppq;

        for (int s = 0; s < StepButtons::numSteps; ++s)
            EXPECT_EQ (steps.getLedFrame (s), stepLevel (processor, patternA, s) + (s == c.step ? 1 : 0)) << c.ppq << ", step " << s;
    }

    // The switch off, or the host stopped: no light is brightened.
    automate (processor, "auto_rhythm", 0.0f);
    // Step 12 was the playing step at level 2; with the switch off its frame is 0, not 2 or 3.
    EXPECT_EQ (steps.getLedFrame (12), 0);
    automate (processor, "auto_rhythm", 1.0f);

    // With the host stopped, no step is brightened, and each frame falls back to its step's level.
    driver.playHead.playing = false;
    driver.runBlock();
    for (int s = 0; s < StepButtons::numSteps; ++s)
        EXPECT_EQ (steps.getLedFrame (s), stepLevel (processor, patternA, s)) << s;
}

// The first pump lets the paints from opening the panel finish, and the counter is then reset. Any
// paint counted afterwards comes from the block moving the sequencer to step 8 (2.05 / 0.25).
TEST_F (StepButtonsTest, TheSequencerMovingRepaintsTheRow)
{
    auto& steps = open();
    BlockDriver driver (processor);
    PaintProbe probe (steps);
    pumpMessages (100);

    probe.paints = 0;
    driver.playHead.playing = true;
    driver.playHead.ppq = 2.05;
    driver.runBlock();
    EXPECT_TRUE (pumpUntil ([&] { return probe.paints > 0; }));
    EXPECT_GT (probe.paints, 0);
}

// A real audio thread moves the sequencer by one step per block while the message thread takes 400
// snapshots. With every level 0, only the playing step's LED differs from the stopped image, so
// each snapshot must show exactly one lit key, never none and never two.
TEST_F (StepButtonsTest, EveryPaintShowsOnePlayingStepWhileTheSequencerMoves)
{
    auto& steps = open();
    setPattern (patternA, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });

    const auto paintNow = [&steps] { return steps.createComponentSnapshot (steps.getLocalBounds(), true, 1.0f); };
    // Taken before the audio thread starts, while no step is playing.
    const auto stopped = paintNow();   // every light dark

    /** A host whose song position moves on by a step at every block. */
    struct RunningHost : TestPlayHead
    {
        RunningHost() { playing = true; }

        juce::Optional<PositionInfo> getPosition() const override
        {
            auto info = TestPlayHead::getPosition();
            // The position advances a step per call and wraps after 16. The extra 0.05 keeps it
            // inside a step rather than on its edge: call 5 gives 1.30, which is step 5.
            info->setPpqPosition (0.25 * (double) (calls++ % 16) + 0.05);
            return info;
        }

        // mutable so that the const getPosition can count its calls; atomic because getPosition is
        // called on the audio thread.
        mutable std::atomic<int> calls { 0 };
    };

    /** Blocks back to back on a thread of their own, as a host's audio thread runs them. */
    struct AudioThread
    {
        // The play head and prepareToPlay must be in place before the thread starts, because the
        // thread's first action is processBlock.
        explicit AudioThread (KV4AudioProcessor& p) : processor (p)
        {
            processor.setPlayHead (&host);
            processor.prepareToPlay (48000.0, 512);

            // The buffer and MIDI buffer are created once on the audio thread and cleared before
            // every block, so the loop reuses them.
            thread = std::thread ([this]
            {
                juce::AudioBuffer<float> buffer (2, 512);
                juce::MidiBuffer midi;

                while (running)
                {
                    buffer.clear();
                    midi.clear();
                    processor.processBlock (buffer, midi);
                }
            });
        }

        // Stopping and joining the thread comes first, so processBlock never runs after
        // releaseResources or while the play head is being removed.
        ~AudioThread()
        {
            running = false;
            thread.join();
            processor.releaseResources();
            processor.setPlayHead (nullptr);
        }

        KV4AudioProcessor& processor;
        RunningHost host;
        std::atomic<bool> running { true };
        std::thread thread;
    };

    // The audio thread lives until the end of the test body, and its destructor stops it before
    // the fixture tears down.
    const AudioThread audio (processor);
    // Snapshots taken before the first block would show every light dark and count as wrong.
    ASSERT_TRUE (pumpUntil ([&] { return processor.isHostPlaying(); }));

    int paints = 0, wrong = 0;
    juce::String firstWrong;

    for (; paints < 400; ++paints)
    {
        const auto image = paintNow();
        juce::StringArray lit;

        for (int s = 0; s < StepButtons::numSteps; ++s)
        {
            bool differs = false;

            // Compares an inner patch of each step's 30-pixel column with the stopped image,
            // stopping at the first pixel that differs.
            for (int y = 1; y < 15 && ! differs; ++y)
                for (int x = 30 * s + 8; x < 30 * s + 22 && ! differs; ++x)
                    differs = image.getPixelAt (x, y) != stopped.getPixelAt (x, y);

            if (differs)
                lit.add (juce::String (s));
        }

        // The short-circuit records the lit steps of the first wrong paint only, while every wrong
        // paint is still counted.
        if (lit.size() != 1 && wrong++ == 0)
            firstWrong = lit.isEmpty() ? "none" : lit.joinIntoString (" and ");
    }

    EXPECT_EQ (wrong, 0) << "of " << paints << " paints; first: steps " << firstWrong << " lit";
}
