// The X11 declarations behind JUCE's window system, for this file only.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "SettleDisplay.h"
#include "Waiting.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <atomic>
#include <memory>

void settleDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return;

    // Everything the server holds for this connection, read now; what XSync
    // reads wakes nobody, so it is handed to JUCE's handler here.
    int connection = -1;

    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xSync (display, False);
        connection = juce::X11Symbols::getInstance()->xConnectionNumber (display);
    }

    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);

    // Then every call those events posted: the queue runs in order, so they
    // have all run once this one has.
    auto done = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    pumpUntil ([&] { return done->load(); });
}
