/*
 * Tests the display's switch between its loading screen and the clapper visualization, driven by
 * the sample store's progress and by mode reports to the settings hub. Each test builds a store,
 * processor and editor harness, runs the loader and audio blocks by hand, pumps the message loop
 * until a condition holds, then checks the shown screen with showsOnly and the pixels of grabbed
 * snapshots. The helpers below hold the loader at a chosen sample, post mode reports from a
 * separate thread and record visibility changes, so that fades and reports crossing threads can be
 * timed.
 */
#include "DisplayFixtures.h"

#include <thread>

using namespace display_fixtures;

namespace
{
    /** Holds the loader inside its report of the n-th stored sample until released. */
    struct LoaderPause : SampleManager::Listener
    {
        // Registers at construction, so it must exist before the load starts, as in the loading
        // test where it is made before prepareToPlay; reports sent earlier are not counted.
        LoaderPause (SampleManager& s, int atSample) : store (s), pauseAt (atSample) { store.addListener (this); }

        ~LoaderPause() override
        {
            // Releasing before removing the listener lets a loader still blocked in
            // loadingProgressChanged go on at once rather than at its 10 s timeout.
            release.signal();
            store.removeListener (this);
        }

        void loadingStateChanged (int) override {}

        void loadingProgressChanged() override
        {
            // Counts every progress report, but only the pauseAt-th blocks: with 360, the 360th
            // stored sample signals paused and waits, and later reports pass straight through. The
            // wait gives up after 10000 ms, so a test that never releases cannot hold the loader
            // for good.
            if (++stored == pauseAt)
            {
                paused.signal();
                release.wait (10000);
            }
        }

        SampleManager& store;
        const int pauseAt;
        int stored = 0;   // loader thread only
        juce::WaitableEvent paused, release;
    };

    /** The hub's report as the audio thread makes it. */
    void reportFromAnotherThread (KV4Settings& hub, DisplayMode mode)
    {
        // Joined before returning, so the report comes from off the message thread, as the audio
        // thread sends it, yet is complete when the call ends; its effect on the display shows
        // only once messages are pumped.
        std::thread audio ([&] { hub.setDisplayMode (mode); });
        audio.join();
    }

    /** Every change of a component's visibility, in order. */
    struct VisibilityLog : juce::ComponentListener
    {
        explicit VisibilityLog (juce::Component& c) : component (c)    { component.addComponentListener (this); }
        ~VisibilityLog() override                                      { component.removeComponentListener (this); }

        // Records the state after each change, so one hide followed by one show logs { false, true
        // }.
        void componentVisibilityChanged (juce::Component& c) override { changes.push_back (c.isVisible()); }

        juce::Component& component;
        std::vector<bool> changes;
    };

    // Any mode but Loading maps to Loading, so the other of Visualization is Loading and the other
    // of Loading is Visualization.
    DisplayMode otherMode (DisplayMode m)    { return m == Loading ? Visualization : Loading; }
}

//==============================================================================
TEST_F (GuiTest, DisplaySitsTopmostOverItsGlassWhichLetsClicksThrough)
{
    harness.open();
    auto& panel = harness.getPanel();
    auto& display = panel.getDisplay();

    // The glass is the 6-pixel frame around this area, (256, 86) to (544, 218), the same rectangle
    // writeDisplayGrab takes.
    EXPECT_EQ (display.getBounds(), juce::Rectangle<int> (262, 92, 276, 120));
    // The last child is painted last and hit-tested first, so the display lies above everything
    // else on the panel.
    EXPECT_EQ (panel.getChildComponent (panel.getNumChildComponents() - 1), &display);

    // The glass frames the display by 6 pixels and takes no clicks.
    EXPECT_EQ (panel.getComponentAt (258, 88), &panel);
    // Like (258, 88), this point lies on the glass but outside the display, and hit-testing still
    // returns the panel itself.
    EXPECT_EQ (panel.getComponentAt (541, 215), &panel);
    EXPECT_EQ (display.getLoadingScreen().getBounds(), display.getLocalBounds());
    EXPECT_EQ (display.getVisualization().getBounds(), display.getLocalBounds());
}

TEST_F (GuiTest, WithoutItsDataFileTheDisplayStaysOnTheLoadingScreenWithTheStoresText)
{
    // The file lies in a folder that does not exist, so the store can only fail.
    SampleManager store (missingDataFile());
    KV4AudioProcessor p (store);
    EditorHarness h (p);
    auto& display = h.open().getMainPanel().getDisplay();

    p.prepareToPlay (48000.0, 512);
    runBlocks (p, 20);
    ASSERT_TRUE (pumpUntil ([&] { return store.getState() == SampleManager::Failed; })) << "the load never failed";
    // Extra time for the display to take in the failure after the store reports it.
    pumpMessages (300);

    EXPECT_TRUE (showsOnly (display, Loading));
    auto& screen = display.getLoadingScreen();
    EXPECT_EQ (screen.getText(), store.getErrorMessage());
    EXPECT_TRUE (screen.getText().startsWith ("Missing file:\n")) << screen.getText();

    // Nothing stored: the bar is an empty outline, and the text lies below it.
    const auto image = grab (screen);
    // Columns 20 and 255 of row 45 are the bar's outline; the half-open range { 21, 255 } covers
    // the 234 columns between them.
    EXPECT_GT (alphaAt (image, 20, 45), 200);
    EXPECT_GT (alphaAt (image, 255, 45), 200);
    EXPECT_EQ (countDrawn (image, 45, { 21, 255 }), 0);
    // Rows 70 and 75 together, so that text below the bar is found whichever line it falls on.
    EXPECT_GT (countDrawn (image, 75, { 0, 276 }) + countDrawn (image, 70, { 0, 276 }), 10);

    writeDisplayGrab (h, "display-failed.png");
    h.close();
    p.releaseResources();
}

