/*
 * Tests the loader thread that decodes the sample store after a short wait, first on its own and
 * then as the audio processor starts it. Each test builds or shares a store and attaches a
 * StoreWatcher, which records on the loader thread when decoding begins and ends, how often it
 * began, and which clap type the first progress call found. The test then starts the loader and
 * waits for an end state before checking timing and state. Timing checks allow waitSlackMs of
 * early wake-up. Tests that a busy machine could upset retry up to ten rounds rather than fail on
 * a late scheduling.
 */
#include <gtest/gtest.h>

#include "InitThread.h"
#include "KV4AudioProcessor.h"
#include "KV4AudioProcessorProbe.h"
#include "SampleManager.h"
#include "Waiting.h"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

namespace
{
    // Millisecond clock with sub-millisecond resolution, used for every time stamp so that test
    // times and watcher times compare directly.
    double now() { return juce::Time::getMillisecondCounterHiRes(); }

    /** Watches a store from the loader thread: when decoding begins and ends,
        and which clap type the first stored recording belongs to. */
    struct StoreWatcher : SampleManager::Listener
    {
        // Registers in the constructor and unregisters in the destructor. Each test therefore
        // declares the watcher before the loader, so the loader is destroyed and its thread joined
        // before the listener is removed.
        explicit StoreWatcher (SampleManager& s) : store (s) { store.addListener (this); }
        ~StoreWatcher() override { store.removeListener (this); }

        // Called on the loader thread, which is why every field it writes is atomic. Decoding
        // stamps the start and counts how often it began; Loaded and Failed both count as the end.
        void loadingStateChanged (int state) override
        {
            if (state == SampleManager::Decoding)
            {
                decodingAt = now();
                ++decodingCount;
            }
            else if (state == SampleManager::Loaded || state == SampleManager::Failed)
            {
                endedAt = now();
            }
        }

        void loadingProgressChanged() override
        {
            // Only the first progress call inspects the store: with post-increment, the count
            // reads 0 exactly once.
            if (progressCount++ != 0)
                return;

            // The first recording of a type: layer 1 (Snap: 3), variation 1, ribbon.
            int found = -1, seen = 0;

            // Probes all four types. firstType becomes the single type found, or -2 when none or
            // several are stored, and stays -1 if progress is never reported.
            for (int type = 0; type < 4; ++type)
            {
                if (store.getSample (type, type == 3 ? 3 : 1, 0, 1) != nullptr)
                {
                    found = type;
                    ++seen;
                }
            }

            firstType = seen == 1 ? found : -2;
        }

        bool waitForEnd() const
        {
            // Reports whether an end state was stamped, polling through waitUntil with a limit of
            // 60000. endedAt stays 0.0 until loadingStateChanged sees Loaded or Failed.
            return waitUntil ([this] { return endedAt.load() != 0.0; }, 60000);
        }

        SampleManager& store;
        // 0.0 means decoding has not been seen to begin.
        std::atomic<double> decodingAt { 0.0 };
        std::atomic<double> endedAt { 0.0 };
        std::atomic<int> decodingCount { 0 };
        std::atomic<int> progressCount { 0 };
        // -1 until the first progress call, then a type from 0 to 3, or -2 when not exactly one
        // type was stored.
        std::atomic<int> firstType { -1 };
    };

    juce::StringArray threadNames()
    {
        juce::StringArray names;

        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            names.add (task.getChildFile ("comm").loadFileAsString().trim());

        return names;
    }

    std::unique_ptr<SampleManager> makeStore()
    {
        // Each store reads the test library named by the build macro and must start Idle. If it
        // does not, the store's error message explains why.
        auto store = std::make_unique<SampleManager> (juce::File (VELMORA_TEST_SYNTH_LIBRARY));
        EXPECT_EQ (store->getState(), SampleManager::Idle) << store->getErrorMessage();
        return store;
    }

    // Early-wake allowance in milliseconds: decoding may begin this much before
    // InitThread::waitMilliseconds and still pass.
    constexpr double waitSlackMs = 2.0;
}

//==============================================================================
TEST (InitThread, IsNamedAndVisibleToTheSystem)
{
    SampleManager store (juce::File (VELMORA_TEST_SYNTH_LIBRARY));
    InitThread loader (&store);
    EXPECT_EQ (loader.getThreadName(), "KV-4 Initialization Thread");
    // A fresh loader's first type is 0 until setFirstType changes it.
    EXPECT_EQ (loader.getFirstType(), 0);
    EXPECT_FALSE (loader.isThreadRunning()) << "constructing does not start it";

    loader.startThread();
    // The kernel may publish the name shortly after the thread starts, so the test polls first.
    // The failure message lists every thread name it saw.
    waitUntil ([] { return threadNames().contains ("KV-4 Initializa"); });
    EXPECT_TRUE (threadNames().contains ("KV-4 Initializa")) << threadNames().joinIntoString (", ");
}

