#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "KV4AudioProcessorEditor.h"

#include <cstdlib>

// The editor tests run on a (virtual) display. Their preferences live in a
// fresh folder of their own, and editors render without OpenGL unless a
// test asks for it, so that snapshots hold what was drawn.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    const auto config = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("velmora-gui-config", "");
    config.createDirectory();
    setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);

    KV4AudioProcessorEditor::setOpenGLEnabled (false);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }

    config.deleteRecursively();
    return result;
}
