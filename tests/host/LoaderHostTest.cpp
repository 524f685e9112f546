#include "HostTestUtils.h"

#include <thread>

namespace
{
    double now() { return juce::Time::getMillisecondCounterHiRes(); }

    struct LoaderObservation
    {
        bool seen = false;
        double appearedAfterMs = -1.0;    // from the prepare call
        double endedAfterMs = -1.0;
        juce::int64 runtimeBy80Ms = -1;   // CPU time of the loader up to 80 ms after prepare
        juce::int64 lastRuntime = -1;     // last CPU time seen before it ended
    };

    /** Polls the process's threads for the loader from `start` until it has
        ended or `limitMs` have passed. */
    LoaderObservation watchLoader (double start, double limitMs)
    {
        LoaderObservation o;
        juce::String id;

        while (now() - start < limitMs)
        {
            const auto t = now() - start;

            if (id.isEmpty())
            {
                for (const auto& task : processTasks())
                    if (task.name == loaderTaskName)
                        id = task.id;

                if (id.isNotEmpty())
                {
                    o.seen = true;
                    o.appearedAfterMs = t;
                }
            }

            if (id.isNotEmpty())
            {
                const auto runtime = taskRuntimeNs (id);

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
}

TEST (LoaderHost, LibraryIsDecodedInTheBackgroundAfterTheFirstPrepare)
{
    auto host = loadTestPlugin();
    ASSERT_NE (host, nullptr);
    EXPECT_FALSE (hasTaskNamed (loaderTaskName)) << "construction starts no loader";

    const auto start = now();
    host->prepare (48000.0, 512);
    const auto prepared = now();

    // A clap before the library is decoded finds no recordings.
    host->addNote (60, 110, 0, 100);
    const auto early = host->render (2048);
    const bool renderedEarly = now() - start < 80.0;

    const auto o = watchLoader (start, 60000.0);

    ASSERT_TRUE (o.seen) << "no loader thread after prepare";
    EXPECT_LT (o.appearedAfterMs, (prepared - start) + 50.0) << "the loader starts with the preparation";
    EXPECT_GE (o.endedAfterMs, 100.0) << "it waits about 100 ms first";

    // Waiting costs no CPU; decoding the library does (hundreds of ms). The
    // thread's own start-up is allowed for: under a sanitizer on a busy
    // machine it has taken 9 ms.
    ASSERT_GE (o.runtimeBy80Ms, 0);
    EXPECT_LT (o.runtimeBy80Ms, 30'000'000) << "the loader works during its wait";
    EXPECT_GT (o.lastRuntime - o.runtimeBy80Ms, 2'000'000) << "the loader did no decoding";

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
    ASSERT_TRUE (o.seen);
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
    EXPECT_FALSE (again.seen) << "a second loader started";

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

    // The thread names itself as it starts.
    for (int i = 0; i < 40 && ! hasTaskNamed (loaderTaskName); ++i)
        juce::Thread::sleep (1);

    ASSERT_TRUE (hasTaskNamed (loaderTaskName));

    const auto start = now();
    host->unload();
    EXPECT_LT (now() - start, 30000.0);

    // run() has ended; the system thread may take a moment more to leave.
    for (int i = 0; i < 200 && hasTaskNamed (loaderTaskName); ++i)
        juce::Thread::sleep (5);

    EXPECT_FALSE (hasTaskNamed (loaderTaskName)) << "the loader outlived its processor";
}
