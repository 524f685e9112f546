#pragma once

// The editor as a VST3 host on Linux holds it, and what its drawing costs:
// a host window with the editor's own window made inside it, the default
// pattern played on an audio thread in real time, paints counted, and the
// threads' CPU time.

#include "KV4AudioProcessor.h"
#include "ProcessTasks.h"
#include "ProcessorScenario.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <map>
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
        const auto clip = g.getClipBounds();
        ++paints;
        area += (long) clip.getWidth() * clip.getHeight();
        painted = painted.isEmpty() ? clip : painted.getUnion (clip);
    }

    void reset()
    {
        paints = 0;
        area = 0;
        painted = {};
    }

    // Painted on the message thread, or on OpenGL's while it holds the message thread's lock.
    std::atomic<int> paints { 0 };
    long area = 0;
    juce::Rectangle<int> painted;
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
    struct Usage
    {
        double seconds = 0.0;   // on a CPU
        long runs = 0;          // times scheduled
    };

    inline Usage ofThread (const std::string& id)
    {
        std::istringstream fields (readProcFile ("/proc/self/task/" + juce::String (id) + "/schedstat").toStdString());
        double ns = 0.0, waited = 0.0;
        long runs = 0;
        fields >> ns >> waited >> runs;
        return { ns * 1e-9, runs };
    }

    /** Threads of this process, each with its CPU use so far. */
    struct Snapshot
    {
        std::map<std::string, Usage> threads;   // by id

        /** What the threads that lived through both snapshots used in between. */
        Usage since (const Snapshot& before) const
        {
            Usage total;

            for (const auto& [id, now] : threads)
            {
                const auto then = before.threads.find (id);

                if (then != before.threads.end())
                {
                    total.seconds += now.seconds - then->second.seconds;
                    total.runs += now.runs - then->second.runs;
                }
            }

            return total;
        }
    };

    /** The threads whose names (as Linux shortens them) pass the test. */
    template <typename NameTest>
    Snapshot take (NameTest&& nameTest)
    {
        Snapshot snapshot;

        for (const auto& task : processTasks())
            if (nameTest (task.name))
                snapshot.threads[task.id.toStdString()] = ofThread (task.id.toStdString());

        return snapshot;
    }

    /** JUCE's OpenGL render thread and the threads the GL driver starts from it
        (they take its name; Mesa's software rasteriser's are "llvmpipe-N"). */
    inline Snapshot openGLThreads()
    {
        return take ([] (const juce::String& name) { return name == "OpenGL Renderer" || name.startsWith ("llvmpipe"); });
    }
}
