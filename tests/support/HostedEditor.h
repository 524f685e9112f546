#pragma once

// The editor as a VST3 host on Linux holds it, and what its drawing costs:
// a host window with the editor's own window made inside it, the default
// pattern played on an audio thread in real time, paints counted, and the
// threads' CPU time.

#include "KV4AudioProcessor.h"
#include "ProcessorScenario.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

/**
    The editor's window made inside a host's window, as JUCE's VST3 wrapper
    does it: hiding the host's window hides the editor's with it, and the
    editor is not told (to JUCE it still shows).
*/
class EmbeddingHostWindow
{
public:
    explicit EmbeddingHostWindow (juce::Component& editor)
    {
        host.setSize (editor.getWidth(), editor.getHeight());
        host.setTopLeftPosition (0, 0);
        host.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        host.setVisible (true);

        content.addAndMakeVisible (editor);
        content.setSize (editor.getWidth(), editor.getHeight());
        content.addToDesktop (0, host.getWindowHandle());
        content.setVisible (true);
    }

    ~EmbeddingHostWindow()
    {
        content.removeFromDesktop();
        content.removeAllChildren();
    }

    /** What a host does to a plug-in window it hides instead of closing. */
    void setHostWindowVisible (bool shouldBeVisible)   { host.setVisible (shouldBeVisible); }

private:
    juce::Component host, content;
};

/** Counts paints: a transparent layer over the whole panel is painted
    whenever any part of the panel is. */
struct PaintCounter : juce::Component
{
    PaintCounter() { setInterceptsMouseClicks (false, false); }

    void paint (juce::Graphics& g) override
    {
        ++paints;
        painted = painted.isEmpty() ? g.getClipBounds() : painted.getUnion (g.getClipBounds());
    }

    void reset()
    {
        paints = 0;
        painted = {};
    }

    std::atomic<int> paints { 0 };
    juce::Rectangle<int> painted;   // read on the message thread, written under its lock
};

/** The default pattern at 120 bpm, rendered on an audio thread in real time. */
class RealtimePlayback
{
public:
    explicit RealtimePlayback (KV4AudioProcessor& p) : processor (p)
    {
        transport.playing = true;
        processor.setPlayHead (&transport);
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);

        audio = std::thread ([this]
        {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            const auto start = std::chrono::steady_clock::now();
            int blocks = 0;

            while (! stop)
            {
                buffer.clear();
                processor.processBlock (buffer, midi);
                transport.samples += 512;
                ++blocks;
                std::this_thread::sleep_until (start + std::chrono::microseconds ((long long) (blocks * 512 * 1e6 / 48000.0)));
            }
        });
    }

    ~RealtimePlayback()
    {
        stop = true;
        audio.join();
        processor.setPlayHead (nullptr);
        processor.releaseResources();
    }

private:
    KV4AudioProcessor& processor;
    scenario::SteadyTransport transport;
    std::atomic<bool> stop { false };
    std::thread audio;
};

namespace thread_cpu
{
    inline std::string readFile (const std::string& path)
    {
        std::ifstream in (path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    /** The id of this process's thread with that name (as Linux shortens it), or "". */
    inline std::string findThread (const std::string& name)
    {
        for (const auto& dir : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            if (juce::String (readFile (dir.getChildFile ("comm").getFullPathName().toStdString())).trim() == juce::String (name))
                return dir.getFileName().toStdString();

        return {};
    }

    struct Usage
    {
        double seconds = 0.0;   // on a CPU
        long runs = 0;          // times it was scheduled
    };

    /** CPU time and scheduling count of a thread of this process (zero when there is none). */
    inline Usage ofThread (const std::string& id)
    {
        if (id.empty())
            return {};

        std::istringstream fields (readFile ("/proc/self/task/" + id + "/schedstat"));
        double ns = 0.0, waited = 0.0;
        long runs = 0;
        fields >> ns >> waited >> runs;
        return { ns * 1e-9, runs };
    }
}
