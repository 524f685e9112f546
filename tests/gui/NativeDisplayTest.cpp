#include "EditorHarness.h"
#include "KV4Parameters.h"
#include "NativeDisplay.h"

// A real click through X into the editor's window, which a round trip on the
// editor's display connection read off the socket before JUCE's event handler
// ran (the editor's own window check does one 30 times a second, JUCE's
// pointer queries more): the click still reaches its control, with no later
// X event to wake the handler. The processor is made as a VST3 host's wrapper
// makes it.
TEST (NativeDisplayInHost, AClickReadByARoundTripStillReachesTheEditor)
{
    if (std::getenv ("DISPLAY") == nullptr || ! juce::File ("/usr/bin/xdotool").existsAsFile())
        GTEST_SKIP() << "needs a display and xdotool (scripts/setup.sh)";

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    KV4AudioProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (processor.wrapperType, juce::AudioProcessor::wrapperType_VST3);

    EditorHarness harness (processor);
    auto& editor = harness.open();
    ASSERT_TRUE (pumpUntil ([&] { return NativeDisplay::isViewable (editor); })) << "the window never mapped";

    auto* step = processor.getParameters()[0];

    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->paramID == KV4Parameters::stepParameterID (0, 3))
            step = p;

    ASSERT_EQ (step->getValue(), 0.0f) << "step 3 of pattern A starts dark";

    // xdotool runs to its end while the message loop stands still: the server
    // has then sent the click to the editor's connection, and the round trip
    // reads it into the connection's queue.
    const auto at = harness.getPanel().localPointToGlobal (juce::Point<int> (265, 585));
    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray { "xdotool", "mousemove", "--sync", juce::String (at.x), juce::String (at.y), "click", "1" }));
    ASSERT_TRUE (tool.waitForProcessToFinish (waitTimeoutMs));
    ASSERT_EQ (tool.getExitCode(), 0u);
    NativeDisplay::isViewable (editor);

    EXPECT_TRUE (pumpUntil ([&] { return step->getValue() > 0.0f; })) << "the click stayed in the connection's queue";
    EXPECT_NEAR (step->getValue(), 2.0f / 3.0f, 1.0e-4f) << "a plain click on a dark step sets accent + 1";
}
