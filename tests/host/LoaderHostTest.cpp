#include "HostTestUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <future>
#include <iostream>
#include <thread>

#include <unistd.h>

namespace
{
    double now() { return juce::Time::getMillisecondCounterHiRes(); }

    struct LoaderObservation
    {
        juce::String id;                  // the loader's thread, once seen
        double endedAfterMs = -1.0;
        juce::int64 runtimeBy80Ms = -1;   // CPU time of the loader up to 80 ms after prepare
        juce::int64 lastRuntime = -1;     // last CPU time seen before it ended
    };

    /** Polls the process's threads for the loader from `start` until it has
        ended or `limitMs` have passed. */
    LoaderObservation watchLoader (double start, double limitMs)
    {
        LoaderObservation o;

        while (now() - start < limitMs)
        {
            const auto t = now() - start;

            if (o.id.isEmpty())
                for (const auto& task : processTasks())
                    if (task.name == loaderTaskName)
                        o.id = task.id;

            if (o.id.isNotEmpty())
            {
                const auto runtime = taskRuntimeNs (o.id);

                if (runtime < 0)
                {
                    o.endedAfterMs = t;
                    break;
                }

                o.lastRuntime = runtime;

                if (t <= 80.0)
                    o.runtimeBy80Ms = runtime;
            }

            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }

        return o;
    }

    /** Waits for the loader's thread, which names itself as it starts; a
        loader that is done by then is not seen. */
    bool waitForLoaderThread()
    {
        return pumpUntil ([] { return hasTaskNamed (loaderTaskName); });
    }
}

TEST (LoaderHost, LibraryIsDecodedInTheBackgroundAfterTheFirstPrepare)
{
    auto host = loadTestPlugin();
    ASSERT_NE (host, nullptr);
    EXPECT_FALSE (hasTaskNamed (loaderTaskName)) << "construction starts no loader";

    // Watched from a thread of its own, so that the render below does not
    // hold up the watching.
    const auto tasksBefore = processTasks();
    const auto start = now();
    auto watching = std::async (std::launch::async, [start] { return watchLoader (start, 60000.0); });
    host->prepare (48000.0, 512);
    const auto tasksAtPrepare = processTasks();

    // A clap before the library is decoded finds no recordings.
    host->addNote (60, 110, 0, 100);
    const auto early = host->render (2048);
    const bool renderedEarly = now() - start < 80.0;

    const auto o = watching.get();
    ASSERT_TRUE (o.id.isNotEmpty()) << "no loader thread after prepare";

    // Its thread was made by the time prepare returned, not by a later block.
    const auto madeBy = [&] (const std::vector<TaskInfo>& tasks)
    {
        return std::any_of (tasks.begin(), tasks.end(), [&] (const TaskInfo& t) { return t.id == o.id; });
    };

    EXPECT_FALSE (madeBy (tasksBefore));
    EXPECT_TRUE (madeBy (tasksAtPrepare)) << "the loader starts with the preparation";
    EXPECT_GE (o.endedAfterMs, 100.0) << "it waits about 100 ms first";

    // Waiting costs no CPU; decoding the library does (hundreds of ms). The
    // thread's own start-up is allowed for: under a sanitizer on a busy
    // machine it has taken 9 ms. A machine too busy to let the watcher look
    // within the first 80 ms cannot show the wait.
    if (o.runtimeBy80Ms >= 0)
    {
        EXPECT_LT (o.runtimeBy80Ms, 30'000'000) << "the loader works during its wait";
    }

    EXPECT_GT (o.lastRuntime - juce::jmax ((juce::int64) 0, o.runtimeBy80Ms), 2'000'000) << "the loader did no decoding";

    if (renderedEarly)
    {
        EXPECT_EQ (early.getMagnitude (0, early.getNumSamples()), 0.0f) << "a clap sounded before decoding";
    }

    host->addNote (60, 110, host->getRenderPosition() + 10, 100);
    const auto later = host->render (9600);
    EXPECT_GT (later.getMagnitude (0, later.getNumSamples()), 0.0f) << "the decoded library does not play";
    host->release();
}

