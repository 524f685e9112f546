#include <gtest/gtest.h>

#include "KV4AudioProcessor.h"
#include "KV4Settings.h"
#include "ListenerSet.h"
#include "RealtimeGuard.h"
#include "Waiting.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <stdexcept>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Threads run against each other the way hosts run them: an audio thread
// rendering while the message thread edits, saves and restores; listeners
// coming and going while the audio thread walks them; two instances, each
// with its own audio thread, sharing one store while it loads. The checks
// here are modest (no crash, finite output, nothing called after removal);
// the ThreadSanitizer build (scripts/sanitize.sh) is what finds the races.

namespace
{
    double now() { return juce::Time::getMillisecondCounterHiRes(); }

    /** Runs fn on its own thread over and over until stopped. */
    class Looper
    {
    public:
        template <typename Fn>
        explicit Looper (Fn fn) : thread ([this, fn]() mutable { while (! stop.load()) { fn(); ++rounds; } }) {}

        ~Looper() { finish(); }

        void finish()
        {
            stop = true;

            if (thread.joinable())
                thread.join();
        }

        std::atomic<int> rounds { 0 };

    private:
        std::atomic<bool> stop { false };
        std::thread thread;
    };

    /** A host's audio thread: blocks with a clap now and then, the transport playing. */
    struct AudioThread
    {
        explicit AudioThread (KV4AudioProcessor& p, int blockSize = 256)
            : processor (p), audio (2, blockSize) {}

        void renderBlock()
        {
            midi.clear();

            if (block++ % 7 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + 2 * (block % 4), (juce::uint8) (40 + block % 80)), block % audio.getNumSamples());

            audio.clear();
            processor.processBlock (audio, midi);

            for (int ch = 0; ch < 2; ++ch)
            {
                for (int i = 0; i < audio.getNumSamples(); ++i)
                {
                    const auto x = audio.getSample (ch, i);

                    if (! std::isfinite (x))
                        ++nonFinite;

                    peak = std::max (peak.load(), std::abs (x));
                }
            }
        }

        KV4AudioProcessor& processor;
        juce::AudioBuffer<float> audio;
        juce::MidiBuffer midi;
        int block = 0;
        std::atomic<int> nonFinite { 0 };
        std::atomic<float> peak { 0.0f };
    };

    /** Host automation: the VST3 client sets a parameter and tells its listeners, on the audio thread. */
    void automate (juce::AudioProcessorParameter& parameter, float value)
    {
        parameter.setValue (value);
        parameter.sendValueChangedMessageToListeners (value);
    }
}

TEST (Threading, ParameterChangesFromTheAudioAndMessageThreadsWhileRendering)
{
    KV4AudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    const auto parameters = processor.getParameters();

    juce::MemoryBlock original;
    processor.getStateInformation (original);

    AudioThread audio (processor);
    juce::Random automation (1);

    Looper audioThread ([&]
    {
        // Automation of a few parameters every block, then the block.
        for (int k = 0; k < 3; ++k)
            automate (*parameters[automation.nextInt (parameters.size())], automation.nextFloat());

        audio.renderBlock();
    });

    // The message thread: edits (with and without gestures), saves and
    // restores, its timers (JUCE's parameter flush) running in between.
    juce::Random edits (2);
    const auto until = now() + 1500.0;

    for (int round = 0; now() < until || audioThread.rounds.load() < 50; ++round)
    {
        auto* p = parameters[edits.nextInt (parameters.size())];

        p->beginChangeGesture();
        p->setValueNotifyingHost (edits.nextFloat());
        p->endChangeGesture();

        if (round % 5 == 0)
        {
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            processor.setStateInformation (round % 10 == 0 ? original.getData() : saved.getData(),
                                           (int) (round % 10 == 0 ? original.getSize() : saved.getSize()));
        }

        if (round % 3 == 0)
            processor.triggerAudition (100);

        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    audioThread.finish();
    EXPECT_EQ (audio.nonFinite.load(), 0);

    // The state still saves whole and every value stays in range.
    for (auto* p : parameters)
        EXPECT_TRUE (p->getValue() >= 0.0f && p->getValue() <= 1.0f) << p->getName (64);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    EXPECT_NE (juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize()), nullptr);
    processor.releaseResources();
}