TEST (InitThread, WaitsAboutOneHundredMillisecondsThenDecodesTypeZeroFirst)
{
    auto store = makeStore();
    StoreWatcher watcher (*store);
    InitThread loader (store.get());

    const auto start = now();
    loader.startThread();
    // 50 ms in, the wait of about 100 ms has not ended, so the store should still be Idle.
    juce::Thread::sleep (50);

    // Read before the clock: a loaded machine may stall this thread in between.
    const auto stateDuringTheWait = store->getState();

    // The Idle check runs only if this thread woke before 90 ms, keeping a margin below the wait.
    // A stalled test skips the check instead of failing it.
    if (now() - start < 90.0)
    {
        EXPECT_EQ (stateDuringTheWait, SampleManager::Idle);
    }

    ASSERT_TRUE (watcher.waitForEnd());
    // With a 100 ms wait, decoding must begin no earlier than 100 − 2 = 98 ms after the start, and
    // within 2 s.
    EXPECT_GE (watcher.decodingAt - start, InitThread::waitMilliseconds - waitSlackMs);
    EXPECT_LT (watcher.decodingAt - start, 2000.0);
    // Exactly one decoding pass, beginning with type 0, the loader's default.
    EXPECT_EQ (watcher.decodingCount.load(), 1);
    EXPECT_EQ (watcher.firstType.load(), 0);
    EXPECT_EQ (store->getState(), SampleManager::Loaded) << store->getErrorMessage();
}

TEST (InitThread, TakesTheFirstTypeCurrentWhenTheWaitEnds)
{
    // Only types 1 to 3 are tried: type 0 is the default and would pass even if setFirstType had
    // no effect.
    for (int type = 1; type < 4; ++type)
    {
        // A loaded machine may set the type only after the wait has ended: such
        // a round shows nothing, and runs again.
        for (int round = 0;; ++round)
        {
            auto store = makeStore();
            StoreWatcher watcher (*store);
            InitThread loader (store.get());

            loader.startThread();
            // 20 ms in, well inside the wait, the type changes. The loader must read it when the
            // wait ends, not when the thread starts.
            juce::Thread::sleep (20);
            loader.setFirstType (type);
            const auto setAt = now();

            ASSERT_TRUE (watcher.waitForEnd());

            // If decoding began before setAt, the loader read the type before it changed, so the
            // round retries. After ten rounds the type is checked regardless.
            if (watcher.decodingAt.load() < setAt && round < 10)
                continue;

            EXPECT_EQ (watcher.firstType.load(), type);
            break;
        }
    }
}

TEST (InitThread, AnExitRequestDoesNotPreventTheLoad)
{
    auto store = makeStore();
    StoreWatcher watcher (*store);
    InitThread loader (store.get());

    const auto start = now();
    loader.startThread();
    // Asks the thread to stop right after it starts. The request must shorten neither the wait nor
    // the load.
    loader.signalThreadShouldExit();

    ASSERT_TRUE (watcher.waitForEnd());
    EXPECT_GE (watcher.decodingAt - start, InitThread::waitMilliseconds - waitSlackMs) << "the request does not cut the wait";
    EXPECT_EQ (store->getState(), SampleManager::Loaded);
}

TEST (InitThread, DestructionDuringTheWaitLoadsAtOnceAndWaitsForTheEnd)
{
    // Cut short, decoding begins before the wait would have ended. A loaded
    // machine may reach the destructor, or wake the loader, only after that:
    // such a round shows nothing, and runs again.
    for (int round = 0;; ++round)
    {
        auto store = makeStore();
        StoreWatcher watcher (*store);
        // Held in a unique_ptr so it can be destroyed at a chosen moment during the wait.
        auto loader = std::make_unique<InitThread> (store.get());

        const auto start = now();
        loader->startThread();
        juce::Thread::sleep (10);

        // Destroying the loader about 10 ms in must wake it, run the whole load and join before
        // returning. The checks that follow therefore expect Loaded and an end time no later than
        // destroyedAt.
        loader.reset();
        const auto destroyedAt = now();

        EXPECT_EQ (store->getState(), SampleManager::Loaded) << "the whole load ran before the destructor returned";
        EXPECT_GT (watcher.endedAt.load(), 0.0);
        EXPECT_LE (watcher.endedAt.load(), destroyedAt);

        // With a 100 ms wait, cutShort holds when decoding began before 98 ms. After ten rounds
        // without it, the failure is reported.
        const bool cutShort = watcher.decodingAt - start < InitThread::waitMilliseconds - waitSlackMs;

        if (cutShort || round == 10)
        {
            EXPECT_TRUE (cutShort) << "the wait was never cut short";
            break;
        }
    }
}

