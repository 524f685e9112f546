/*
 * Tests the editor's MIDI export button: a press writes the current pattern as a MIDI file into a
 * folder under XDG_RUNTIME_DIR and hands the file's URL to a drag function, which the fixture
 * replaces with a DragLog so each drag is recorded and the system's answer is chosen by the test.
 * For each test the fixture points XDG_RUNTIME_DIR at a fresh folder only its owner may use,
 * restores the old value afterwards, opens the editor and finds the button by hit-testing its
 * place on the panel. The tests cover what is written and when, the sequencer switch that enables
 * the button, failed writes, folders across editors and instances, the help bubble, automation
 * from other threads and the host's locale.
 */
#include "GuiTestFixture.h"
#include "HostLocale.h"
#include "MIDIButton.h"

#include <sys/stat.h>

#include <thread>

namespace
{
    // Panel coordinates: the button spans (32, 595) to (73, 616), so this is its centre, rounded
    // down.
    const juce::Point<int> buttonCentre { 52, 605 };
    const juce::Point<int> awayFromButton { 400, 630 };

    // Searches by ID and throws rather than returning null, so a mistyped ID stops the test at
    // once.
    juce::RangedAudioParameter& parameter (KV4AudioProcessor& p, const juce::String& id)
    {
        for (auto* param : p.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param); ranged != nullptr && ranged->getParameterID() == id)
                return *ranged;

        throw std::runtime_error ("no parameter " + id.toStdString());
    }

    // The value is in the parameter's own units and converted to 0 to 1, as host automation sends
    // it.
    void set (KV4AudioProcessor& p, const juce::String& id, float value)
    {
        auto& param = parameter (p, id);
        param.setValueNotifyingHost (param.convertTo0to1 (value));
    }

    // The whole file is compared in the tests, so a leftover tail of an earlier, longer write
    // would show.
    juce::MemoryBlock contents (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }

    /** The drags the button asked for: what it handed over, and what the system answered. */
    struct DragLog
    {
        MIDIButton::DragFunction function()
        {
            // Each drag is logged before its answer is chosen, so drags.size() is the drag's
            // 1-based number. With no answers every drag succeeds; otherwise drag n takes answer
            // n, and once the answers run out the last one repeats: with { false, true } drag 1
            // fails and drags 2, 3 and on succeed.
            return [this] (const juce::StringArray& files, juce::Component& source)
            {
                drags.push_back ({ files, &source });
                return answers.empty() || answers[std::min (drags.size(), answers.size()) - 1];
            };
        }

        // The source is kept to check the button itself started the drag.
        struct Drag { juce::StringArray files; juce::Component* source; };
        std::vector<Drag> drags;
        std::vector<bool> answers;   // the system's answer to each drag; true once they run out
    };
}

/** The editor open, its export button's drag going to a log, and the files
    in a runtime folder of the test's own. */
class MIDIButtonTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        // Saved so TearDown can put the environment back as it was.
        previousRuntimeDir = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
        runtimeDir.createDirectory();
        // Mode 0700 leaves the folder to its owner only, as XDG_RUNTIME_DIR is expected to be; it
        // is set before the editor opens so the button sees it.
        chmod (runtimeDir.getFullPathName().toRawUTF8(), 0700);
        setenv ("XDG_RUNTIME_DIR", runtimeDir.getFullPathName().toRawUTF8(), 1);

        harness.open();
        // The log's function replaces the button's drag, so no real system drag begins.
        button = &buttonOf (harness, log);
    }

    void TearDown() override
    {
        // The base class closes the editor first, while its folder and the environment still
        // stand, and only then are they restored and removed.
        GuiTest::TearDown();

        // An empty saved value is taken as unset, so the variable is removed rather than set to an
        // empty string.
        if (previousRuntimeDir.isEmpty())
            unsetenv ("XDG_RUNTIME_DIR");
        else
            setenv ("XDG_RUNTIME_DIR", previousRuntimeDir.toRawUTF8(), 1);

        runtimeDir.deleteRecursively();
    }

    static MIDIButton& buttonOf (EditorHarness& h, DragLog& dragLog)
    {
        // Hit-testing at the button's place also checks that nothing else covers it there.
        auto* b = dynamic_cast<MIDIButton*> (h.getPanel().getComponentAt (buttonCentre));

        if (b == nullptr)
            throw std::runtime_error ("no export button at its place");

        b->setDragFunction (dragLog.function());
        return *b;
    }

    void pressDragAndRelease (EditorHarness& h)
    {
        // A press, then a small and a larger drag, then a release away from the centre: what a
        // user's drag onto a host looks like.
        h.press (buttonCentre);
        h.drag (buttonCentre + juce::Point<int> (5, 2));
        h.drag (buttonCentre + juce::Point<int> (40, 30));
        h.release (buttonCentre + juce::Point<int> (40, 30));
    }

    // A mouse event with no buttons held, at the window point mapped from the panel point.
    void hover (juce::Point<int> panelPoint)  { harness.mouseEvent (harness.toWindow (panelPoint), {}); }

    Tooltip* bubble() const
    {
        // The bubble is a Tooltip child of the editor; null when none is shown.
        for (auto* child : harness.getEditor().getChildren())
            if (auto* t = dynamic_cast<Tooltip*> (child))
                return t;

        return nullptr;
    }

    // A new, not yet existing name for each fixture, so tests never share a folder.
    juce::File runtimeDir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("velmora-runtime", "");
    juce::String previousRuntimeDir;
    DragLog log;
    MIDIButton* button = nullptr;
};

TEST_F (MIDIButtonTest, APressWritesThePatternAndDragsItsFileOnce)
{
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (32, 595, 41, 21));
    EXPECT_EQ (&button->getLookAndFeel(), &harness.getPanel().getPopupLookAndFeel());

    // The default pattern A, claps on beats 2 and 4.
    set (processor, "sound", 0.0f);
    set (processor, "slide", 0.0f);
    pressDragAndRelease (harness);

    // The drag starts at the press; the mouse's later drags start none while the first was
    // answered true.
    ASSERT_EQ (log.drags.size(), 1u) << "one drag for the press, none for the mouse's drags";
    const auto file = button->getExportFile();
    EXPECT_EQ (log.drags[0].source, button);
    EXPECT_EQ (log.drags[0].files, juce::StringArray (juce::URL (file).toString (false)));
    EXPECT_TRUE (log.drags[0].files[0].startsWith ("file://") && log.drags[0].files[0].endsWith ("/VLM%20Pattern.mid"))
        << log.drags[0].files[0];
    EXPECT_EQ (file.getFileName(), "VLM Pattern.mid");
    EXPECT_TRUE (file.isAChildOf (runtimeDir.getChildFile ("Velmora"))) << file.getFullPathName();

    // 88 bytes is the file for this pattern; its content is compared in full just below.
    EXPECT_EQ (contents (file).getSize(), 88u);
    EXPECT_EQ (contents (file), PatternMidiFile::createFile (button->readPattern()));

    // Pattern B with its own steps and another clap type: the file is rewritten
    // (shorter than before, so a leftover tail would show).
    set (processor, "pattern", 1.0f);
    set (processor, "sound", 3.0f);
    set (processor, "step_1_4", 0.0f);
    set (processor, "step_1_12", 0.0f);
    set (processor, "step_1_0", 3.0f);
    set (processor, "step_0_0", 1.0f);
    harness.click (buttonCentre);

    ASSERT_EQ (log.drags.size(), 2u);
    EXPECT_EQ (button->getExportFile(), file) << "the same file again";

    // Built here rather than read from the button, so the file is checked against values the test
    // set.
    PatternMidiFile::Pattern expected;
    expected.pattern = 1;
    expected.sound = 3;
    expected.levels[0] = 3;
    EXPECT_EQ (contents (file), PatternMidiFile::createFile (expected));

    // The host moved the file away, folder and all: the next press writes a new one.
    file.getParentDirectory().deleteRecursively();
    harness.click (buttonCentre);
    ASSERT_EQ (log.drags.size(), 3u);
    EXPECT_TRUE (button->getExportFile().existsAsFile());
}

