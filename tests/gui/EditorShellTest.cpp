#include "GuiTestFixture.h"
#include "HostedEditor.h"
#include "VLMDisplay.h"

namespace
{
    struct SizeCase
    {
        float scale;
        int width, height;
    };

    // Every size the settings menu offers: the scaled panel rounded outwards.
    const SizeCase menuSizes[] = {
        { 0.5f,  400, 325 }, { 0.75f, 600, 488 },  { 1.0f, 800, 650 },  { 1.25f, 1000, 813 },
        { 1.5f, 1200, 975 }, { 1.75f, 1400, 1138 }, { 2.0f, 1600, 1300 },
    };

    struct StoredCase
    {
        const char* text;
        int width, height;
    };

    // What a damaged or hand-edited file opens at: within 50 % to 200 %, and
    // text that is no number at all as if nothing were stored.
    const StoredCase storedScales[] = {
        { "1.5",   1200, 975 },  { "0.75", 600, 488 },  { "abc", 800, 650 },   { "", 800, 650 },
        { "0",     400, 325 },   { "-1",   400, 325 },  { "0.1", 400, 325 },   { "3",  1600, 1300 },
        { "1e300", 1600, 1300 }, { "inf",  1600, 1300 }, { "-inf", 400, 325 }, { "nan", 800, 650 },
        { "1.5x",  800, 650 },
    };
}

TEST_F (GuiTest, OpensAt800x650WithoutStoredScaleAndWritesNothing)
{
    auto& editor = harness.open();

    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 800, 650));
    EXPECT_TRUE (editor.getWrapper().getTransform().isIdentity());
    EXPECT_EQ (harness.getWindow().getBounds().getWidth(), 800);
    EXPECT_FALSE (editor.isResizable());

    harness.close();
    pumpMessages (50);
    EXPECT_FALSE (prefsFile().exists());
}

TEST_F (GuiTest, EveryMenuScaleGivesItsWindowSize)
{
    auto& editor = harness.open();
    juce::SharedResourcePointer<Preferences> prefs;

    for (const auto& c : menuSizes)
    {
        prefs->setScale (c.scale);
        EXPECT_TRUE (pumpUntil ([&] { return editor.getWidth() == c.width; })) << c.scale;
        EXPECT_EQ (editor.getWidth(), c.width) << c.scale;
        EXPECT_EQ (editor.getHeight(), c.height) << c.scale;
        EXPECT_EQ (harness.getWindow().getHeight(), c.height) << "the host window follows, " << c.scale;

        // The panel itself never changes: the scale is the wrapper's transform.
        EXPECT_EQ (harness.getPanel().getBounds(), juce::Rectangle<int> (0, 0, 800, 650));
    }
}

TEST_F (GuiTest, StoredScaleAppliesAtOpenAndBrokenValuesAreClamped)
{
    for (const auto& c : storedScales)
    {
        writeStoredScale (c.text);
        auto& editor = harness.open();

        EXPECT_EQ (editor.getWidth(), c.width) << '"' << c.text << '"';
        EXPECT_EQ (editor.getHeight(), c.height) << '"' << c.text << '"';

        harness.close();
    }
}

TEST_F (GuiTest, SmallChangesAndTooltipChangesKeepTheSize)
{
    auto& editor = harness.open();
    juce::SharedResourcePointer<Preferences> prefs;

    prefs->setShowTooltips (false);
    pumpMessages (50);
    EXPECT_EQ (editor.getWidth(), 800);
    EXPECT_TRUE (editor.getWrapper().getTransform().isIdentity());

    prefs->setScale (1.005f);
    pumpMessages (50);
    EXPECT_EQ (editor.getWidth(), 800);
    EXPECT_TRUE (editor.getWrapper().getTransform().isIdentity());
}

TEST_F (GuiTest, TwoEditorsFollowOneChange)
{
    KV4AudioProcessor second;
    EditorHarness other (second);
    auto& a = harness.open();
    auto& b = other.open();

    juce::SharedResourcePointer<Preferences> prefs;
    prefs->setScale (1.5f);

    EXPECT_TRUE (pumpUntil ([&] { return a.getWidth() == 1200 && b.getWidth() == 1200; }));
    EXPECT_EQ (a.getHeight(), 975);
    EXPECT_EQ (b.getHeight(), 975);
}

TEST_F (GuiTest, ScaledWindowMapsClicksOntoThePanel)
{
    writeStoredScale ("0.75");
    auto& editor = harness.open();

    // (772, 12) on the panel is the settings button; at 75 % the window shows it at (579, 9).
    auto* hit = harness.getWindow().getComponentAt (juce::Point<int> (579, 9));
    EXPECT_EQ (hit, &editor.getMainPanel().getSettingsButton());
}

