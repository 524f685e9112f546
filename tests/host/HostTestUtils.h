#pragma once

#include <gtest/gtest.h>

#include "PluginHost.h"
#include "ProcessTasks.h"
#include "RealtimeGuard.h"
#include "ScratchFolder.h"
#include "SettleDisplay.h"
#include "Waiting.h"

#include <memory>
#include <optional>
#include <set>
#include <stdlib.h>
#include <string>
#include <vector>

/** The bundle this build made, loaded through the test host. */
inline juce::File testBundle()
{
    return juce::File (VELMORA_TEST_BUNDLE);
}

/** Fails the running test when a rendered block waits on the audio thread
    (a lock found held by another thread, a condition wait, a yield, a sleep).
    Allocations and uncontended locks are not checked here: JUCE's VST3 hosting
    side grows its channel list on the first block and on a new block length,
    and takes its own locks per block and per MIDI event. The processor's own
    block loop is checked for all of them without that layer
    (ProcessorRealtime in the unit tests). */
struct RealtimeBlockCheck : PluginHost::BlockObserver
{
    void blockStarting() override { guard.emplace(); }

    void blockFinished (int numSamples) override
    {
        const long waits = guard->waits();
        guard.reset();

        EXPECT_EQ (waits, 0) << "waits in a block of " << numSamples;
    }

    std::optional<RealtimeGuard> guard;
};

inline RealtimeBlockCheck& realtimeBlockCheck()
{
    static RealtimeBlockCheck check;
    return check;
}

inline std::unique_ptr<PluginHost> loadTestPlugin()
{
    auto host = std::make_unique<PluginHost>();
    host->setBlockObserver (&realtimeBlockCheck());
    juce::String error;

    if (! host->load (testBundle(), error))
    {
        ADD_FAILURE() << "cannot load " << testBundle().getFullPathName() << ": " << error;
        return nullptr;
    }

    return host;
}

inline bool hasTaskNamed (const juce::String& name)
{
    for (const auto& t : processTasks())
        if (t.name == name)
            return true;

    return false;
}

/** Nanoseconds a thread of this process has run on a CPU, or -1 once it has ended. */
inline juce::int64 taskRuntimeNs (const juce::String& id)
{
    const auto text = readProcFile ("/proc/self/task/" + id + "/schedstat");
    return text.isEmpty() ? -1 : text.upToFirstOccurrenceOf (" ", false, false).getLargeIntValue();
}