TEST (LoaderHost, ASecondInstanceSharesTheLoadedStore)
{
    auto first = loadTestPlugin();
    ASSERT_NE (first, nullptr);
    first->prepare (44100.0, 256);

    const auto o = watchLoader (now(), 60000.0);
    ASSERT_TRUE (o.id.isNotEmpty());
    ASSERT_GE (o.endedAfterMs, 0.0) << "the first load did not end";

    // A second store would read the whole data file again.
    const auto dataFileSize = juce::File (VELMORA_TEST_DATA_FILE).getSize();
    ASSERT_GT (dataFileSize, 0);
    const auto readBefore = processReadBytes();

    auto second = loadTestPlugin();
    ASSERT_NE (second, nullptr);

    const auto readAfter = processReadBytes();
    EXPECT_LT (readAfter - readBefore, dataFileSize / 2) << "the second instance read the data file again";

    const auto start = now();
    second->prepare (48000.0, 512);
    const auto again = watchLoader (start, 300.0);
    EXPECT_TRUE (again.id.isEmpty()) << "a second loader started";

    // It plays at once from the store the first instance loaded.
    second->addNote (62, 100, 10, 100);
    const auto out = second->render (9600);
    EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.0f);

    first->render (4096);
    second->release();
    first->release();
}

TEST (LoaderHost, UnloadingDuringTheWaitFinishesTheLoadFirst)
{
    auto host = loadTestPlugin();
    ASSERT_NE (host, nullptr);
    host->prepare (48000.0, 512);

    ASSERT_TRUE (waitForLoaderThread());

    const auto start = now();
    host->unload();
    EXPECT_LT (now() - start, 30000.0);

    // run() has ended; the system thread may take a moment more to leave.
    EXPECT_TRUE (pumpUntil ([] { return ! hasTaskNamed (loaderTaskName); })) << "the loader outlived its processor";
}

namespace
{
    /** Times each block and counts its waits; the first block's are kept apart. */
    struct BlockTimes : PluginHost::BlockObserver
    {
        void blockStarting() override
        {
            guard.emplace();
            startedAt = now();
        }

        void blockFinished (int) override
        {
            const auto ms = now() - startedAt;
            const auto w = guard->waits();
            guard.reset();

            if (blocks++ == 0)
            {
                firstBlockMs = ms;
                firstBlockWaits = w;
            }
            else
            {
                laterWaits += w;
            }
        }

        std::optional<RealtimeGuard> guard;
        double startedAt = 0.0, firstBlockMs = 0.0;
        long firstBlockWaits = 0, laterWaits = 0;
        int blocks = 0;
    };

    /** Claps of all four types, the first four in the first block. */
    void queueClaps (PluginHost& host)
    {
        const int notes[] = { 60, 62, 64, 65 };
        const juce::int64 at[] = { 0, 100, 230, 411, 6000, 13007, 21000, 30500 };

        for (int i = 0; i < 8; ++i)
            host.addNote (notes[i % 4], 70 + 7 * i, at[i], 200);
    }

    constexpr juce::int64 clapRenderLength = 48000;

    // The claps of the first block sound before this (the next note's position).
    constexpr int firstClapsEnd = 6000;

    /** The claps rendered by a fresh instance once the library has loaded
        (while another instance holds the store). */
    juce::AudioBuffer<float> referenceClaps()
    {
        waitForLibrary();
        auto host = loadTestPlugin();

        if (host == nullptr)
            return {};

        host->prepare (48000.0, 512);
        queueClaps (*host);
        auto out = host->render (clapRenderLength);
        host->release();
        return out;
    }

    struct EarlyRender
    {
        juce::AudioBuffer<float> out;
        bool loaderWasRunning = false;    // when the render began
        double endedAfterMs = 0.0;        // from the prepare call

        // Kept: the store lives only as long as an instance holds it.
        std::unique_ptr<PluginHost> host;
    };