TEST (Threading, HubListenersComeAndGoWhileTheAudioThreadWalksThem)
{
    KV4AudioProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    auto& hub = processor.getSettings();
    auto* spread = processor.getParameters()[3];
    ASSERT_EQ (spread->getName (64), "Spread");

    std::atomic<int> callsAfterRemoval { 0 };
    std::atomic<int> totalCalls { 0 };

    struct Listener : ClapperStateListener, DisplayModeListener
    {
        explicit Listener (std::atomic<int>& lateCalls) : late (lateCalls) {}

        void clapperTriggered (int, int) override                 { called(); }
        void clapperLayoutChanged() override                      { called(); }
        void displayModeChanged (DisplayMode) override            { called(); }
        void called() { ++calls; if (removed.load()) ++late; }

        std::atomic<int> calls { 0 };
        std::atomic<bool> removed { false };
        std::atomic<int>& late;
    };

    // Each block the layout changes (the audio thread tells the layout
    // listeners) and the display mode is set (the display listeners).
    AudioThread audio (processor, 128);
    int block = 0;

    Looper audioThread ([&]
    {
        automate (*spread, (float) (block++ % 10) / 10.0f);
        hub.setDisplayMode (block % 2 == 0 ? Loading : Visualization);
        audio.renderBlock();
    });

    // The message thread adds listeners and removes them again, deleting
    // each at once: a walk that still held one would touch freed memory.
    const auto until = now() + 1000.0;

    while (now() < until || audioThread.rounds.load() < 100)
    {
        std::vector<std::unique_ptr<Listener>> batch;

        for (int i = 0; i < 8; ++i)
        {
            auto l = std::make_unique<Listener> (callsAfterRemoval);
            hub.addClapperStateListener (l.get());
            hub.addDisplayModeListener (l.get());
            batch.push_back (std::move (l));
        }

        std::this_thread::yield();

        for (auto& l : batch)
        {
            hub.removeClapperStateListener (l.get());
            hub.removeDisplayModeListener (l.get());
            l->removed = true;
            totalCalls += l->calls.load();
            l.reset();
        }
    }

    audioThread.finish();
    EXPECT_EQ (callsAfterRemoval.load(), 0);
    EXPECT_GT (totalCalls.load(), 0) << "the listeners were walked while they came and went";
    processor.releaseResources();
}

TEST (Threading, ListenerSetWalkNeverSeesARemovedListener)
{
    // The set itself, without the engine in between: several walkers, one
    // remover, each removed listener destroyed at once. Walkers pause between
    // walks, as an audio thread renders between blocks: the remover waits
    // for a moment when no walk is running.
    struct Counter
    {
        std::atomic<int> calls { 0 };
        std::atomic<bool> removed { false };
    };

    ListenerSet<Counter, 8> set;
    std::atomic<int> afterRemoval { 0 };
    std::vector<std::unique_ptr<Looper>> walkers;

    for (int w = 0; w < 3; ++w)
        walkers.push_back (std::make_unique<Looper> ([&]
        {
            set.call ([&] (Counter& c)
            {
                ++c.calls;

                if (c.removed.load())
                    ++afterRemoval;
            });

            std::this_thread::sleep_for (std::chrono::microseconds (20));
        }));

    int calls = 0;

    for (int round = 0; round < 3000; ++round)
    {
        auto c = std::make_unique<Counter>();
        ASSERT_TRUE (set.add (c.get()));

        if (round % 2 == 0)
            std::this_thread::sleep_for (std::chrono::microseconds (10));

        set.remove (c.get());
        c->removed = true;
        calls += c->calls.load();
    }

    for (auto& w : walkers)
        w->finish();

    EXPECT_EQ (afterRemoval.load(), 0);
    EXPECT_EQ (set.size(), 0);
    EXPECT_GT (calls, 0) << "the walkers met the listeners";
}

