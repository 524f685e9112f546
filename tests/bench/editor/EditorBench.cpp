// velmora_editor_bench: what the editor costs. Opening it (construction,
// image decoding, a full first paint) at 100 % and 200 %, cold and with the
// images cached; paints and message-thread CPU over 2 s, idle and while the
// default pattern plays; memory of the decoded images and of an extra editor;
// then the message thread's and the OpenGL thread's CPU while the pattern
// plays with the editor shown in a host's window, hidden by that host, and
// never opened, with and without OpenGL.
// Runs on a display (Xvfb in CI); the editor renders without OpenGL where
// its paints are counted.

#include "BinaryData.h"
#include "EditorHarness.h"
#include "HostedEditor.h"
#include "ProcessorScenario.h"
#include "ScratchFolder.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
    using Clock = std::chrono::steady_clock;

    double msSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    double threadCpuSeconds()
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6
             + (double) usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
    }

    long residentKb()
    {
        const auto status = juce::File ("/proc/self/status").loadFileAsString();

        for (auto& line : juce::StringArray::fromLines (status))
            if (line.startsWith ("VmRSS:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

        return -1;
    }

    struct Run
    {
        int paints;
        double paintedShare;   // of the panel's area
        double cpuShare;       // of one core, message thread
    };

    Run watch (EditorHarness& harness, PaintCounter& counter, double seconds)
    {
        pumpMessages (300);
        counter.reset();
        const double cpu0 = threadCpuSeconds();
        const auto start = Clock::now();
        pumpMessages ((int) (seconds * 1000));
        const double wall = msSince (start) / 1000.0;
        const double cpu = threadCpuSeconds() - cpu0;
        juce::ignoreUnused (harness);
        return { counter.paints.load(), counter.area / (800.0 * 650.0 * seconds * 30.0), cpu / wall };
    }

    double openOnce (KV4AudioProcessor& processor, float scale, bool clearCache)
    {
        {
            juce::SharedResourcePointer<Preferences> prefs;
            prefs->setScale (scale);
        }

        if (clearCache)
            juce::ImageCache::releaseUnusedImages();

        // What a host waits for: the editor built, then its first frame drawn.
        const auto start = Clock::now();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        const double built = msSince (start);
        editor->createComponentSnapshot (editor->getLocalBounds());
        const double ms = msSince (start);
        std::printf ("    (built %.1f ms, first paint %.1f ms)\n", built, ms - built);
        editor.reset();
        return ms;
    }
}

namespace
{
    enum class Shown { never, shown, hiddenByHost };

    /** The default pattern playing for a few seconds with the editor in a host's
        window (made inside it, as a VST3 host does): CPU of the message thread
        and of the OpenGL threads (JUCE's render thread and the driver's), as
        shares of one core. */
    void hostedPlayback (SampleManager& store)
    {
        constexpr double seconds = 4.0;
        const auto messageThread = std::to_string ((int) getpid());

        std::printf ("Default pattern playing, %.0f s each, editor in a host's window (CPU, %% of one core):\n", seconds);
        std::printf ("  %-8s %-20s %15s %14s %12s %8s\n", "OpenGL", "editor", "message thread", "OpenGL threads", "(runs/s)", "paints/s");

        for (const bool openGL : { false, true })
        {
            for (const auto shown : { Shown::never, Shown::shown, Shown::hiddenByHost })
            {
                KV4AudioProcessorEditor::setOpenGLEnabled (openGL);
                KV4AudioProcessor processor (store);
                RealtimePlayback playback (processor);
                std::unique_ptr<KV4AudioProcessorEditor> editor;
                std::unique_ptr<EmbeddingHostWindow> host;
                PaintCounter counter;

                if (shown != Shown::never)
                {
                    editor.reset (dynamic_cast<KV4AudioProcessorEditor*> (processor.createEditor()));
                    editor->getWrapper().addAndMakeVisible (counter);
                    counter.setBounds (0, 0, 800, 650);
                    host = std::make_unique<EmbeddingHostWindow> (*editor);
                }

                pumpMessages (1000);

                if (shown == Shown::hiddenByHost)
                {
                    host->setHostWindowVisible (false);
                    pumpMessages (500);
                }

                const auto gl0 = thread_cpu::openGLThreads();
                const auto message0 = thread_cpu::ofThread (messageThread);
                counter.reset();
                const auto start = Clock::now();
                pumpMessages ((int) (seconds * 1000));
                const double wall = msSince (start) / 1000.0;
                const auto message1 = thread_cpu::ofThread (messageThread);
                const auto gl = thread_cpu::openGLThreads().since (gl0);

                const char* names[] = { "never opened", "shown", "hidden by its host" };
                std::printf ("  %-8s %-20s %14.2f%% %13.2f%% %12.0f %8.1f\n", openGL ? "on" : "off", names[(int) shown],
                             (message1.seconds - message0.seconds) / wall * 100.0,
                             gl.seconds / wall * 100.0,
                             (double) gl.runs / wall,
                             counter.paints.load() / wall);

                host.reset();

                if (editor != nullptr)
                    editor->getWrapper().removeChildComponent (&counter);

                editor.reset();
                pumpMessages (100);
            }
        }

        KV4AudioProcessorEditor::setOpenGLEnabled (false);
    }
}

int main()
{
    const ScratchFolder config ("velmora-bench-config");
    setenv ("XDG_CONFIG_HOME", config.dir.getFullPathName().toRawUTF8(), 1);
    KV4AudioProcessorEditor::setOpenGLEnabled (false);

    {
        juce::ScopedJuceInitialiser_GUI juce;
        SampleManager store (juce::File (VELMORA_TEST_SYNTH_LIBRARY));
        store.load (0);
        KV4AudioProcessor processor (store);

        // The harness's own message loop polls; its cost is the baseline.
        const auto baseline = [] { const double c0 = threadCpuSeconds(); const auto t0 = Clock::now();
                                   pumpMessages (2000); return (threadCpuSeconds() - c0) / (msSince (t0) / 1000.0); }();
        std::printf ("Message loop alone (test harness polling): %.2f %% of a core\n", baseline * 100.0);

        {
            // JUCE's one-time font set-up, which the first editor of a process pays.
            const auto start = Clock::now();
            juce::Font (14.0f).getStringWidth ("LOADING...");
            std::printf ("First use of the default font: %.1f ms\n", msSince (start));
        }

        std::printf ("Editor open (construction, image decoding, first full paint), ms:\n");
        for (float scale : { 1.0f, 2.0f })
        {
            const double cold = openOnce (processor, scale, true);
            double warm = 1e9;
            for (int i = 0; i < 5; ++i)
                warm = juce::jmin (warm, openOnce (processor, scale, false));

            std::printf ("  %3d %%: first %.1f, images cached %.1f\n", (int) (scale * 100), cold, warm);
        }

        {
            juce::SharedResourcePointer<Preferences> prefs;
            prefs->setScale (1.0f);
        }

        juce::ImageCache::releaseUnusedImages();
        const long before = residentKb();
        EditorHarness first (processor);
        first.open();
        pumpMessages (200);
        const long withOne = residentKb();

        KV4AudioProcessor other (store);
        EditorHarness second (other);
        second.open();
        pumpMessages (200);
        const long withTwo = residentKb();
        second.close();

        long decodedBytes = 0;
        double decodeMs = 0.0;
        for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        {
            int size = 0;
            const auto* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
            const auto start = Clock::now();
            const auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
            const double ms = msSince (start);
            decodeMs += ms;
            decodedBytes += (long) image.getWidth() * image.getHeight() * 4;

            if (image.getWidth() * image.getHeight() > 1000000)
                std::printf ("  %s: %d x %d, %.1f ms\n", BinaryData::originalFilenames[i], image.getWidth(), image.getHeight(), ms);
        }
        std::printf ("Images: %d, decoded %.1f MB in %.1f ms (once per process while cached, shared by all editors)\n",
                     BinaryData::namedResourceListSize, decodedBytes / 1048576.0, decodeMs);

        std::printf ("Memory: first editor +%.1f MB resident (decoded images included), each further editor +%.1f MB\n",
                     (withOne - before) / 1024.0, (withTwo - withOne) / 1024.0);

        PaintCounter counter;
        first.getEditor().getWrapper().addAndMakeVisible (counter);
        counter.setBounds (0, 0, 800, 650);

        const auto idle = watch (first, counter, 2.0);
        std::printf ("Idle, 2 s: %d paints, message thread %.2f %% of a core\n", idle.paints, idle.cpuShare * 100.0);

        // The default pattern at 120 bpm, rendered in real time on an audio thread.
        const auto playing = [&]
        {
            const RealtimePlayback playback (processor);
            return watch (first, counter, 2.0);
        }();

        std::printf ("Default pattern playing, 2 s: %d paints covering %.2f %% of the panel per tick, message thread %.2f %% of a core\n",
                     playing.paints, playing.paintedShare * 100.0, playing.cpuShare * 100.0);

        first.getEditor().getWrapper().removeChildComponent (&counter);
        first.close();

        hostedPlayback (store);
    }

    return 0;
}
