#pragma once

#include "KV4AudioProcessor.h"
#include "KV4AudioProcessorEditor.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <memory>

/**
    The editor hosted as a VST3 host's window holds it: a plain window on the
    desktop (a virtual display in CI) with the editor as its first child,
    following the editor's size. Mouse events go in through the window's peer,
    so they pass hit testing and the scale transform as a user's would.
*/
class EditorHarness
{
public:
    explicit EditorHarness (KV4AudioProcessor& p) : processor (p) {}

    ~EditorHarness() { close(); }

    KV4AudioProcessorEditor& open()
    {
        editor.reset (dynamic_cast<KV4AudioProcessorEditor*> (processor.createEditor()));
        window = std::make_unique<Window>();
        window->addAndMakeVisible (*editor);
        window->setSize (editor->getWidth(), editor->getHeight());
        window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window->setVisible (true);

        // Mapped by the display: from then on its repaints reach the screen.
        pumpUntil ([this] { return NativeDisplay::isViewable (*window); });
        return *editor;
    }

    /** Gives the window the keyboard focus, as a user's click in a window
        manager would: JUCE's pop-up menus close at once in an application
        without a focused window. */
    void focus()
    {
        window->setWantsKeyboardFocus (true);
        window->grabKeyboardFocus();
        pumpUntil ([] { return juce::Process::isForegroundProcess(); });
    }

    void close()
    {
        if (window != nullptr)
            window->removeAllChildren();

        editor.reset();
        window.reset();
    }

    KV4AudioProcessorEditor& getEditor() const   { return *editor; }
    GUIComponent& getPanel() const               { return editor->getMainPanel(); }
    juce::Component& getWindow() const           { return *window; }

    /** A panel point in the window's (peer's) coordinates at the current scale. */
    juce::Point<float> toWindow (juce::Point<int> panelPoint) const
    {
        return window->getLocalPoint (&getPanel(), panelPoint.toFloat());
    }

    void mouseEvent (juce::Point<float> windowPoint, juce::ModifierKeys mods)
    {
        // The controls read the modifier keys JUCE last saw; a peer event alone does not set them.
        juce::ModifierKeys::currentModifiers = mods;
        window->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, windowPoint, mods,
                                             juce::MouseInputSource::defaultPressure,
                                             juce::MouseInputSource::defaultOrientation,
                                             (juce::int64) juce::Time::getMillisecondCounter() + (++eventTime));
    }

    void press (juce::Point<int> panelPoint, juce::ModifierKeys mods = {})
    {
        mouseEvent (toWindow (panelPoint), {});
        mouseEvent (toWindow (panelPoint), mods.withFlags (juce::ModifierKeys::leftButtonModifier));
    }

    void drag (juce::Point<int> panelPoint, juce::ModifierKeys mods = {})
    {
        mouseEvent (toWindow (panelPoint), mods.withFlags (juce::ModifierKeys::leftButtonModifier));
    }

    void release (juce::Point<int> panelPoint, juce::ModifierKeys mods = {})
    {
        mouseEvent (toWindow (panelPoint), mods.withoutMouseButtons());
        juce::ModifierKeys::currentModifiers = {};
    }

    void click (juce::Point<int> panelPoint, juce::ModifierKeys mods = {})
    {
        press (panelPoint, mods);
        release (panelPoint, mods);
    }

    /** The editor's pixels as drawn now (OpenGL off: GL content is not in snapshots). */
    juce::Image snapshot() const
    {
        return window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
    }

private:
    struct Window : juce::Component
    {
        void childBoundsChanged (juce::Component* child) override
        {
            if (child != nullptr)
                setSize (child->getWidth(), child->getHeight());
        }
    };

    KV4AudioProcessor& processor;
    std::unique_ptr<Window> window;
    std::unique_ptr<KV4AudioProcessorEditor> editor;
    int eventTime = 0;
};