TEST (InitThread, AThreadStartedImmediatelyBeforeDestructionStillLoads)
{
    auto store = makeStore();
    StoreWatcher watcher (*store);

    {
        // Destroyed immediately after startThread, so destruction can race the thread's start. The
        // load must still happen exactly once.
        InitThread loader (store.get());
        loader.startThread();
    }

    EXPECT_EQ (store->getState(), SampleManager::Loaded);
    EXPECT_EQ (watcher.decodingCount.load(), 1);
}

//==============================================================================
// The processor drives the loader with the process-wide store, which reads
// the test build's data file.

TEST (ProcessorLoader, FirstPrepareStartsOneLoadAfterTheWait)
{
    // SharedResourcePointer hands out the same object the processor uses. Asserting Idle ensures
    // no earlier load is counted in this test.
    juce::SharedResourcePointer<SampleManager> store;
    ASSERT_EQ (store->getState(), SampleManager::Idle) << store->getErrorMessage();
    StoreWatcher watcher (*store);

    KV4AudioProcessor p;
    KV4AudioProcessorProbe probe (p);
    EXPECT_EQ (probe.getInitThread(), nullptr) << "nothing starts before preparation";
    EXPECT_EQ (&probe.getStore(), &store.getObject()) << "one store per process";

    const auto start = now();
    // The first prepare creates and starts the loader, which the probe then exposes.
    p.prepareToPlay (44100.0, 512);
    auto* loader = probe.getInitThread();
    ASSERT_NE (loader, nullptr);
    EXPECT_TRUE (loader->isThreadRunning());

    // A second preparation within the wait starts nothing new.
    p.prepareToPlay (48000.0, 256);
    EXPECT_EQ (probe.getInitThread(), loader);

    // 40 ms after the start, still inside the wait.
    juce::Thread::sleep (40);

    // Read before the clock: a loaded machine may stall this thread in between.
    const auto stateDuringTheWait = store->getState();

    if (now() - start < 90.0)
    {
        EXPECT_EQ (stateDuringTheWait, SampleManager::Idle);
    }

    ASSERT_TRUE (watcher.waitForEnd());
    EXPECT_GE (watcher.decodingAt - start, InitThread::waitMilliseconds - waitSlackMs);
    EXPECT_EQ (watcher.decodingCount.load(), 1);
    EXPECT_EQ (watcher.firstType.load(), 0);
    EXPECT_EQ (store->getState(), SampleManager::Loaded) << store->getErrorMessage();

    // The display leaves the loading screen in the next block.
    EXPECT_EQ (p.getSettings().getDisplayMode(), Loading);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.getSettings().getDisplayMode(), Visualization);

    p.releaseResources();
}

TEST (ProcessorLoader, SoundChosenDuringTheWaitIsDecodedFirst)
{
    juce::SharedResourcePointer<SampleManager> store;
    StoreWatcher watcher (*store);

    KV4AudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    // A sound chosen during the wait goes into the settings and also to the running loader as its
    // first type, so decoding starts with type 3.
    p.parameterChanged ("sound", 3.0f);
    EXPECT_EQ (p.getSettings().soundType.get(), 3);

    ASSERT_TRUE (watcher.waitForEnd());
    EXPECT_EQ (watcher.firstType.load(), 3);
    p.releaseResources();
}

TEST (ProcessorLoader, SoundChosenBeforeTheFirstPrepareDoesNotReachTheLoader)
{
    juce::SharedResourcePointer<SampleManager> store;
    StoreWatcher watcher (*store);

    KV4AudioProcessor p;
    // No loader exists before the first prepare to receive this choice. The load starts from type
    // 0 even though the settings hold 3.
    p.parameterChanged ("sound", 3.0f);
    EXPECT_EQ (p.getSettings().soundType.get(), 3);

    p.prepareToPlay (44100.0, 512);
    ASSERT_TRUE (watcher.waitForEnd());
    EXPECT_EQ (watcher.firstType.load(), 0);
    p.releaseResources();
}

TEST (ProcessorLoader, ReleaseDuringTheWaitDoesNotPreventTheLoad)
{
    juce::SharedResourcePointer<SampleManager> store;
    StoreWatcher watcher (*store);

    KV4AudioProcessor p;
    p.prepareToPlay (44100.0, 512);
    // Releasing right after preparing falls inside the wait; the load must finish anyway.
    p.releaseResources();

    ASSERT_TRUE (watcher.waitForEnd());
    EXPECT_EQ (store->getState(), SampleManager::Loaded);
}

