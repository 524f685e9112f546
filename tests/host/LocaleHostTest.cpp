#include "HostLocale.h"
#include "HostTestUtils.h"

#include <cstdlib>
#include <unistd.h>

// The bundle's editor reads its stored window scale whatever locale the host
// set for its process before loading it. The editor is only created, not put
// on the screen, so this shares the display with nothing.

namespace
{
    class EditorScaleHostLocale : public ::testing::TestWithParam<HostLocale> {};
}

INSTANTIATE_TEST_SUITE_P (Locales, EditorScaleHostLocale, allHostLocales, hostLocaleName);

TEST_P (EditorScaleHostLocale, EditorOpensAtTheStoredScale)
{
    ScopedConfigHome preferences;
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
        pumpUntil ([&] { return editor->getWidth() == c.width && editor->getHeight() == c.height; });

        EXPECT_EQ (editor->getWidth(), c.width) << c.scale;
        EXPECT_EQ (editor->getHeight(), c.height) << c.scale;
    }
}
