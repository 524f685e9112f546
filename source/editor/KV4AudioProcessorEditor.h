#pragma once

#include "GUIComponent.h"
#include "Preferences.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

class KV4AudioProcessor;

/**
    The plug-in's window: the 800 x 650 panel in a wrapper that carries the
    window scale from the preferences, rendered through OpenGL.
*/
class KV4AudioProcessorEditor : public juce::AudioProcessorEditor,
                                public Preferences::Listener
{
public:
    KV4AudioProcessorEditor (KV4AudioProcessor& owner, juce::AudioProcessorValueTreeState& parameters);
    ~KV4AudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override {}

    void preferencesChanged (Preferences& preferences) override;

    GUIComponent& getMainPanel() noexcept         { return mainPanel; }
    juce::Component& getWrapper() noexcept        { return wrapper; }

    /** Off: editors made from now on render without OpenGL (tests read
        their pixels from component snapshots, which GL content is not in). */
    static void setOpenGLEnabled (bool enabled) noexcept;
    static bool isOpenGLEnabled() noexcept;

private:
    void updateSize();

    juce::SharedResourcePointer<Preferences> preferences;
    juce::Component wrapper;
    GUIComponent mainPanel;
    juce::OpenGLContext openGLContext;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KV4AudioProcessorEditor)
};