TEST_F (GuiTest, ASampleMissingFromTheLibraryShowsItsNameAndTheBarAsFarAsLoadingGot)
{
    // Slot 400 is left out of the library, so the loader stores the other 713 and then fails.
    const int missing = 400;
    SampleManager store (writeLibrary ("one-missing.bin", { missing }));
    KV4AudioProcessor p (store);
    EditorHarness h (p);
    auto& display = h.open().getMainPanel().getDisplay();

    p.prepareToPlay (48000.0, 512);
    // Waits for both the failure and the final progress, so the bar is checked at the point where
    // loading stopped.
    ASSERT_TRUE (pumpUntil ([&] { return store.getState() == SampleManager::Failed && store.getProgress() == 713.0f / 714.0f; }));
    runBlocks (p, 5);
    pumpMessages (150);

    EXPECT_TRUE (showsOnly (display, Loading));
    auto& screen = display.getLoadingScreen();
    EXPECT_EQ (screen.getText(), "Missing sample " + SampleLibraryLayout::entryName (missing));

    // 713 of 714 stored: 235.67 pixels, never rounded up to the full 236 (whose
    // last column the outline covers anyway).
    EXPECT_EQ (screen.getFillWidth (236), 235);
    // At alpha above 100, every one of the 234 columns between the outline's sides is filled: 235
    // pixels from column 20 reach column 254.
    EXPECT_EQ (countDrawn (grab (screen), 45, { 21, 255 }, 100), 234);

    h.close();
    p.releaseResources();
}

TEST_F (GuiTest, LoadingScreenShowsTheProgressSoFarThenFadesToTheClappersAfterTheNextBlock)
{
    SampleManager store (writeLibrary ("complete.bin"));
    KV4AudioProcessor p (store);
    EditorHarness h (p);
    auto& display = h.open().getMainPanel().getDisplay();
    auto& loading = display.getLoadingScreen();
    auto& clappers = display.getVisualization();
    // A fresh editor starts on the loading screen before anything is loaded.
    EXPECT_TRUE (showsOnly (display, Loading));

    {
        // 360 of 714 stored: 236 x 360 / 714 = 118.99 pixels, which fill 118.
        LoaderPause pause (store, 360);
        // The pause exists before prepareToPlay starts the load, so the 360th report is caught.
        p.prepareToPlay (48000.0, 512);
        ASSERT_TRUE (pause.paused.wait (10000));
        pumpMessages (100);

        EXPECT_EQ (loading.getText(), "LOADING...");
        EXPECT_EQ (loading.getFillWidth (236), 118);
        const auto image = grab (loading);
        // Column 137 is the last of 118 filled columns starting at 20; column 138 stays clear, so
        // the fill is never rounded up.
        EXPECT_GT (alphaAt (image, 20 + 117, 45), 100);
        EXPECT_EQ (alphaAt (image, 20 + 118, 45), 0);
        writeDisplayGrab (h, "display-loading.png");
    }

    // The pause's scope has ended, releasing the loader to finish.
    ASSERT_TRUE (pumpUntil ([&] { return store.getState() == SampleManager::Loaded; }));
    EXPECT_EQ (loading.getFillWidth (236), 236);

    // Loaded, but the switch waits for the audio thread's next block.
    pumpMessages (200);
    // After 200 ms with no block run, the screen has not switched although the store is loaded.
    EXPECT_TRUE (showsOnly (display, Loading));

    // Set up just before the block, so its 85 ms check falls inside the 100 ms wait before the
    // clappers appear.
    CheckWhenTimerFires clappersNotYet { 85, [&] { return ! clappers.isVisible(); } };
    const auto reported = juce::Time::getMillisecondCounterHiRes();
    // The block runs on a separate thread, as a host's audio thread would, and reports the loaded
    // state.
    std::thread audio ([&] { runBlocks (p); });
    audio.join();

    // One tick later the loading screen is gone and fades as a snapshot; 100 ms
    // after that the clappers fade in, for another 100 ms (JUCE's animator may
    // end a frame early).
    ASSERT_TRUE (pumpUntil ([&] { return ! loading.isVisible(); }));
    EXPECT_FALSE (clappers.isVisible());
    ASSERT_TRUE (pumpUntil ([&] { return clappers.isVisible(); }));
    EXPECT_TRUE (clappersNotYet.held()) << "the clappers wait 100 ms after the switch";
    ASSERT_TRUE (pumpUntil ([&] { return showsOnly (display, Visualization); }));
    // 165 ms allows for the 100 ms delay plus a fade-in that may end a frame or more early.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - reported, 165.0);

    // Reopened, the editor starts on the clappers and never shows the loading screen.
    h.close();
    auto& again = h.open().getMainPanel().getDisplay();
    EXPECT_TRUE (showsOnly (again, Visualization));
    // Pumped further to show no late fade to the loading screen follows.
    pumpMessages (300);
    EXPECT_TRUE (showsOnly (again, Visualization));

    h.close();
    p.releaseResources();
}