TEST (ProcessorLoader, DestroyingTheProcessorDuringTheWaitReturnsAfterTheLoad)
{
    juce::SharedResourcePointer<SampleManager> store;
    StoreWatcher watcher (*store);

    auto p = std::make_unique<KV4AudioProcessor>();
    p->prepareToPlay (44100.0, 512);
    p->releaseResources();
    // reset must block until the loader's run ends, so the store is already Loaded when it
    // returns.
    p.reset();

    EXPECT_EQ (store->getState(), SampleManager::Loaded);
    EXPECT_EQ (watcher.decodingCount.load(), 1);

    // run() has ended; the system thread may take a moment more to leave.
    waitUntil ([] { return ! threadNames().contains ("KV-4 Initializa"); });
    EXPECT_FALSE (threadNames().contains ("KV-4 Initializa"));
}

TEST (ProcessorLoader, TwoProcessorsPreparedTogetherLoadOnce)
{
    juce::SharedResourcePointer<SampleManager> store;
    StoreWatcher watcher (*store);

    KV4AudioProcessor a, b;
    a.prepareToPlay (44100.0, 512);
    b.prepareToPlay (48000.0, 512);
    // Both processors hold a loader, yet the shared store's decodingCount must stay 1.
    EXPECT_NE (KV4AudioProcessorProbe (a).getInitThread(), nullptr);
    EXPECT_NE (KV4AudioProcessorProbe (b).getInitThread(), nullptr);

    ASSERT_TRUE (watcher.waitForEnd());
    EXPECT_EQ (watcher.decodingCount.load(), 1);

    a.releaseResources();
    b.releaseResources();
}

TEST (ProcessorLoader, AnInstanceMadeAfterLoadingStartsNoLoader)
{
    juce::SharedResourcePointer<SampleManager> store;
    StoreWatcher watcher (*store);

    KV4AudioProcessor first;
    first.prepareToPlay (44100.0, 512);
    ASSERT_TRUE (watcher.waitForEnd());
    ASSERT_EQ (store->getState(), SampleManager::Loaded);

    // Let the first loader's thread end.
    EXPECT_TRUE (waitUntil ([&] { return ! KV4AudioProcessorProbe (first).getInitThread()->isThreadRunning(); }));

    KV4AudioProcessor second;
    KV4AudioProcessorProbe probe (second);
    // A store already Loaded when the instance is built puts it straight into Visualization, and
    // its prepare starts no loader.
    EXPECT_EQ (second.getSettings().getDisplayMode(), Visualization);

    second.prepareToPlay (48000.0, 256);
    EXPECT_EQ (probe.getInitThread(), nullptr);

    // The first loader's system thread may take a moment to leave after run().
    waitUntil ([] { return ! threadNames().contains ("KV-4 Initializa"); });

    EXPECT_FALSE (threadNames().contains ("KV-4 Initializa"));

    // Nor does the first instance start its thread again.
    first.releaseResources();
    // Re-preparing must not restart the first instance's finished thread.
    first.prepareToPlay (96000.0, 64);
    EXPECT_FALSE (KV4AudioProcessorProbe (first).getInitThread()->isThreadRunning());

    EXPECT_EQ (watcher.decodingCount.load(), 1);
    first.releaseResources();
    second.releaseResources();
}

// A load ended by an exception (a listener that throws, memory running out)
// has still ended: no offline block of any instance may wait out its time-out
// for it.
TEST (ProcessorLoader, ALoadEndedByAnExceptionHoldsUpNoInstance)
{
    // Uses its own store instead of the shared one, so the Failed state it ends in cannot affect
    // the other processor tests.
    auto store = makeStore();

    // Throws from the loader thread at the Decoding notification, so the load ends by an
    // exception.
    struct Throwing : SampleManager::Listener
    {
        void loadingStateChanged (int state) override
        {
            if (state == SampleManager::Decoding)
                throw std::runtime_error ("listener");
        }

        void loadingProgressChanged() override {}
    } throwing;

    store->addListener (&throwing);

    {
        KV4AudioProcessor first (*store), second (*store);

        for (auto* p : { &first, &second })
        {
            // Puts both instances in offline mode, the mode whose blocks may wait for loading,
            // before preparing them.
            p->setNonRealtime (true);
            p->setRateAndBufferSizeDetails (48000.0, 512);
            p->prepareToPlay (48000.0, 512);
        }

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        for (auto* p : { &first, &second })
        {
            const auto start = now();
            p->processBlock (buffer, midi);
            // A block that returns in under 5000 ms did not sit out a time-out.
            EXPECT_LT (now() - start, 5000.0) << "an offline block waited for a load that had ended";
        }

        // The exception leaves the store Failed with a message and counted as finished.
        EXPECT_EQ (store->getState(), SampleManager::Failed);
        EXPECT_FALSE (store->getErrorMessage().isEmpty());
        EXPECT_TRUE (store->hasFinishedLoading());

        first.releaseResources();
        second.releaseResources();
    }

    // The store is declared before this local listener and so outlives it; the listener must be
    // removed before leaving scope.
    store->removeListener (&throwing);
}
