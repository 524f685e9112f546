#include "HostTestUtils.h"

#include <atomic>
#include <cstdlib>
#include <thread>

// The plug-in's editor as a VST3 host shows it: created through JUCE's VST3
// hosting, embedded in a host window on the (virtual) X display and drawn
// by the plug-in (through OpenGL where the display offers it). Screen grabs
// go to build/.../artifacts.
namespace
{
    void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    /** The largest difference of one colour channel between two pictures of
        one size, and how many pixels differ at all. */
    std::pair<int, int> compareImages (const juce::Image& a, const juce::Image& b)
    {
        int largest = 0, differing = 0;

        for (int y = 0; y < a.getHeight(); ++y)
        {
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                const int d = juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                          std::abs (p.getBlue() - q.getBlue()));
                largest = juce::jmax (largest, d);
                differing += d > 0 ? 1 : 0;
            }
        }

        return { largest, differing };
    }

    /** The screen areas of the mapped top-level windows other than the given one
        (pop-up menus are windows of their own). */
    std::vector<juce::Rectangle<int>> otherWindows (const juce::Component& window)
    {
        std::vector<juce::Rectangle<int>> found;
        const auto own = window.getScreenBounds();

        for (const auto& line : juce::StringArray::fromLines (runXTool ({ "xwininfo", "-root", "-children" })))
        {
            // "     0x2400007 (has no name): ()  135x84+765+20  +765+20"
            auto tokens = juce::StringArray::fromTokens (line, " ", "\"");
            tokens.removeEmptyStrings();

            if (tokens.size() < 4 || ! tokens[tokens.size() - 2].containsChar ('x'))
                continue;

            tokens.removeRange (0, tokens.size() - 2);
            const auto size = juce::StringArray::fromTokens (tokens[0].upToFirstOccurrenceOf ("+", false, false), "x", "");
            const auto where = juce::StringArray::fromTokens (tokens[1].substring (1), "+", "");
            const juce::Rectangle<int> area (where[0].getIntValue(), where[1].getIntValue(), size[0].getIntValue(), size[1].getIntValue());

            if (area != own && area.getWidth() > 20 && area.getWidth() < 600 && area.getHeight() > 20)
                found.push_back (area);
        }

        return found;
    }

    /** X has unmapped the component's window. */
    bool isUnmapped (const juce::Component& window)
    {
        const auto id = "0x" + juce::String::toHexString ((juce::pointer_sized_int) window.getWindowHandle());
        return runXTool ({ "xwininfo", "-id", id }).contains ("IsUnMapped");
    }

    /** The X display offers OpenGL (the GLX extension). */
    bool displayOffersOpenGL()
    {
        return runXTool ({ "xdpyinfo", "-queryExtensions" }).contains ("GLX");
    }

}

/** A host that has prepared the plug-in, its library loaded, as a user
    finds it: the display shows the clappers, not the loading screen. */
std::unique_ptr<PluginHost> loadPreparedPlugin()
{
    auto host = loadTestPlugin();

    if (host != nullptr)
    {
        host->prepare (48000.0, 512);
        waitForLibrary();

        // The block after the load tells the display to switch.
        juce::AudioBuffer<float> block (2, 512);
        host->renderBlock (block, 0, 512);
    }

    return host;
}

