#include "HostLocale.h"
#include "HostTestUtils.h"

#include <cstdlib>
#include <unistd.h>

// The bundle's editor reads its stored window scale whatever locale the host
// set for its process before loading it. The editor is only created, not put
// on the screen, so this shares the display with nothing.

namespace
{
    /** The plug-in reads its preferences from a folder of this test's own. */
    struct ScopedPreferencesFolder
    {
        ScopedPreferencesFolder()
        {
            if (auto* old = std::getenv ("XDG_CONFIG_HOME"))
                previous = old;

            folder.createDirectory();
            setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
        }

        ~ScopedPreferencesFolder()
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

        // One per process: ctest runs these side by side.
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("velmora-locale-config-" + juce::String ((int) getpid()), "");
        std::string previous;
    };

    class EditorScaleHostLocale : public ::testing::TestWithParam<HostLocale> {};
}

INSTANTIATE_TEST_SUITE_P (Locales, EditorScaleHostLocale, allHostLocales, hostLocaleName);

TEST_P (EditorScaleHostLocale, EditorOpensAtTheStoredScale)
{
    ScopedPreferencesFolder preferences;
    APPLY_HOST_LOCALE (GetParam());

    auto host = loadTestPlugin();
    ASSERT_NE (host, nullptr);

    // The text in the file (as the plug-in writes it), the editor's size.
    struct Case { const char* scale; int width, height; };
    const Case cases[] = { { "1.5", 1200, 975 }, { "0.75", 600, 488 }, { "1.25", 1000, 813 }, { "2.0", 1600, 1300 } };

    for (const auto& c : cases)
    {
        preferences.storeScale (c.scale);
        std::unique_ptr<juce::AudioProcessorEditor> editor (host->getPlugin().createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

        EXPECT_EQ (editor->getWidth(), c.width) << c.scale;
        EXPECT_EQ (editor->getHeight(), c.height) << c.scale;
    }
}
