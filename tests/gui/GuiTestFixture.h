#pragma once

#include "EditorHarness.h"
#include "Preferences.h"

/** A bubble's hide timer runs 2 s from the last move: gone within twice
    that, counted in the editor's ticks. */
constexpr int bubbleGoneTicks = 4 * 30;

/** Each test starts with no preferences file and one processor. */
class GuiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        prefsFile().deleteFile();
        prefsFile().getParentDirectory().deleteRecursively();
    }

    void TearDown() override
    {
        harness.close();
        pumpMessages (10);
    }

    static juce::File prefsFile()  { return Preferences::getPreferencesFile(); }

    /** A preferences file holding this text as its stored scale. */
    static void writeStoredScale (const juce::String& text)
    {
        prefsFile().getParentDirectory().createDirectory();
        prefsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"scale\" val=\""
                                     + text + "\"/>\n</PROPERTIES>\n");
    }

    KV4AudioProcessor processor;
    EditorHarness harness { processor };
};
