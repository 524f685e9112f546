// The X11 declarations behind JUCE's window system, for this file only.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "NativeDisplay.h"

#if JUCE_LINUX || JUCE_BSD
#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace juce
{
    // JUCE's own hook for OpenGL contexts: called when the peer's window is exposed.
    void juce_LinuxAddRepaintListener (ComponentPeer*, Component*);
    void juce_LinuxRemoveRepaintListener (ComponentPeer*, Component*);
}

namespace
{
    ::Display* x11Display()
    {
        // Null when JUCE's X window system has no instance; every caller treats that as having no
        // display to ask.
        if (auto* windowSystem = juce::XWindowSystem::getInstance())
            return windowSystem->getDisplay();

        return nullptr;
    }
}

bool NativeDisplay::supportsOpenGL()
{
    auto* display = x11Display();

    if (display == nullptr)
        return false;

    // Without GLX, JUCE's context would configure a window it never made (id 0),
    // an X error that ends the host process.
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // Only the return value is used: nonzero when the server has GLX; the three outputs are
    // discarded.
    int opcode = 0, firstEvent = 0, firstError = 0;
    return juce::X11Symbols::getInstance()->xQueryExtension (display, "GLX", &opcode, &firstEvent, &firstError) != 0;
}

bool NativeDisplay::isViewable (const juce::Component& component)
{
    // Checked first, so a hidden component costs no round trip to the server.
    if (! component.isShowing())
        return false;

    auto* peer = component.getPeer();
    auto* display = x11Display();

    // With no native window or display there is nothing to ask, so drawing goes on.
    if (peer == nullptr || display == nullptr)
        return true;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes {};

    if (juce::X11Symbols::getInstance()->xGetWindowAttributes (display, (::Window) peer->getNativeHandle(), &attributes) == 0)
        return true;   // no answer: keep drawing, as before

    // Xlib reports IsViewable only when the window and all its ancestors are mapped; a hidden host
    // window gives IsUnviewable.
    return attributes.map_state == IsViewable;
}

void NativeDisplay::dispatchQueuedEvents()
{
    auto* display = x11Display();

    if (display == nullptr)
        return;

    int queued = 0, connection = -1;

    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        // QueuedAlready counts events already read into the queue without reading the socket, so
        // this call cannot pull in more.
        queued = juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
        connection = juce::X11Symbols::getInstance()->xConnectionNumber (display);
    }

    // The same call a host's run loop makes when the connection is readable.
    if (queued > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
}

NativeDisplay::ExposeWatcher::ExposeWatcher (std::function<void()> onExpose) : callback (std::move (onExpose)) {}
NativeDisplay::ExposeWatcher::~ExposeWatcher() { stop(); }

void NativeDisplay::ExposeWatcher::watch (juce::Component& component)
{
    auto* now = component.getPeer();

    // Still on the same live peer: nothing to do. The validity and ID checks catch a freed peer
    // whose address was reused by a new one.
    if (now == peer && juce::ComponentPeer::isValidPeer (peer) && peer->getUniqueID() == peerID)
        return;

    // The listener on the old peer is removed before switching, so at most one peer holds the
    // receiver.
    stop();
    peer = now;

    if (peer != nullptr)
    {
        peerID = peer->getUniqueID();
        juce::juce_LinuxAddRepaintListener (peer, &receiver);
    }
}

void NativeDisplay::ExposeWatcher::stop()
{
    // Removes only from a peer that still exists and is the one registered on; a destroyed peer is
    // never touched.
    if (peer != nullptr && juce::ComponentPeer::isValidPeer (peer) && peer->getUniqueID() == peerID)
        juce::juce_LinuxRemoveRepaintListener (peer, &receiver);

    peer = nullptr;
}

void NativeDisplay::ExposeWatcher::Receiver::handleCommandMessage (int commandId)
{
    // JUCE sends the registered component command 0 on an expose; an empty callback is skipped.
    if (commandId == 0 && owner.callback != nullptr)
        owner.callback();
}
#else
// Elsewhere OpenGL is assumed, viewability is just isShowing, no events are pumped, and the
// watcher never calls back.
bool NativeDisplay::supportsOpenGL()                               { return true; }
bool NativeDisplay::isViewable (const juce::Component& component) { return component.isShowing(); }
void NativeDisplay::dispatchQueuedEvents() {}

NativeDisplay::ExposeWatcher::ExposeWatcher (std::function<void()> onExpose) : callback (std::move (onExpose)) {}
NativeDisplay::ExposeWatcher::~ExposeWatcher() = default;
void NativeDisplay::ExposeWatcher::watch (juce::Component&) {}
void NativeDisplay::ExposeWatcher::stop() {}
void NativeDisplay::ExposeWatcher::Receiver::handleCommandMessage (int) {}
#endif
