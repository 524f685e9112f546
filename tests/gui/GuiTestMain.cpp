#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "KV4AudioProcessorEditor.h"
#include "ScratchFolder.h"

#include <cstdlib>

namespace
{
    // JUCE's assertions (a repaint off the message thread, an unbalanced
    // gesture...) fail the running test, from whichever thread they fire.
    struct AssertionsFailTests : juce::Logger
    {
        void logMessage (const juce::String& message) override
        {
            if (message.startsWith ("JUCE Assertion failure"))
                ADD_FAILURE() << message;
        }
    };
}

// The editor tests run on a (virtual) display. Their preferences live in a
// fresh folder of their own, and editors render without OpenGL unless a
// test asks for it, so that snapshots hold what was drawn.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    const ScratchFolder config ("velmora-gui-config");
    setenv ("XDG_CONFIG_HOME", config.dir.getFullPathName().toRawUTF8(), 1);

    KV4AudioProcessorEditor::setOpenGLEnabled (false);

    AssertionsFailTests logger;
    juce::Logger::setCurrentLogger (&logger);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;

        // The real pointer away in the screen's corner, where no 100 % window
        // reaches: a window that opens under it is hovered, and its knobs
        // show bubbles nobody asked for. (A knob's release puts the pointer
        // back where its drag began, so a test before may have left it there.)
        juce::Desktop::setMousePosition (juce::Desktop::getInstance().getDisplays().getTotalBounds (true).getBottomRight() - juce::Point<int> (1, 1));

        result = RUN_ALL_TESTS();
    }

    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