TEST (EditorHost, OpensAtEveryStoredScaleAndDraws)
{
    ScopedConfigHome config;
    auto host = loadTestPlugin();
    ASSERT_NE (host, nullptr);
    ASSERT_TRUE (host->getPlugin().hasEditor());

    // Before the host has prepared the plug-in: the library loads at the first prepare.
    const juce::Rectangle<int> display (262, 92, 276, 120);
    juce::Image loadingScreen;
    {
        HostWindow window (host->getPlugin().createEditorIfNeeded());
        loadingScreen = grabWhen (window, artifactsFolder().getChildFile ("editor-loading-screen-100.png"), showsPanel);
        ASSERT_TRUE (loadingScreen.isValid()) << "no screen grab (ImageMagick's import)";
        EXPECT_TRUE (showsPanel (loadingScreen)) << "the loading screen was never drawn";
    }

    host->prepare (48000.0, 512);
    waitForLibrary();
    juce::AudioBuffer<float> block (2, 512);
    host->renderBlock (block, 0, 512);

    struct Case { const char* scale; int width, height; const char* file; };
    const Case cases[] = {
        { "1",   800, 650,   "editor-100.png" },
        { "0.5", 400, 325,   "editor-50.png" },
        { "2",   1600, 1300, "editor-200.png" },
    };

    for (const auto& c : cases)
    {
        config.storeScale (c.scale);
        HostWindow window (host->getPlugin().createEditorIfNeeded());
        ASSERT_NE (window.editor, nullptr);

        EXPECT_EQ (window.editor->getWidth(), c.width) << c.scale;
        EXPECT_EQ (window.editor->getHeight(), c.height) << c.scale;

        // The plug-in's window embeds, scales and renders its first frames;
        // at 100 % the display has switched from the loading screen.
        const auto showsClappers = [&] (const juce::Image& g)
        {
            return c.width != 800
                || (g.getBounds() == loadingScreen.getBounds()
                    && compareImages (g.getClippedImage (display), loadingScreen.getClippedImage (display)).second > 1000);
        };

        const auto grab = grabWhen (window, artifactsFolder().getChildFile (c.file),
                                    [&] (const juce::Image& g) { return showsPanel (g) && showsClappers (g); });
        ASSERT_TRUE (grab.isValid()) << "no screen grab (ImageMagick's import)";

        // The screen is 1600 x 1200: the 200 % window reaches past its bottom.
        EXPECT_EQ (grab.getWidth(), juce::jmin (c.width, 1600)) << c.scale;
        EXPECT_TRUE (showsPanel (grab)) << "the panel was drawn, not a blank window: " << c.file;
        EXPECT_TRUE (showsClappers (grab)) << "the display shows the clappers, not the loading screen";
    }
}

// Run by ctest on a display of its own without GLX (tests/support/run-without-glx.sh).
TEST (EditorWithoutOpenGL, OpensDrawsResizesFromTheMenuAndCloses)
{
    if (std::getenv ("DISPLAY") == nullptr || displayOffersOpenGL())
        GTEST_SKIP() << "needs a display without GLX (ctest runs it on one)";

    const auto reference = juce::ImageFileFormat::loadFrom (artifactsFolder().getChildFile ("editor-opengl-off-100.png"));
    ASSERT_TRUE (reference.isValid()) << "the editor tests' picture of the panel drawn without OpenGL is missing";

    ScopedConfigHome config;
    auto host = loadPreparedPlugin();
    ASSERT_NE (host, nullptr);

    for (int round = 0; round < 2; ++round)
    {
        config.storeScale ("1");
        HostWindow window (host->getPlugin().createEditorIfNeeded());
        ASSERT_NE (window.editor, nullptr);
        ASSERT_EQ (window.editor->getWidth(), 800);

        // Drawn into the window's RGB image instead of a snapshot's ARGB one, a
        // few pixels under the display's translucent lines round differently.
        const auto likeReference = [&] (const juce::Image& g)
        {
            if (g.getBounds() != reference.getBounds())
                return false;

            const auto [largest, differing] = compareImages (g, reference);
            return largest <= 12 && differing < 800 * 650 / 500;
        };

        const auto grab = grabWhen (window, artifactsFolder().getChildFile ("editor-no-opengl-100.png"), likeReference);
        ASSERT_TRUE (grab.isValid()) << "no screen grab (ImageMagick's import)";
        ASSERT_EQ (grab.getBounds(), reference.getBounds());
        const auto [largest, differing] = compareImages (grab, reference);
        EXPECT_LE (largest, 12) << "the panel drawn without OpenGL";
        EXPECT_LT (differing, 800 * 650 / 500) << "pixels differ from the panel drawn without OpenGL";

        // Settings button, "Window Size", "50%": each click waits for the
        // window it opens.
        std::vector<juce::Rectangle<int>> menus;
        const auto menusOpen = [&] (size_t count)
        {
            return pumpUntil ([&] { menus = otherWindows (window); return menus.size() == count; });
        };

        ASSERT_TRUE (menusOpen (0)) << "a menu of the last round is still open";
        ASSERT_TRUE (xClick (window.editor->localPointToGlobal (juce::Point<int> (772, 12))));
        ASSERT_TRUE (menusOpen (1)) << "the settings menu: " << menus.size() << " windows";
        ASSERT_TRUE (xClick (menus[0].getPosition() + juce::Point<int> (menus[0].getWidth() / 2, 33)));
        ASSERT_TRUE (menusOpen (2)) << "the window-size menu: " << menus.size() << " windows";
        const auto sizes = menus[0].getX() > menus[1].getX() ? menus[0] : menus[1];
        ASSERT_TRUE (xClick (sizes.getPosition() + juce::Point<int> (sizes.getWidth() / 2, 12)));

        EXPECT_TRUE (pumpUntil ([&] { return window.editor->getWidth() == 400; })) << "the window never shrank";
        EXPECT_EQ (window.editor->getHeight(), 325);
        const auto small = grabWhen (window, artifactsFolder().getChildFile ("editor-no-opengl-50.png"),
                                     [] (const juce::Image& g) { return g.getWidth() == 400 && showsPanel (g); });
        EXPECT_EQ (small.getWidth(), 400);
        EXPECT_TRUE (showsPanel (small)) << "the panel drawn at 50 %";
        EXPECT_TRUE (menusOpen (0)) << "the menus stayed open";
    }

    // Still here: the host survived opening, drawing, resizing and closing.
    host.reset();
}