TEST_F (GuiTest, TwoQuickReportsEndOnTheLastMode)
{
    // The gaps place the second report at different points of the fade the first one started, from
    // none at all up to 150 ms.
    struct Case { DisplayMode first, last; int gapMs; };
    const Case cases[] = {
        { Visualization, Loading, 0 },   { Visualization, Loading, 40 },  { Visualization, Loading, 150 },
        { Loading, Visualization, 0 },   { Loading, Visualization, 40 },  { Loading, Visualization, 150 },
        { Visualization, Visualization, 40 },
    };

    auto& hub = processor.getSettings();

    for (const auto& c : cases)
    {
        // Before each open the hub reports the opposite of the last mode, so the editor opens on
        // it and the last report has something to change; in the final case the first report
        // already switches and the second repeats it.
        reportFromAnotherThread (hub, otherMode (c.last));
        auto& display = harness.open().getMainPanel().getDisplay();

        reportFromAnotherThread (hub, c.first);
        pumpMessages (c.gapMs);
        reportFromAnotherThread (hub, c.last);

        EXPECT_TRUE (pumpUntil ([&] { return showsOnly (display, c.last); }))
            << c.first << " then " << c.last << " after " << c.gapMs << " ms";
        // Still showing the last mode after 250 ms more, so no fade left from the first report
        // undoes it.
        pumpMessages (250);
        EXPECT_TRUE (showsOnly (display, c.last)) << c.first << " then " << c.last << " after " << c.gapMs << " ms";

        // Closing in each round lets the next round open on its own starting mode.
        harness.close();
    }
}

TEST_F (GuiTest, AReportOfTheShownModeFadesItOutAndInAgain)
{
    auto& display = harness.open().getMainPanel().getDisplay();
    const auto mode = processor.getSettings().getDisplayMode();
    // The log is on the screen already shown, whose own mode is then reported again.
    VisibilityLog log (*display.getScreen (mode));

    reportFromAnotherThread (processor.getSettings(), mode);

    EXPECT_TRUE (pumpUntil ([&] { return log.changes.size() >= 2 && showsOnly (display, mode); }));
    // Exactly one hide followed by one show: the repeat fades the screen out and in once, neither
    // skipped nor doubled.
    EXPECT_EQ (log.changes, (std::vector<bool> { false, true }));
}

TEST_F (GuiTest, ClosingTheEditorAtAnyMomentOfAFadeLeavesNothingBehind)
{
    auto& hub = processor.getSettings();

    // The close times run from before any fade step to past the roughly 200 ms of fade-out, delay
    // and fade-in.
    for (const int closeAfterMs : { 0, 20, 40, 80, 120, 160, 210 })
    {
        // Reported before opening, so the editor starts on the loading screen and the next report
        // starts a fade.
        reportFromAnotherThread (hub, Loading);
        harness.open();

        reportFromAnotherThread (hub, Visualization);
        pumpMessages (closeAfterMs);
        harness.close();

        // The delayed fade-in finds its display gone; the animator drops its
        // snapshot once the fade-out has run, and starts nothing after it.
        pumpUntil ([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); });
        pumpMessages (300);
        EXPECT_FALSE (juce::Desktop::getInstance().getAnimator().isAnimating()) << closeAfterMs;
    }
}

TEST_F (GuiTest, AReportWhileAnEditorOpensOrClosesIsNeverLost)
{
    auto& hub = processor.getSettings();
    // A fixed seed keeps the delays the same on every run.
    juce::Random random (7);

    for (int round = 0; round < 24; ++round)
    {
        const auto mode = round % 2 == 0 ? Visualization : Loading;
        // A delay from 0 to 24 ms lets the report land before, during or after the editor's open
        // or close.
        const int delayMs = random.nextInt (25);
        // In rounds 2 and 3 of every four the editor is first opened and then closed while the
        // report is pending; in the others it is only opened.
        const bool whileClosing = round % 4 >= 2;

        if (whileClosing)
            harness.open();

        std::thread audio ([&] { std::this_thread::sleep_for (std::chrono::milliseconds (delayMs)); hub.setDisplayMode (mode); });

        if (whileClosing)
            harness.close();

        auto& display = harness.open().getMainPanel().getDisplay();
        // Joined only after the open, so the report may reach the hub before, during or after it.
        audio.join();

        EXPECT_TRUE (pumpUntil ([&] { return showsOnly (display, mode); }))
            << "round " << round << ", report after " << delayMs << " ms";
        harness.close();
    }
}