    /** Renders the claps from the moment the bundle is prepared, in a process
        whose library has not loaded yet. */
    EarlyRender renderAtPrepare (bool offline, BlockTimes& times)
    {
        EarlyRender r;
        r.host = loadTestPlugin();
        auto& host = r.host;

        if (host == nullptr)
            return r;

        host->setBlockObserver (&times);
        host->setOffline (offline);
        const auto start = now();
        host->prepare (48000.0, 512);
        r.loaderWasRunning = waitForLoaderThread();

        queueClaps (*host);
        r.out = host->render (clapRenderLength);
        r.endedAfterMs = now() - start;
        host->release();
        return r;
    }

    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int start, int end)
    {
        float largest = 0.0f;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = start; i < end; ++i)
                largest = juce::jmax (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));

        return largest;
    }
}

// A host's export, or a render started the moment the plug-in is loaded, is
// offline: its first block waits for the library, so no clap is missing.
TEST (LoaderHost, AnOfflineRenderStartedAtPrepareHasEveryClap)
{
    BlockTimes times;
    const auto early = renderAtPrepare (true, times);
    ASSERT_EQ (early.out.getNumSamples(), (int) clapRenderLength);
    ASSERT_TRUE (early.loaderWasRunning) << "the library had loaded before the render began";

    const auto reference = referenceClaps();
    ASSERT_EQ (reference.getNumSamples(), (int) clapRenderLength);
    ASSERT_GT (reference.getMagnitude (0, firstClapsEnd), 0.0f) << "the claps of the first block are silent even when loaded";

    EXPECT_EQ (largestDifference (early.out, reference, 0, (int) clapRenderLength), 0.0f)
        << "the offline render differs from one made after the library had loaded";

    // Only the first block waits for the library; once it is there, none does.
    // (Sanitizer builds count no waits.)
    if (RealtimeGuard::countsLocks())
    {
        EXPECT_GT (times.firstBlockWaits, 0);
    }

    EXPECT_EQ (times.laterWaits, 0);

    std::cout << "offline render: the first block waited " << juce::String (times.firstBlockMs, 1)
              << " ms for the library" << std::endl;
    ::testing::Test::RecordProperty ("first_block_ms", juce::String (times.firstBlockMs, 1).toStdString());
}

// Playing live, a block never waits: claps before the library is decoded
// stay silent.
TEST (LoaderHost, ARealtimeRenderStartedAtPrepareNeverWaits)
{
    BlockTimes times;
    const auto early = renderAtPrepare (false, times);
    ASSERT_EQ (early.out.getNumSamples(), (int) clapRenderLength);
    ASSERT_TRUE (early.loaderWasRunning);

    EXPECT_EQ (times.firstBlockWaits, 0);
    EXPECT_EQ (times.laterWaits, 0);

    const auto reference = referenceClaps();
    ASSERT_EQ (reference.getNumSamples(), (int) clapRenderLength);

    // Within the loader's first 100 ms nothing is decoded.
    if (early.endedAfterMs < 80.0)
    {
        EXPECT_EQ (early.out.getMagnitude (0, (int) clapRenderLength), 0.0f) << "a clap sounded before decoding";
        EXPECT_GT (largestDifference (early.out, reference, 0, firstClapsEnd), 0.0f);
    }
}

namespace
{
    /** A copy of the bundle that reads its library from a copy of the data
        file, which the test may damage without touching the file that other
        tests read meanwhile. The data path is a constant in the module: the
        copy's names a file of the same length beside the shared one. */
    struct BundleWithOwnDataFile
    {
        BundleWithOwnDataFile()
        {
            const juce::File shared (VELMORA_TEST_DATA_FILE);
            const auto sharedName = shared.getFileName();
            auto name = "cut" + juce::String ((int) getpid());

            while (name.length() < sharedName.length())
                name << "_";

            if (name.length() != sharedName.length())
                return;

            dataFile = shared.getSiblingFile (name);
            bundle = folder[testBundle().getFileName()];

            if (! shared.copyFileTo (dataFile) || ! testBundle().copyDirectoryTo (bundle))
                return;

            const auto from = shared.getFullPathName(), to = dataFile.getFullPathName();

            for (const auto& module : bundle.getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, "*.so"))
            {
                juce::MemoryBlock code;

                if (! module.loadFileAsData (code))
                    return;

                const auto* begin = static_cast<const char*> (code.getData());
                const auto* end = begin + code.getSize();
                const auto* at = std::search (begin, end, from.toRawUTF8(), from.toRawUTF8() + from.getNumBytesAsUTF8() + 1);

                if (at == end || std::search (at + 1, end, from.toRawUTF8(), from.toRawUTF8() + from.getNumBytesAsUTF8() + 1) != end)
                    return;

                code.copyFrom (to.toRawUTF8(), (int) (at - begin), to.getNumBytesAsUTF8());

                if (! module.replaceWithData (code.getData(), code.getSize()))
                    return;

                ready = true;
            }
        }

