#include "HostTestUtils.h"

#include <atomic>
#include <set>
#include <cstdlib>
#include <thread>

// The plug-in's editor as a VST3 host shows it: created through JUCE's VST3
// hosting, embedded in a host window on the (virtual) X display and drawn
// by the plug-in through OpenGL. Screen grabs go to build/.../artifacts.
namespace
{
    void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    juce::File artifactsFolder()
    {
        auto dir = juce::File (VELMORA_TEST_ARTIFACTS);
        dir.createDirectory();
        return dir;
    }

    /** The plug-in reads its preferences from here while this test runs. */
    struct ScopedConfigHome
    {
        ScopedConfigHome()
        {
            if (auto* old = std::getenv ("XDG_CONFIG_HOME"))
                previous = old;

            folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("velmora-host-config", "");
            folder.createDirectory();
            setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
        }

        ~ScopedConfigHome()
        {
            if (! previous.empty())
                setenv ("XDG_CONFIG_HOME", previous.c_str(), 1);
            else
                unsetenv ("XDG_CONFIG_HOME");

            folder.deleteRecursively();
        }

        void storeScale (const juce::String& scale) const
        {
            auto file = folder.getChildFile ("Quillfen/Velmora/VLM.prefs");
            file.getParentDirectory().createDirectory();
            file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"scale\" val=\""
                                  + scale + "\"/>\n</PROPERTIES>\n");
        }

        juce::File folder;
        std::string previous;
    };

    /** A host window holding the plug-in's editor, at the top left of the screen. */
    struct HostWindow : juce::Component
    {
        explicit HostWindow (juce::AudioProcessorEditor* e) : editor (e)
        {
            addAndMakeVisible (*editor);
            setSize (editor->getWidth(), editor->getHeight());
            setTopLeftPosition (0, 0);
            addToDesktop (juce::ComponentPeer::windowIsTemporary);
            setVisible (true);
        }

        ~HostWindow() override
        {
            removeAllChildren();
            editor.reset();
        }

        void childBoundsChanged (juce::Component* child) override
        {
            if (child != nullptr)
                setSize (child->getWidth(), child->getHeight());
        }

        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };

    /** An X screen grab of the window's area, which holds what OpenGL drew. */
    juce::Image grabScreen (const juce::Component& window, const juce::File& file)
    {
        const auto area = window.getScreenBounds();
        juce::ChildProcess grab;
        const juce::String crop = juce::String (area.getWidth()) + "x" + juce::String (area.getHeight())
                                + "+" + juce::String (area.getX()) + "+" + juce::String (area.getY());

        if (! grab.start (juce::StringArray { "import", "-window", "root", "-crop", crop, "+repage", file.getFullPathName() }))
            return {};

        grab.waitForProcessToFinish (20000);
        return juce::ImageFileFormat::loadFrom (file);
    }

    /** How many distinct colours an image shows, on a coarse grid. */
    int distinctColours (const juce::Image& image)
    {
        std::set<juce::uint32> colours;

        for (int y = 0; y < image.getHeight(); y += 7)
            for (int x = 0; x < image.getWidth(); x += 7)
                colours.insert (image.getPixelAt (x, y).getARGB());

        return (int) colours.size();
    }
}

TEST (EditorHost, OpensAtEveryStoredScaleAndDraws)
{
    ScopedConfigHome config;
    auto host = loadTestPlugin();
    ASSERT_NE (host, nullptr);
    ASSERT_TRUE (host->getPlugin().hasEditor());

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

        pump (1500);   // the plug-in's window embeds, scales and renders its first frames
        EXPECT_EQ (window.editor->getWidth(), c.width) << c.scale;
        EXPECT_EQ (window.editor->getHeight(), c.height) << c.scale;

        const auto grab = grabScreen (window, artifactsFolder().getChildFile (c.file));
        ASSERT_TRUE (grab.isValid()) << "no screen grab (ImageMagick's import)";

        // The screen is 1600 x 1200: the 200 % window reaches past its bottom.
        EXPECT_EQ (grab.getWidth(), juce::jmin (c.width, 1600)) << c.scale;
        EXPECT_GT (distinctColours (grab), 20) << "the panel was drawn, not a blank window: " << c.file;
    }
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