TEST_F (MIDIButtonTest, ADragTheSystemDidNotStartIsTriedAgainByTheMouse)
{
    struct Case { std::vector<bool> answers; size_t drags; };
    const Case cases[] = {
        { { true }, 1 },                 // started at the press
        { { false, true }, 2 },          // the first mouse drag starts it
        { { false, false, true }, 3 },   // each mouse drag tries until one starts
    };

    // Each case begins with a cleared log; its press tries once and each of the four mouse drags
    // tries again until one is answered true.
    for (const auto& c : cases)
    {
        log.drags.clear();
        log.answers = c.answers;
        harness.press (buttonCentre);

        for (int i = 1; i <= 4; ++i)
            harness.drag (buttonCentre + juce::Point<int> (i * 10, i * 5));

        harness.release (buttonCentre);
        EXPECT_EQ (log.drags.size(), c.drags) << c.answers.size() << " answers";
    }
}

TEST_F (MIDIButtonTest, EnabledOnlyWhileTheSequencerIsOn)
{
    EXPECT_TRUE (button->isEnabled()) << "the sequencer is on by default";

    set (processor, "auto_rhythm", 0.0f);
    // Set on the message thread, the switch disables the button before this line runs, with no
    // timer tick needed.
    EXPECT_FALSE (button->isEnabled()) << "an edit on the message thread applies at once";

    pressDragAndRelease (harness);
    EXPECT_TRUE (log.drags.empty());
    // An empty File: nothing was written for the disabled button, and no folder either.
    EXPECT_EQ (button->getExportFile(), juce::File()) << "nothing written";
    EXPECT_FALSE (runtimeDir.getChildFile ("Velmora").exists());

    set (processor, "auto_rhythm", 1.0f);
    EXPECT_TRUE (button->isEnabled());
    pressDragAndRelease (harness);
    EXPECT_EQ (log.drags.size(), 1u);
}

TEST_F (MIDIButtonTest, AFailedWriteStartsNoDrag)
{
    harness.click (buttonCentre);
    ASSERT_EQ (log.drags.size(), 1u);

    // Something in the file's way that cannot be written over.
    const auto file = button->getExportFile();
    ASSERT_TRUE (file.deleteFile());
    // A folder with the file's own name, so the next write cannot replace it.
    ASSERT_TRUE (file.createDirectory().wasOk());

    pressDragAndRelease (harness);
    EXPECT_EQ (log.drags.size(), 1u) << "no drag of a file that was not written";

    // No private folder to be had: a link where the user's folder should be.
    file.getParentDirectory().getParentDirectory().deleteRecursively();
    const auto elsewhere = runtimeDir.getChildFile ("elsewhere");
    elsewhere.createDirectory();
    chmod (elsewhere.getFullPathName().toRawUTF8(), 0700);
    // A link named Velmora pointing at a private folder elsewhere; the button writes nothing
    // through it and starts no drag.
    ASSERT_TRUE (elsewhere.createSymbolicLink (runtimeDir.getChildFile ("Velmora"), true));

    pressDragAndRelease (harness);
    EXPECT_EQ (log.drags.size(), 1u);
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "nothing written through the link";
}

