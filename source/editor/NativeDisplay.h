#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    What the window system can tell the editor about its own window: whether
    OpenGL can be used on the editor's display, and whether the window can be
    seen at all (a plug-in's window sits inside the host's, which the host may
    hide without the plug-in being told).
*/
class NativeDisplay
{
public:
    /** True when the display offers OpenGL (on X11: the GLX extension). */
    static bool supportsOpenGL();

    /** True when the component is showing and its native window, with every
        window it sits in, is mapped on the screen. */
    static bool isViewable (const juce::Component& component);

    /** Hands JUCE's window system the events that the display connection
        has already read. A round trip to the X server (isViewable's, or
        JUCE's own pointer queries) reads whatever the server sent meanwhile
        into the connection's queue, and JUCE's event handler only runs when
        there is more to read: a click queued that way waits until the next
        X event, which may be the user's next mouse move. Message thread. */
    static void dispatchQueuedEvents();

    /** Calls back when the component's native window is exposed (shown again
        after it was hidden, or uncovered), on the message thread. */
    class ExposeWatcher
    {
    public:
        explicit ExposeWatcher (std::function<void()> onExpose);
        ~ExposeWatcher();

        /** Follows the peer the component is on now (call when it may have changed). */
        void watch (juce::Component& component);

    private:
        struct Receiver : juce::Component
        {
            explicit Receiver (ExposeWatcher& w) : owner (w) {}
            void handleCommandMessage (int commandId) override;
            ExposeWatcher& owner;
        };

        void stop();

        std::function<void()> callback;
        Receiver receiver { *this };
        juce::ComponentPeer* peer = nullptr;
        juce::uint32 peerID = 0;

        JUCE_DECLARE_NON_COPYABLE (ExposeWatcher)
    };

    NativeDisplay() = delete;
};
