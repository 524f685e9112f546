/*
 * Opens the plug-in's editor in a host window and drives it with real X pointer clicks through
 * xdotool. A listener plays the host and counts parameter edits and changes to non-parameter
 * state. The test skips without a display or xdotool. It looks up parameters by name, waits until
 * the panel is drawn, clicks, then pumps the message loop until the listener reports the edit. The
 * listener is removed before the host goes away.
 */
#include "HostTestUtils.h"

#include <atomic>
#include <cstdlib>

namespace
{
    /** What the host side hears from the plug-in: parameter edits and "project changed". */
    struct HostSide : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            lastIndex = index;
            lastValue = value;
            ++edits;
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            // Only changes to non-parameter state count; parameter-only notifications leave
            // projectChanged as it is.
            if (details.nonParameterStateChanged)
                ++projectChanged;
        }

        // Atomics, so the pumpUntil predicates can read these while the listener callbacks write
        // them.
        std::atomic<int> edits { 0 }, projectChanged { 0 }, lastIndex { -1 };
        std::atomic<float> lastValue { -1.0f };
    };

    // Compares the name cut to 100 characters and returns -1 when nothing matches, which the
    // ASSERT_GE checks below catch.
    int parameterIndex (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* p : plugin.getParameters())
            if (p->getName (100) == name)
                return p->getParameterIndex();

        return -1;
    }
}

TEST (EditorInHost, StepAndClapTypeClicksReachTheHostAndMarkTheProjectChanged)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (scripts/start-xvfb.sh)";

    if (! juce::File ("/usr/bin/xdotool").existsAsFile())
        GTEST_SKIP() << "needs xdotool (scripts/setup.sh)";

    // A preferences folder of its own, so the window opens at 100 %; the
    // variable goes back before the folder goes, whichever way the test ends.
    const ScopedConfigHome config;

    auto host = loadTestPlugin();
    ASSERT_NE (host, nullptr);
    auto& plugin = host->getPlugin();

    HostSide hostSide;
    plugin.addListener (&hostSide);

    const int step = parameterIndex (plugin, "step_0_3");
    const int sound = parameterIndex (plugin, "Clap Type");
    ASSERT_GE (step, 0);
    ASSERT_GE (sound, 0);
    ASSERT_EQ (plugin.getParameters()[step]->getValue(), 0.0f) << "step 3 of pattern A starts dark";

    {
        // The block scope closes the window and its editor before the listener is removed.
        HostWindow window (plugin.createEditorIfNeeded());
        ASSERT_NE (window.editor, nullptr);
        const auto& editor = window.editor;
        ASSERT_TRUE (waitUntilDrawn (window)) << "the panel never showed on the screen";
        ASSERT_EQ (editor->getWidth(), 800) << "the plug-in's view at 100 %";

        // Step 3's key: panel (265, 585). A plain click on a dark step sets it to accent + 1 = 2.
        ASSERT_TRUE (xClick (editor->localPointToGlobal (juce::Point<int> (265, 585))));
        // Both conditions must hold, so an earlier edit of another parameter cannot satisfy the
        // wait.
        EXPECT_TRUE (pumpUntil ([&] { return hostSide.projectChanged > 0 && hostSide.lastIndex == step; }))
            << "the click on the step key never reached the host";
        // A value of 2 on a range of 0..3 normalises to 2 / 3, about 0.6667.
        EXPECT_NEAR (plugin.getParameters()[step]->getValue(), 2.0f / 3.0f, 1.0e-4f);
        EXPECT_GE (hostSide.projectChanged, 1) << "the release marks the project changed";

        // SOFT: "sound" = 2 of 0..3.
        const int before = hostSide.projectChanged;
        ASSERT_TRUE (xClick (editor->localPointToGlobal (juce::Point<int> (255 + 179, 456))));
        EXPECT_TRUE (pumpUntil ([&] { return hostSide.projectChanged > before && hostSide.lastIndex == sound; }))
            << "the click on SOFT never reached the host";
        EXPECT_NEAR (plugin.getParameters()[sound]->getValue(), 2.0f / 3.0f, 1.0e-4f);
    }

    // The host is declared before hostSide, so hostSide is destroyed first; removing it here means
    // the plug-in never keeps a listener that no longer exists.
    plugin.removeListener (&hostSide);
    host.reset();
}
