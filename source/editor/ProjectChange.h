#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
    Tells the host that the plug-in's state changed outside a change gesture
    (step edits, click targets, the clap-type buttons), so that it marks the
    project as modified. JUCE's default change details tell a VST3 host
    nothing. Message thread.
*/
struct ProjectChange
{
    static void mark (juce::AudioProcessor& processor)
    {
        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    }

    /** The same, for a control that knows only its place in the editor. */
    static void markFrom (juce::Component& control)
    {
        if (auto* editor = control.findParentComponentOfClass<juce::AudioProcessorEditor>())
            mark (*editor->getAudioProcessor());
    }
};
