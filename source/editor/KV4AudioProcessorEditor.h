#pragma once

#include "GUIComponent.h"
#include "NativeDisplay.h"
#include "Preferences.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

class KV4AudioProcessor;

/**
    The plug-in's window: the 800 x 650 panel in a wrapper that carries the
    window scale from the preferences, rendered through OpenGL where the
    display offers it. While the host keeps the window hidden, nothing is
    drawn; what changed meanwhile is drawn the moment it shows again.
*/
class KV4AudioProcessorEditor : public juce::AudioProcessorEditor,
                                public Preferences::Listener,
                                private juce::Timer
{
public:
    KV4AudioProcessorEditor (KV4AudioProcessor& owner, juce::AudioProcessorValueTreeState& parameters);
    ~KV4AudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override {}
    void parentHierarchyChanged() override;

    void preferencesChanged (Preferences& preferences) override;

    GUIComponent& getMainPanel() noexcept         { return mainPanel; }
    juce::Component& getWrapper() noexcept        { return wrapper; }

    /** Off: editors made from now on render without OpenGL (tests read
        their pixels from component snapshots, which GL content is not in). */
    static void setOpenGLEnabled (bool enabled) noexcept;
    static bool isOpenGLEnabled() noexcept;

private:
    /** Paints the wrapper as it would paint itself, and holds back its
        repaints while closed, remembering the area they asked for. */
    class RepaintGate : public juce::CachedComponentImage
    {
    public:
        explicit RepaintGate (juce::Component& c) : component (c) {}

        void paint (juce::Graphics& g) override                      { component.paintEntireComponent (g, false); }
        bool invalidateAll() override                                { return pass (component.getLocalBounds()); }
        bool invalidate (const juce::Rectangle<int>& area) override  { return pass (area); }
        void releaseResources() override                             {}

        void setOpen (bool shouldBeOpen);

    private:
        bool pass (juce::Rectangle<int> area);

        juce::Component& component;
        juce::Rectangle<int> missed;
        bool open = true;
    };

    void updateSize();
    void timerCallback() override;
    void checkViewable();

    juce::SharedResourcePointer<Preferences> preferences;
    juce::Component wrapper;
    GUIComponent mainPanel;
    const bool useOpenGL;
    juce::OpenGLContext openGLContext;
    RepaintGate* gate = nullptr;   // owned by the wrapper
    NativeDisplay::ExposeWatcher exposeWatcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KV4AudioProcessorEditor)
};
