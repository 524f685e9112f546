/*
 * Checks three panel controls (the clap-type selector, the step keys and the trigger pad) for
 * exact bounds and for the stacking selector, then steps, then pad, then settings button.
 * Parameters are also driven from a separate thread, and each change must be shown and repainted
 * within two ticks. Clicks, drags and modifier clicks on these controls must start no parameter
 * gestures. A composed panel state is written out as a PNG. The helpers for finding controls,
 * automating parameters and running audio blocks come from the shared support header.
 */
#include "PanelTestSupport.h"

namespace
{
    // Child index doubles as stacking order, with a larger index drawn above; a component that is
    // not on the panel gives -1.
    int zIndexOf (GUIComponent& panel, juce::Component& child)
    {
        return panel.getIndexOfChildComponent (&child);
    }

    juce::File artifactsFolder()
    {
        // Beside the test data, in the build tree.
        return juce::File (VELMORA_TEST_DATA_FILE).getParentDirectory().getSiblingFile ("artifacts");
    }
}

TEST_F (GuiTest, StepEditorPadAndSelectorSitInTheirPlacesAndOrder)
{
    harness.open();
    auto& panel = harness.getPanel();
    auto& selector = panelChild<SoundSelector> (panel);
    auto& steps = panelChild<StepButtons> (panel);
    auto& pad = panelChild<TriggerPad> (panel);

    EXPECT_EQ (selector.getBounds(), juce::Rectangle<int> (255, 436, 290, 40));
    EXPECT_EQ (steps.getBounds(), juce::Rectangle<int> (160, 563, 480, 45));
    EXPECT_EQ (pad.getBounds(), juce::Rectangle<int> (94, 420, 114, 62));

    EXPECT_LT (zIndexOf (panel, selector), zIndexOf (panel, steps));
    EXPECT_LT (zIndexOf (panel, steps), zIndexOf (panel, pad));
    // These are strict comparisons, so each control must sit below the next, with the settings
    // button above the pad.
    EXPECT_LT (zIndexOf (panel, pad), zIndexOf (panel, panel.getSettingsButton()));
}

TEST_F (GuiTest, AutomationFromAnotherThreadReachesEveryControlWithinTwoTicks)
{
    harness.open();
    auto& panel = harness.getPanel();
    auto& selector = panelChild<SoundSelector> (panel);
    auto& steps = panelChild<StepButtons> (panel);
    // The probes sit above the two controls. Pumping first lets the opening paints pass, so they
    // don't count toward the first case.
    PaintProbe selectorProbe (selector), stepsProbe (steps);
    pumpMessages (100);

    struct Case
    {
        std::vector<std::pair<juce::String, float>> changes;
        const char* what;
        std::function<bool()> shows;
    };

    // Each case applies its changes in order on one thread. The second case switches to pattern 1
    // so its edited step is the one on display, and the last case turns the sequencer back on
    // before choosing clap type 3.
    const Case cases[] = {
        { { { "step_0_5", 3.0f } }, "a step of the pattern shown", [&] { return steps.getLedFrame (5) == 3; } },
        { { { "step_1_6", 1.0f }, { "pattern", 1.0f } }, "the other pattern", [&] { return steps.getLedFrame (6) == 1; } },
        { { { "auto_rhythm", 0.0f } }, "the sequencer switch", [&] { return steps.getLedFrame (6) == 0; } },
        { { { "auto_rhythm", 1.0f }, { "sound", 3.0f } }, "the clap type", [&] { return selector.getSelectedType() == 3; } },
    };

    for (const auto& c : cases)
    {
        // The counters restart for each case, so a repaint from an earlier case can't satisfy this
        // one.
        selectorProbe.paints = 0;
        stepsProbe.paints = 0;

        automateFromAnotherThread (processor, c.changes);
        // Both the shown state and at least one repaint over either control are required; a state
        // change that never repaints fails.
        EXPECT_TRUE (holdsWithinTicks (2, [&] { return c.shows() && stepsProbe.paints + selectorProbe.paints > 0; }))
            << c.what << " did not show within two ticks";

        EXPECT_TRUE (c.shows()) << c.what;
        EXPECT_GT (stepsProbe.paints + selectorProbe.paints, 0) << c.what << " repainted";
    }

    EXPECT_TRUE (pumpUntil ([&] { return selectorProbe.paints > 0; }));
    EXPECT_GT (selectorProbe.paints, 0);
}

TEST_F (GuiTest, ControlsUseNoChangeGestures)
{
    harness.open();
    // The counter listens on every parameter and counts gesture begins and ends alike, so any
    // single gesture call leaves a non-zero count.
    const GestureCounter gestures (processor);
    BlockDriver driver (processor);

    harness.click (stepPoint (3), juce::ModifierKeys::shiftModifier);
    harness.press (stepPoint (5));
    harness.drag (stepPoint (11));
    harness.release (stepPoint (11));
    harness.click (soundButtonPoint (2));
    harness.click (soundButtonPoint (3), juce::ModifierKeys::ctrlModifier);
    harness.click (padPoint ({ 57, 28 }));
    // Eight audio blocks and a message pump give any change started by the clicks time to pass
    // through the processor before counting.
    driver.run (8);
    pumpMessages (150);

    EXPECT_EQ (gestures.gestures, 0);
}

TEST_F (GuiTest, ScreenGrabOfStepsPadAndSelector)
{
    harness.open();
    auto& panel = harness.getPanel();
    BlockDriver driver (processor);

    // Every level in the row, the Soft type selected and a Snap clap flashing,
    // the transport playing step 9 (level 0, so its light shows frame 1).
    const int levels[] = { 3, 0, 1, 0, 2, 0, 3, 0, 1, 0, 2, 0, 3, 2, 1, 0 };
    for (int s = 0; s < StepButtons::numSteps; ++s)
        automate (processor, KV4Parameters::stepParameterID (0, s), (float) levels[s]);

    harness.click (soundButtonPoint (2));
    driver.playHead.playing = true;
    // ppq 2.3 quarter notes into the bar is 9.2 sixteenths; the next assertion checks that the
    // sequencer then reports step 9.
    driver.playHead.ppq = 2.3;
    driver.runBlock();
    ASSERT_EQ (processor.getSequencer().getCurrentStep(), 9);

    processor.getSettings().notifyNoteOn (3);
    harness.press (padPoint ({ 57, 28 }));   // held: lit, label pressed

    auto& steps = panelChild<StepButtons> (panel);
    EXPECT_EQ (steps.getLedFrame (9), 1);
    // Step 6 was given level 3 in the levels table, so its light shows frame 3.
    EXPECT_EQ (steps.getLedFrame (6), 3);

    const auto image = harness.snapshot();
    harness.release (padPoint ({ 57, 28 }));

    const auto file = artifactsFolder().getChildFile ("panel-steps-pad-selector.png");
    file.getParentDirectory().createDirectory();
    // The file is removed first because a file output stream appends to an existing file, which
    // would leave the old image in front.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}