TEST (Threading, AListenerRemovedFromInsideAWalkIsNotWaitedForOnItsOwnThread)
{
    // Editor components come and go from inside callbacks: a listener that
    // removes itself and the one after it, while another thread walks the
    // same set now and then.
    struct Counter
    {
        std::atomic<int> calls { 0 };
        std::atomic<bool> removed { false };
    };

    // Leaked if the removal hangs: the stuck thread still uses them.
    auto* set = new ListenerSet<Counter, 8>();
    auto* first = new Counter();
    auto* second = new Counter();
    std::atomic<int> afterRemoval { 0 };

    set->add (first);
    set->add (second);

    auto count = [&] (Counter& c)
    {
        ++c.calls;

        if (c.removed.load())
            ++afterRemoval;
    };

    Looper otherWalker ([&]
    {
        set->call (count);
        std::this_thread::sleep_for (std::chrono::microseconds (50));
    });

    auto walk = std::async (std::launch::async, [&]
    {
        set->call ([&] (Counter& c)
        {
            count (c);

            if (&c == first)
            {
                set->remove (first);
                set->remove (second);
                first->removed = true;
                second->removed = true;
            }
        });
    });

    if (walk.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
    {
        otherWalker.finish();
        new auto (std::move (walk));   // its destructor would wait too
        FAIL() << "remove() from inside a walk waited for that walk";
    }

    walk.get();
    otherWalker.finish();

    EXPECT_EQ (afterRemoval.load(), 0) << "neither walk called a listener after its removal";
    EXPECT_EQ (set->size(), 0);

    delete first;
    delete second;
    delete set;
}

namespace
{
    /** A listener that counts its calls, and those after its removal, and
        runs a thread's own action when called on that thread. */
    struct Probe
    {
        void called()
        {
            ++calls;

            if (removed.load())
                ++late;
        }

        std::atomic<int> calls { 0 }, late { 0 };
        std::atomic<bool> removed { false };
    };

    /** Runs fn on a thread of its own, left behind if it hangs: whatever it
        uses must be kept alive by fn itself. */
    template <typename Fn>
    std::future<void> runDetached (Fn fn)
    {
        std::promise<void> done;
        auto result = done.get_future();
        std::thread ([fn, done = std::move (done)]() mutable { fn(); done.set_value(); }).detach();
        return result;
    }

    bool finishesInTime (const std::future<void>& f)
    {
        return f.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
    }

    /** Counts JUCE's assertion failures, from whichever thread they fire. */
    struct AssertionCount : juce::Logger
    {
        AssertionCount()  { juce::Logger::setCurrentLogger (this); }
        ~AssertionCount() override { juce::Logger::setCurrentLogger (nullptr); }

        void logMessage (const juce::String& message) override
        {
            if (message.startsWith ("JUCE Assertion failure"))
                ++count;
        }

        std::atomic<int> count { 0 };
    };
}

TEST (Threading, ARemovalFromInsideAWalkWaitsForNoneOfItsOwnWalksHoweverManyRun)
{
    // Walks within walks on several threads, more of them at once than a
    // set could give each its own entry; the last thread to start removes
    // a listener from its innermost walk while the others are still inside
    // theirs (but not inside that listener).
    struct Case { int threads, depth; };

    for (const auto c : { Case { 1, 12 }, Case { 12, 1 }, Case { 3, 4 }, Case { 6, 3 } })
    {
        struct Scene
        {
            ListenerSet<Probe, 4> set;
            Probe holder, target;
            std::atomic<int> holding { 0 };
            std::atomic<bool> release { false };
            int depth = 0;

            void walk (int level, const std::function<void()>& innermost)
            {
                set.call ([&] (Probe& p)
                {
                    p.called();

                    if (&p == &holder)
                    {
                        if (level < depth)
                            walk (level + 1, innermost);
                        else
                            innermost();
                    }
                });
            }
        };

        auto scene = std::make_shared<Scene>();
        scene->depth = c.depth;
        scene->set.add (&scene->holder);
        scene->set.add (&scene->target);

        std::vector<std::thread> holders;

        for (int t = 1; t < c.threads; ++t)
            holders.emplace_back ([scene]
            {
                scene->walk (1, [&]
                {
                    ++scene->holding;
                    waitUntil ([&] { return scene->release.load(); });
                });
            });

        const bool held = waitUntil ([&] { return scene->holding.load() == c.threads - 1; });

        auto removal = runDetached ([scene]
        {
            scene->walk (1, [&]
            {
                scene->set.remove (&scene->target);
                scene->target.removed = true;
            });
        });

        const bool returned = finishesInTime (removal);
        scene->release = true;

        for (auto& h : holders)
            h.join();

        ASSERT_TRUE (held);

        if (! returned)
        {
            ADD_FAILURE() << c.threads << " threads, " << c.depth << " walks deep: the removal waited for its own walk";
            continue;
        }

        EXPECT_EQ (scene->target.late.load(), 0);
        EXPECT_EQ (scene->set.size(), 1);
    }
}

TEST (Threading, TwoThreadsRemovingFromInsideTheirOwnWalksDoNotWaitForEachOther)
{
    // Each thread is inside its own listener's call when both remove: each
    // its own listener (nothing to wait for), or each the one the other is
    // inside (which cannot be served: refused, each returning at once).
    struct Case { const char* what; bool removeOwn; };

    for (const auto& c : { Case { "each its own listener", true }, Case { "each the other's", false } })
    {
        struct Scene
        {
            ListenerSet<Probe, 4> set;
            Probe listeners[2];
            std::atomic<int> arrived { 0 };
        };

        auto scene = std::make_shared<Scene>();
        scene->set.add (&scene->listeners[0]);
        scene->set.add (&scene->listeners[1]);

        AssertionCount assertions;
        std::future<void> removals[2];

        for (int t = 0; t < 2; ++t)
        {
            removals[t] = runDetached ([scene, t, removeOwn = c.removeOwn]
            {
                auto& own = scene->listeners[t];
                auto& gone = removeOwn ? own : scene->listeners[1 - t];

                scene->set.call ([&] (Probe& p)
                {
                    p.called();

                    if (&p == &own)
                    {
                        ++scene->arrived;
                        waitUntil ([&] { return scene->arrived.load() == 2; });
                        scene->set.remove (&gone);
                        gone.removed = true;
                    }
                });
            });
        }

        if (! (finishesInTime (removals[0]) && finishesInTime (removals[1])))
        {
            ADD_FAILURE() << c.what << ": the removals waited for each other";
            continue;
        }

        EXPECT_EQ (scene->arrived.load(), 2) << c.what;
        EXPECT_EQ (scene->set.size(), 0) << c.what;
        EXPECT_EQ (scene->listeners[0].late.load() + scene->listeners[1].late.load(), 0) << c.what;
       #if JUCE_DEBUG || JUCE_LOG_ASSERTIONS
        if (c.removeOwn)
            EXPECT_EQ (assertions.count.load(), 0) << c.what;
        else
            EXPECT_GE (assertions.count.load(), 1) << c.what << ": the refusal was not reported";
       #endif
    }
}

namespace
{
    // What one build on the host thread allocated while it held the message
    // thread, and afterwards without it. Written from inside the allocations.
    thread_local long allocatedHolding = 0;
    thread_local long allocatedAfterTheHold = 0;

    void noteAllocation() noexcept
    {
        if (juce::MessageManager::existsAndIsLockedByCurrentThread())
            ++allocatedHolding;
        else if (allocatedHolding > 0)
            ++allocatedAfterTheHold;
    }
}

TEST (Threading, AProcessorBuiltOffTheMessageThreadHoldsThatThreadMeanwhile)
{
    // A Linux host builds the plug-in on its own thread while JUCE's message
    // thread runs the timers, the parameter state's among them, which walks
    // the parameters still being added. So once the constructor holds the
    // message thread it keeps it to the end: every allocation from the first
    // one made holding it to the end of the build, each parameter's among
    // them, is made holding it. The message thread meanwhile dispatches and
    // a timer ticks, for ThreadSanitizer to see any overlap. The data file is
    // read before the hold, so the store is made first.
    juce::SharedResourcePointer<SampleManager> store;

    struct Ticks : juce::Timer
    {
        void timerCallback() override { ++count; }
        int count = 0;
    } ticks;

    ticks.startTimer (1);

    struct Build { long holding, after; };
    constexpr int numBuilt = 8;
    std::vector<std::unique_ptr<KV4AudioProcessor>> built;
    std::vector<Build> builds;
    std::atomic<bool> finished { false };

    std::thread host ([&]
    {
        for (int i = 0; i < numBuilt; ++i)
        {
            allocatedHolding = allocatedAfterTheHold = 0;
            RealtimeGuard::observeAllocations (noteAllocation);
            auto processor = std::make_unique<KV4AudioProcessor>();
            RealtimeGuard::observeAllocations (nullptr);

            builds.push_back ({ allocatedHolding, allocatedAfterTheHold });
            built.push_back (std::move (processor));
        }

        finished = true;
    });

    while (! finished.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

    host.join();
    ticks.stopTimer();

    if (RealtimeGuard::countsNew())
    {
        for (size_t i = 0; i < builds.size(); ++i)
        {
            EXPECT_GE (builds[i].holding, (long) KV4Parameters::numParameters) << "build " << i;
            EXPECT_EQ (builds[i].after, 0) << "build " << i << " let the message thread go early";
        }
    }

    // Then the parameter state's timer runs with every parameter in place.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    built.clear();
}

TEST (Threading, TwoInstancesPlayOnTheirOwnThreadsWhileTheSharedStoreLoads)
{
    juce::SharedResourcePointer<SampleManager> store;

    if (store->getState() != SampleManager::Idle)
        GTEST_SKIP() << "the store was loaded by an earlier test in this process";

    auto a = std::make_unique<KV4AudioProcessor>();
    auto b = std::make_unique<KV4AudioProcessor>();
    a->prepareToPlay (44100.0, 512);
    b->prepareToPlay (96000.0, 64);

    AudioThread audioA (*a, 512), audioB (*b, 64);
    auto loopA = std::make_unique<Looper> ([&] { audioA.renderBlock(); });
    Looper loopB ([&] { audioB.renderBlock(); });

    // Both render through the whole load, reading recordings as they arrive,
    // while the message thread edits both.
    juce::Random edits (3);
    const auto until = now() + 60000.0;

    while (store->getState() <= SampleManager::Decoding && now() < until)
    {
        for (auto* p : { a.get(), b.get() })
            p->getParameters()[edits.nextInt (19)]->setValueNotifyingHost (edits.nextFloat());

        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    ASSERT_EQ (store->getState(), SampleManager::Loaded) << store->getErrorMessage();

    // Then the first instance goes while the second keeps playing.
    const auto roundsBefore = loopB.rounds.load();
    loopA->finish();
    a->releaseResources();
    a.reset();

    while (loopB.rounds.load() < roundsBefore + 200)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);

    loopB.finish();
    loopA.reset();
    EXPECT_EQ (audioA.nonFinite.load(), 0);
    EXPECT_EQ (audioB.nonFinite.load(), 0);
    EXPECT_GT (audioB.peak.load(), 0.0f) << "the second instance clapped from the shared store";
    b->releaseResources();
}

TEST (Threading, PitchRatioFollowsPitchAndBendSetAtTheSameTime)
{
    // The host sets the pitch while the audio thread takes a pitch-wheel
    // message; after the next block the ratio must stand for both values,
    // whichever way the two setters interleaved.
    KV4Settings hub (nullptr);
    constexpr int rounds = 20000;
    std::atomic<int> round { 0 }, done { 0 };

    auto pitchFor = [] (int r) { return r % 2 == 0 ? 3.0f : -2.0f; };
    auto bendFor  = [] (int r) { return (float) (r % 3) * 0.25f - 0.25f; };

    // The threads meet within microseconds on an idle machine, so each spins
    // a moment for the next step, then sleeps until told. On a loaded machine
    // a thread that yields gives its core away for a whole time slice, which
    // stretched the rounds to minutes.
    std::mutex stepLock;
    std::condition_variable stepTaken;

    auto awaitStep = [&] (auto ready)
    {
        const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds (50);

        while (! ready())
        {
            if (std::chrono::steady_clock::now() > spinUntil)
            {
                std::unique_lock<std::mutex> l (stepLock);
                stepTaken.wait (l, ready);
                return;
            }
        }
    };

    auto tell = [&]
    {
        { const std::lock_guard<std::mutex> l (stepLock); }
        stepTaken.notify_all();
    };

    auto inLockStep = [&] (auto setter)
    {
        return std::thread ([&, setter]
        {
            for (int r = 1; r <= rounds; ++r)
            {
                awaitStep ([&] { return round.load() >= r; });
                setter (r);
                ++done;
                tell();
            }
        });
    };

    auto host = inLockStep ([&] (int r) { hub.setPitch (pitchFor (r)); });
    auto audio = inLockStep ([&] (int r) { hub.setPitchBend (bendFor (r)); });
    int stale = 0;

    for (int r = 1; r <= rounds; ++r)
    {
        round = r;
        tell();
        awaitStep ([&] { return done.load() >= 2 * r; });

        hub.updateForBlock();
        const float s = std::clamp (pitchFor (r) + 7.0f * bendFor (r), -7.0f, 7.0f);

        if (hub.getPitchRatio() != std::pow (2.0f, s / 12.0f))
            ++stale;
    }

    host.join();
    audio.join();
    EXPECT_EQ (stale, 0) << "of " << rounds << " rounds";
}

TEST (Threading, ACallThatThrowsLeavesNoWalkBehindForALaterRemoval)
{
    // A listener that throws ends its walk early; the set must not go on
    // counting that call as running, on this thread or on another.
    struct Scene
    {
        ListenerSet<Probe, 4> set;
        Probe thrower, other;
    };

    auto scene = std::make_shared<Scene>();
    scene->set.add (&scene->thrower);
    scene->set.add (&scene->other);

    auto walkAndRemove = runDetached ([scene]
    {
        EXPECT_THROW (scene->set.call ([&] (Probe& p)
        {
            p.called();

            if (&p == &scene->thrower)
                throw std::runtime_error ("listener failed");
        }), std::runtime_error);

        scene->set.remove (&scene->thrower);
    });

    ASSERT_TRUE (finishesInTime (walkAndRemove)) << "the removal on the walking thread waited for the thrown call";

    scene->set.add (&scene->thrower);
    std::thread ([scene]
    {
        try { scene->set.call ([] (Probe&) { throw 1; }); }
        catch (int) {}
    }).join();

    auto removal = runDetached ([scene] { scene->set.remove (&scene->thrower); scene->set.remove (&scene->other); });
    ASSERT_TRUE (finishesInTime (removal)) << "a removal on another thread waited for the thrown call";
    EXPECT_EQ (scene->set.size(), 0);
}