        ~BundleWithOwnDataFile() { dataFile.deleteFile(); }

        const ScratchFolder folder { "velmora-bundle" };
        juce::File dataFile, bundle;
        bool ready = false;
    };

    /** Cuts a file to the given length in place, as a copy written over it begins. */
    bool cutInPlace (const juce::File& file, juce::int64 length)
    {
        juce::FileOutputStream out (file);
        return out.openedOk() && out.setPosition (length) && out.truncate().wasOk();
    }

    /** How wide the display's text is: the columns holding its orange, below
        the progress bar (the display lies at 262, 92 of the 800 x 650 panel). */
    int displayTextWidth (const juce::Image& panel)
    {
        int first = -1, last = -1;

        for (int x = 262; x < 538 && x < panel.getWidth(); ++x)
        {
            for (int y = 147; y < 212 && y < panel.getHeight(); ++y)
            {
                const auto c = panel.getPixelAt (x, y);

                if (c.getRed() > 150 && c.getRed() > c.getBlue() + 90 && c.getGreen() > 60)
                {
                    first = first < 0 ? x : first;
                    last = x;
                    break;
                }
            }
        }

        return first < 0 ? 0 : last - first + 1;
    }
}

// The data file is opened when the plug-in is made and read only once it is
// activated; a host may keep an instance unactivated (a disabled track) for a
// long time. A library copied over the file meanwhile begins by cutting it short.
TEST (EditorInHost, ADataFileCutShortBeforeActivationIsShownAsAFailure)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (scripts/start-xvfb.sh)";

    BundleWithOwnDataFile copy;
    ASSERT_TRUE (copy.ready) << "cannot make a copy of the bundle with its own data file";

    ScopedConfigHome config;   // the window opens at 100 %

    auto host = std::make_unique<PluginHost>();
    juce::String error;
    ASSERT_TRUE (host->load (copy.bundle, error)) << error;

    const auto artifacts = artifactsFolder();
    int loadingWidth = 0, failureWidth = 0;

    {
        HostWindow window (host->getPlugin().createEditorIfNeeded());
        ASSERT_NE (window.editor, nullptr);
        ASSERT_TRUE (waitUntilDrawn (window)) << "the panel never showed on the screen";
        ASSERT_EQ (window.editor->getWidth(), 800);

        loadingWidth = displayTextWidth (grabWhen (window, artifacts.getChildFile ("data-file-cut-before.png"),
                                                   [] (const juce::Image& g) { return displayTextWidth (g) > 20; }));

        ASSERT_TRUE (cutInPlace (copy.dataFile, 4096));

        // An export begun now: its first block waits for the load to end.
        host->setOffline (true);
        host->prepare (48000.0, 512);
        host->addNote (60, 110, 0, 100);
        host->addNote (62, 90, 7000, 100);

        const auto start = now();
        const auto out = host->render (24000);
        EXPECT_LT (now() - start, 10000.0) << "the render waited for a load that had failed";

        bool finite = true;

        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                finite = finite && std::isfinite (out.getSample (ch, i));

        EXPECT_TRUE (finite);
        EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f) << "claps from a library that did not load";

        failureWidth = displayTextWidth (grabWhen (window, artifacts.getChildFile ("data-file-cut-after.png"),
                                                   [&] (const juce::Image& g) { return displayTextWidth (g) > loadingWidth + 60; }));
    }

    // "LOADING..." gave way to the longer text that says the file is corrupt.
    EXPECT_GT (loadingWidth, 20) << "no text on the loading screen";
    EXPECT_GT (failureWidth, loadingWidth + 60) << "the display does not report the failure";

    host->release();
}