TEST_F (MIDIButtonTest, ClosingOneEditorLeavesEveryExportedFile)
{
    KV4AudioProcessor otherProcessor;
    EditorHarness other { otherProcessor };
    other.open();
    // Moved apart so each window's buttonCentre hits its own button.
    other.getWindow().setTopLeftPosition (0, 700);   // side by side, as a host shows two windows
    pumpMessages (20);
    DragLog otherLog;
    auto& otherButton = buttonOf (other, otherLog);

    // The second instance gets a different step, so its file differs from this one's.
    set (otherProcessor, "step_0_0", 3.0f);
    harness.click (buttonCentre);
    other.click (buttonCentre);
    ASSERT_EQ (log.drags.size(), 1u);
    ASSERT_EQ (otherLog.drags.size(), 1u);

    const auto mine = button->getExportFile();
    const auto theirs = otherButton.getExportFile();
    EXPECT_NE (mine.getParentDirectory(), theirs.getParentDirectory()) << "each editor exports into a folder of its own";

    const auto before = contents (mine);

    // Closing one editor must neither delete its own exported file nor touch the first editor's.
    other.close();
    EXPECT_TRUE (theirs.existsAsFile()) << "left for the host, which may read it where it was dropped";

    EXPECT_EQ (contents (mine), before) << "the other editor's export and close left this one's file alone";
}

TEST_F (MIDIButtonTest, AnInstanceExportsIntoOneFolderWhicheverOfItsEditorsIsOpen)
{
    harness.click (buttonCentre);
    ASSERT_EQ (log.drags.size(), 1u);
    const auto file = button->getExportFile();

    // The host closes the plug-in's window and opens it again, twice.
    for (int reopened = 1; reopened <= 2; ++reopened)
    {
        harness.close();
        harness.open();
        DragLog again;
        // A reopened editor has a new button, so the pointer and the drag log are taken again.
        button = &buttonOf (harness, again);
        // A different level each round, so each rewrite shows in the file's contents.
        set (processor, "step_0_0", (float) reopened);
        harness.click (buttonCentre);
        ASSERT_EQ (again.drags.size(), 1u);

        EXPECT_EQ (button->getExportFile().getFullPathName(), file.getFullPathName()) << "the instance's own file, rewritten";
        EXPECT_EQ (contents (file), PatternMidiFile::createFile (button->readPattern()));
        // Still one folder under Velmora after every reopen: the folder belongs to the instance,
        // not to the editor.
        EXPECT_EQ (runtimeDir.getChildFile ("Velmora").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1)
            << "one folder, however often its window opened";
    }
}

TEST_F (MIDIButtonTest, AnInstanceThatGoesLeavesItsFileToTheHost)
{
    for (const bool hostMovedTheFile : { false, true })
    {
        auto instance = std::make_unique<KV4AudioProcessor>();
        juce::File file;

        {
            EditorHarness window { *instance };
            window.open();
            window.getWindow().setTopLeftPosition (0, 700);
            DragLog drags;
            auto& exporter = buttonOf (window, drags);
            window.click (buttonCentre);
            ASSERT_EQ (drags.drags.size(), 1u);
            file = exporter.getExportFile();
        }

        ASSERT_TRUE (file.existsAsFile()) << "left by the closed window";

        // Moved out of its folder, leaving that folder empty.
        if (hostMovedTheFile)
            file.moveFileTo (runtimeDir.getChildFile ("dropped.mid"));

        instance.reset();
        // The instance's end removes neither a file it left in place nor the folder holding it;
        // only when the host took the file does its emptied folder go.
        EXPECT_EQ (file.existsAsFile(), ! hostMovedTheFile) << "the host may read it where it was dropped";
        EXPECT_EQ (file.getParentDirectory().isDirectory(), ! hostMovedTheFile) << "only an emptied folder goes with its instance";
    }
}