// A host that hides the plug-in's window instead of closing it: a knob the
// host turned meanwhile shows in its new place as soon as the window is back.
TEST (EditorHost, ShownAgainAfterTheHostHidItShowsWhatChangedMeanwhile)
{
    ScopedConfigHome config;
    auto host = loadPreparedPlugin();
    ASSERT_NE (host, nullptr);

    juce::AudioProcessorParameter* volume = nullptr;
    for (auto* p : host->getPlugin().getParameters())
        if (p->getName (100) == "Volume")
            volume = p;

    ASSERT_NE (volume, nullptr);
    volume->setValueNotifyingHost (0.2f);

    HostWindow window (host->getPlugin().createEditorIfNeeded());
    const auto before = grabWhen (window, artifactsFolder().getChildFile ("editor-before-hiding.png"), showsPanel);
    ASSERT_TRUE (showsPanel (before)) << "the panel never showed on the screen";

    // The knob turns once X has unmapped the window, and the plug-in has had
    // a moment to see that.
    window.setVisible (false);
    ASSERT_TRUE (pumpUntil ([&] { return isUnmapped (window); })) << "the host window never hid";
    pump (200);
    volume->setValueNotifyingHost (0.9f);
    pump (200);
    window.setVisible (true);

    // X drops what an unmapped window showed: the whole panel comes back,
    // the knob in its new place.
    const juce::Rectangle<int> knob (668, 225, 65, 60), pattern (160, 563, 480, 45);
    const auto differing = [&] (const juce::Image& g, juce::Rectangle<int> area)
    {
        return compareImages (g.getClippedImage (area), before.getClippedImage (area));
    };

    const auto after = grabWhen (window, artifactsFolder().getChildFile ("editor-shown-again.png"), [&] (const juce::Image& g)
    {
        return g.getBounds() == before.getBounds() && differing (g, knob).second > 100 && differing (g, pattern).first == 0;
    });

    ASSERT_EQ (after.getBounds(), before.getBounds());
    EXPECT_GT (differing (after, knob).second, 100) << "the volume knob turned while the window was hidden";
    EXPECT_EQ (differing (after, pattern).first, 0) << "the step keys, untouched, look as before";
}

TEST (EditorHost, BlocksNeverWaitWhileTheEditorIsOpenAndAutomationArrives)
{
    ScopedConfigHome config;
    auto host = loadTestPlugin();
    ASSERT_NE (host, nullptr);
    host->prepare (48000.0, 512);
    host->getPlayHead().transport.playing = true;

    HostWindow window (host->getPlugin().createEditorIfNeeded());
    pump (500);

    // The audio thread renders (each block checked for waits by the test
    // host's observer) while another thread automates every parameter and
    // the message thread runs the open editor.
    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 512);

        for (int i = 0; i < 400; ++i)
            host->renderBlock (block, 0, 512);

        done = true;
    });

    std::thread automation ([&]
    {
        juce::Random random (3);
        auto& params = host->getPlugin().getParameters();

        while (! done)
        {
            for (int i = 0; i < juce::jmin (60, params.size()); ++i)
                params[i]->setValueNotifyingHost (random.nextFloat());

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    while (! done)
        pump (10);

    audio.join();
    automation.join();
    pump (100);
}