TEST_F (GuiTest, OpensAndClosesWithOpenGL)
{
    KV4AudioProcessorEditor::setOpenGLEnabled (true);

    for (int i = 0; i < 2; ++i)
    {
        auto& editor = harness.open();
        EXPECT_NE (juce::OpenGLContext::getContextAttachedTo (editor), nullptr);
        pumpMessages (200);
        harness.close();
    }

    KV4AudioProcessorEditor::setOpenGLEnabled (false);
}

TEST_F (GuiTest, PaintsTheBackgroundAndBlackBehindTheUncoveredRow)
{
    writeStoredScale ("0.75");
    harness.open();
    const auto image = harness.snapshot();

    // The background is opaque everywhere; the 487.5-pixel panel leaves the
    // last row of the 488-pixel window to the editor's black fill, blended.
    EXPECT_EQ (image.getPixelAt (300, 200).getAlpha(), 255);
    const auto lastRow = image.getPixelAt (300, 487);
    const auto aboveIt = image.getPixelAt (300, 486);
    EXPECT_LE (lastRow.getBrightness(), aboveIt.getBrightness() + 0.001f);
}

// The panel as a user sees it once the library has loaded, drawn without
// OpenGL: the picture the host-level tests hold the bundle's window against.
TEST_F (GuiTest, LoadedPanelDrawnWithoutOpenGL)
{
    SampleManager store (juce::File (VELMORA_TEST_SYNTH_LIBRARY));
    store.load (0);
    ASSERT_EQ (store.getState(), SampleManager::Loaded);

    KV4AudioProcessor loaded (store);
    loaded.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    loaded.processBlock (buffer, midi);   // the block that tells the display the library is in

    EditorHarness open (loaded);
    auto& editor = open.open();
    auto& display = editor.getMainPanel().getDisplay();
    ASSERT_TRUE (pumpUntil ([&] { return display.getCurrentMode() == Visualization && display.getNumChildComponents() == 2
                                         && display.getScreen (Visualization)->getAlpha() == 1.0f; }));
    pumpMessages (100);

    const auto image = open.snapshot();
    ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 800, 650));

    const auto file = juce::File (VELMORA_TEST_ARTIFACTS).getChildFile ("editor-opengl-off-100.png");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));

    open.close();
    loaded.releaseResources();
}

// A host that hides the plug-in's window instead of closing it (Ardour does)
// while the default pattern plays: nothing is drawn, with or without OpenGL,
// until the window shows again, and then what changed meanwhile at once.
TEST_F (GuiTest, DrawsNothingWhileTheHostHidesTheWindowAndCatchesUpWhenShown)
{
    SampleManager store (juce::File (VELMORA_TEST_SYNTH_LIBRARY));
    store.load (0);
    ASSERT_EQ (store.getState(), SampleManager::Loaded);

    for (const bool openGL : { false, true })
    {
        SCOPED_TRACE (openGL ? "OpenGL" : "no OpenGL");
        KV4AudioProcessorEditor::setOpenGLEnabled (openGL);

        KV4AudioProcessor playing (store);
        RealtimePlayback playback (playing);
        std::unique_ptr<KV4AudioProcessorEditor> editor (dynamic_cast<KV4AudioProcessorEditor*> (playing.createEditor()));
        PaintCounter counter;
        editor->getWrapper().addAndMakeVisible (counter);
        counter.setBounds (0, 0, 800, 650);

        {
            EmbeddingHostWindow host (*editor);
            EXPECT_EQ (juce::OpenGLContext::getContextAttachedTo (*editor) != nullptr, openGL);

            pumpMessages (800);
            counter.reset();
            pumpUntil ([&] { return counter.paints > 10; });
            EXPECT_GT (counter.paints, 10) << "claps, steps and the display are drawn while shown";

            // Unmapped by the display, the window is noticed at the editor's next 30 Hz check.
            host.setHostWindowVisible (false);
            ASSERT_TRUE (pumpUntil ([&] { return ! NativeDisplay::isViewable (*editor); }));
            const TickCounter ticks;
            pumpUntil ([&] { return ticks.ticks >= 2; });

            counter.reset();
            const auto before = thread_cpu::openGLThreads();
            pumpMessages (1500);
            EXPECT_EQ (counter.paints, 0) << "drawn while hidden";
            EXPECT_LE (thread_cpu::openGLThreads().since (before).runs, 2) << "OpenGL frames while hidden";

            // What changes while hidden is drawn the moment the window shows.
            scenario::setParameter (playing, "volume", 0.35f);
            pumpMessages (200);
            EXPECT_EQ (counter.paints, 0);

            host.setHostWindowVisible (true);
            EXPECT_TRUE (pumpUntil ([&] { return counter.painted.contains (juce::Rectangle<int> (668, 225, 65, 75)); }))
                << "the volume knob, turned while hidden, drawn when shown";
        }

        editor->getWrapper().removeChildComponent (&counter);
        editor.reset();
    }

    KV4AudioProcessorEditor::setOpenGLEnabled (false);
}