TEST_F (MIDIButtonTest, HelpBubbleShowsToTheRightEnabledOrNot)
{
    for (const bool sequencerOn : { true, false })
    {
        set (processor, "auto_rhythm", sequencerOn ? 1.0f : 0.0f);
        hover (buttonCentre);
        ASSERT_TRUE (pumpUntil ([this] { return bubble() != nullptr; })) << "sequencer on: " << sequencerOn;

        auto* t = bubble();
        EXPECT_EQ (t, button->getPopup());
        EXPECT_EQ (t->getText(), "Drag MIDI file to host sequencer.");
        // The arrow tip lies at x 73, the button's right edge (32 + 41), and y 605, its centre
        // row.
        EXPECT_EQ (t->getPosition() + t->getArrowTip(), juce::Point<int> (73, 605)) << "pointing at the button's right edge";

        hover (awayFromButton);
        EXPECT_EQ (bubble(), nullptr) << "gone when the mouse leaves";
    }

    // A move over the shown bubble's button starts its 2000 ms hide timer.
    hover (buttonCentre);
    ASSERT_TRUE (pumpUntil ([this] { return bubble() != nullptr; }));
    // Checked at 1900 ms, just short of the 2000 ms hide timer the move below starts.
    CheckWhenTimerFires stillShown { 1900, [this] { return bubble() != nullptr; } };
    hover (buttonCentre + juce::Point<int> (3, 1));
    // bubbleGoneTicks is 120 ticks, 4 s at the editor's 30 Hz.
    EXPECT_TRUE (holdsWithinTicks (bubbleGoneTicks, [this] { return bubble() == nullptr; }));
    EXPECT_TRUE (stillShown.held()) << "shown for about 2 s after the move";
    pumpMessages (200);
    // The bubble does not return while the mouse rests over the button.
    EXPECT_EQ (bubble(), nullptr) << "stays away while the mouse rests";
    hover (buttonCentre);
    EXPECT_TRUE (pumpUntil ([this] { return bubble() != nullptr; })) << "back when the mouse moves";
    hover (awayFromButton);

    // An enabled press takes the bubble away.
    set (processor, "auto_rhythm", 1.0f);
    hover (buttonCentre);
    ASSERT_TRUE (pumpUntil ([this] { return bubble() != nullptr; }));
    harness.click (buttonCentre);
    EXPECT_EQ (bubble(), nullptr);

    // Tooltips off: no bubble at all.
    hover (awayFromButton);
    juce::SharedResourcePointer<Preferences>()->setShowTooltips (false);
    hover (buttonCentre);
    pumpMessages (100);
    EXPECT_EQ (bubble(), nullptr);
}

TEST_F (MIDIButtonTest, HostAutomationFromAnotherThreadReachesTheButtonWithinTwoTicks)
{
    auto& sequencerSwitch = parameter (processor, "auto_rhythm");

    // Counted in the editor's timer ticks: a loaded machine slows the message
    // loop, not the count of ticks the change may take.
    for (const bool on : { false, true, false, true })
    {
        // Joined at once, so the change is complete before the checks below.
        std::thread automation ([&] { sequencerSwitch.setValueNotifyingHost (on ? 1.0f : 0.0f); });
        automation.join();

        // The button is never changed on the automation's thread; it follows only on the editor's
        // timer.
        EXPECT_EQ (button->isEnabled(), ! on) << "never changed on the automation's thread";

        EXPECT_TRUE (holdsWithinTicks (2, [&] { return button->isEnabled() == on; })) << "not within two ticks";
        EXPECT_EQ (button->isEnabled(), on);
    }
}

/** The export under the locale a host may have set for its process. */
class MIDIButtonLocale : public MIDIButtonTest, public ::testing::WithParamInterface<HostLocale> {};

// One run of the suite for each host locale, named after it.
INSTANTIATE_TEST_SUITE_P (Locales, MIDIButtonLocale, allHostLocales, hostLocaleName);

TEST_P (MIDIButtonLocale, TheFileIsTheSameInEveryLocale)
{
    // A negative slide and set sound and step, so numbers a locale could format differently are
    // written.
    set (processor, "slide", -60.0f);
    set (processor, "sound", 2.0f);
    set (processor, "step_0_0", 3.0f);
    // Made before the locale is applied, so the file under each locale is held against the default
    // locale's output.
    const auto expected = PatternMidiFile::createFile (button->readPattern());

    APPLY_HOST_LOCALE (GetParam());
    harness.click (buttonCentre);
    ASSERT_EQ (log.drags.size(), 1u);
    EXPECT_EQ (contents (button->getExportFile()), expected);
}