/** Bytes this process has read through system calls so far. */
inline juce::int64 processReadBytes()
{
    const auto lines = juce::StringArray::fromLines (readProcFile ("/proc/self/io"));

    for (const auto& line : lines)
        if (line.startsWith ("rchar:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

    return -1;
}

inline juce::uint32 readBigEndian32 (const juce::MemoryBlock& block, size_t offset)
{
    return juce::ByteOrder::bigEndianInt (static_cast<const char*> (block.getData()) + offset);
}

inline juce::String readChars (const juce::MemoryBlock& block, size_t offset, size_t length)
{
    return juce::String (static_cast<const char*> (block.getData()) + offset, length);
}

/** The loader thread's name as Linux shows it. */
constexpr const char* loaderTaskName = "KV-4 Initializa";

/** Waits until the plug-in's loader thread, started by the first prepare in
    the process, has decoded the library (a process whose store has loaded
    starts none). */
inline void waitForLibrary()
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    bool seen = false;

    while (juce::Time::getMillisecondCounterHiRes() - start < 60000.0)
    {
        const bool running = hasTaskNamed (loaderTaskName);
        seen = seen || running;

        if (! running && (seen || juce::Time::getMillisecondCounterHiRes() - start > 500.0))
            return;

        juce::Thread::sleep (2);
    }

    ADD_FAILURE() << "the library did not load";
}

/** A preferences folder of the test's own while it lives (XDG_CONFIG_HOME),
    removed with what the plug-in wrote there; the variable is put back. */
struct ScopedConfigHome
{
    ScopedConfigHome()
    {
        if (auto* old = std::getenv ("XDG_CONFIG_HOME"))
            previous = old;

        setenv ("XDG_CONFIG_HOME", scratch.dir.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedConfigHome()
    {
        if (! previous.empty())
            setenv ("XDG_CONFIG_HOME", previous.c_str(), 1);
        else
            unsetenv ("XDG_CONFIG_HOME");
    }

    ScopedConfigHome (const ScopedConfigHome&) = delete;
    ScopedConfigHome& operator= (const ScopedConfigHome&) = delete;

    /** Stores a window scale the way the plug-in writes its preferences. */
    void storeScale (const juce::String& scale) const
    {
        auto file = folder.getChildFile ("Quillfen/Velmora/VLM.prefs");
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"scale\" val=\""
                              + scale + "\"/>\n</PROPERTIES>\n");
    }

    const ScratchFolder scratch { "velmora-host-config" };
    const juce::File folder { scratch.dir };
    std::string previous;
};

/** An X screen grab of a component's area (ImageMagick's import), which
    holds what OpenGL drew; also written to the file. Invalid on failure. */
inline juce::Image grabScreen (const juce::Component& c, const juce::File& file)
{
    const auto area = c.getScreenBounds();
    juce::ChildProcess grab;
    const juce::String crop = juce::String (area.getWidth()) + "x" + juce::String (area.getHeight())
                            + "+" + juce::String (area.getX()) + "+" + juce::String (area.getY());

    if (! grab.start (juce::StringArray { "import", "-window", "root", "-crop", crop, "+repage", file.getFullPathName() }))
        return {};

    grab.waitForProcessToFinish (20000);
    return juce::ImageFileFormat::loadFrom (file);
}

/** How many distinct colours an image shows, on a coarse grid. */
inline int distinctColours (const juce::Image& image)
{
    std::set<juce::uint32> colours;

    for (int y = 0; y < image.getHeight(); y += 7)
        for (int x = 0; x < image.getWidth(); x += 7)
            colours.insert (image.getPixelAt (x, y).getARGB());

    return (int) colours.size();
}

/** Grabs the component's area of the screen until the grab shows what the
    test expects, keeping the message loop turning: the plug-in draws through
    the host's run loop, which takes its time on a loaded machine. Returns the
    last grab, also written to the file, whether or not it shows it. */
template <typename Condition>
juce::Image grabWhen (const juce::Component& c, const juce::File& file, Condition&& shows, int timeoutMs = waitTimeoutMs)
{
    juce::Image grab;
    pumpUntil ([&] { grab = grabScreen (c, file); return grab.isValid() && shows (grab); }, timeoutMs);
    return grab;
}

/** The grab shows a drawn panel, not a blank window. */
inline bool showsPanel (const juce::Image& grab)
{
    return distinctColours (grab) > 20;
}

/** Runs until the plug-in has drawn its panel into the window on the screen,
    as a user waits to see it before clicking. False when it did not within
    the time. */
inline bool waitUntilDrawn (const juce::Component& window, int timeoutMs = waitTimeoutMs)
{
    const ScratchFolder scratch { "velmora-host-grab" };
    return showsPanel (grabWhen (window, scratch["window.png"], showsPanel, timeoutMs));
}

/** Runs a program of the X tools, keeping the message loop turning (the
    plug-in's window gets its X events through the host's run loop). */
inline juce::String runXTool (const juce::StringArray& command)
{
    juce::ChildProcess tool;

    if (! tool.start (command))
        return {};

    juce::String output;
    pumpUntil ([&] { output += tool.readAllProcessOutput(); return ! tool.isRunning(); }, 10000);
    return output + tool.readAllProcessOutput();
}

/** A real click of the X pointer at a screen point, after resting there a
    moment (a menu ignores clicks that come too soon after it opened). It
    only sends the click: the caller waits for what the click brings. False
    when xdotool failed. */
inline bool xClick (juce::Point<int> screen)
{
    const auto ran = [] (const juce::StringArray& command)
    {
        juce::ChildProcess tool;
        return tool.start (command) && pumpUntil ([&] { return ! tool.isRunning(); }, 10000) && tool.getExitCode() == 0;
    };

    if (! ran ({ "xdotool", "mousemove", "--sync", juce::String (screen.x), juce::String (screen.y) }))
        return false;

    juce::MessageManager::getInstance()->runDispatchLoopUntil (400);
    return ran ({ "xdotool", "click", "1" });
}

/** Where the host tests leave their screen grabs for a person to look at. */
inline juce::File artifactsFolder()
{
    auto dir = juce::File (VELMORA_TEST_ARTIFACTS);
    dir.createDirectory();
    return dir;
}

/** A host window holding the plug-in's editor, at the top left of the screen. */
struct HostWindow : juce::Component
{
    explicit HostWindow (juce::AudioProcessorEditor* e) : editor (e)
    {
        if (editor == nullptr)
            return;

        addAndMakeVisible (*editor);
        setSize (editor->getWidth(), editor->getHeight());
        setTopLeftPosition (0, 0);
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setVisible (true);
    }

    ~HostWindow() override
    {
        // JUCE's XEmbedComponent, which holds the plug-in's window, answers
        // that window's ConfigureNotify with an asynchronous call on itself:
        // deleted before the call runs, it would run on freed memory.
        settleDisplay();
        removeAllChildren();
        editor.reset();
    }

    void childBoundsChanged (juce::Component* child) override
    {
        if (child != nullptr)
            setSize (child->getWidth(), child->getHeight());
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
