#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE's timers, callAsync and the parameter state need the message manager;
// the initialiser also keeps the leak detector quiet at exit.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
