/*
 * Checks that NotificationQueue, fed from a thread other than the message thread, delivers clapper
 * and note-on events to the KV4Settings listeners on the message thread once each event's delay
 * has passed. Events arrive in order of due time, not in order of posting. A flood of posts must
 * not allocate, must stay within the ring and pending capacities, and must count the overflow as
 * dropped. Destroying the queue, from any thread, must stop all further deliveries and must not
 * wait for a message loop.
 */
#include <gtest/gtest.h>

#include "KV4Settings.h"
#include "NotificationQueue.h"
#include "RealtimeGuard.h"
#include "Waiting.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    struct Heard
    {
        bool noteOn;
        int index, velocity;
        double atMs;
        bool onMessageThread;
    };

    // Registers for both kinds of event on construction and unregisters on destruction. Each test
    // therefore declares it after the hub and before the queue, so it is destroyed before the hub
    // and after the queue.
    struct Listener : ClapperStateListener, NoteOnListener
    {
        explicit Listener (KV4Settings& h) : hub (h)
        {
            hub.addClapperStateListener (this);
            hub.addNoteOnListener (this);
        }

        ~Listener() override
        {
            hub.removeClapperStateListener (this);
            hub.removeNoteOnListener (this);
        }

        void clapperTriggered (int clapperIndex, int velocity) override { add (false, clapperIndex, velocity); }
        void noteOn (int sound) override                                { add (true, sound, 0); }

        void add (bool noteOn, int index, int velocity)
        {
            // Time and thread are captured at delivery, to be compared with the posting time and
            // with the timer tick.
            heard.push_back ({ noteOn, index, velocity, juce::Time::getMillisecondCounterHiRes(),
                               juce::MessageManager::getInstance()->isThisTheMessageThread() });
        }

        KV4Settings& hub;
        std::vector<Heard> heard;
    };
}

TEST (NotificationQueue, DeliversOnTheMessageThreadWhenDue)
{
    KV4Settings hub (nullptr);
    Listener listener (hub);
    NotificationQueue queue (hub);

    // A timer set for the latest event's delay: when it fires, the message
    // loop has let timers run, however loaded the machine.
    struct FirstTick : juce::Timer
    {
        void timerCallback() override   { at = juce::Time::getMillisecondCounterHiRes(); stopTimer(); }
        double at = 0.0;
    } dueTick;

    // 60 ms is the largest delay posted below, so the tick marks when the last event is due.
    dueTick.startTimer (60);
    const double posted = juce::Time::getMillisecondCounterHiRes();

    // Posted from another thread, as the audio thread would.
    std::thread audio ([&]
    {
        queue.postClapperTriggered (2, 99, 60);
        queue.postNoteOn (3, 0);
        queue.postClapperTriggered (0, 17, 25);
    });
    audio.join();

    // Waiting for the tick as well means the 40 ms bound below is measured against a tick that has
    // already fired.
    EXPECT_TRUE (pumpUntil ([&] { return listener.heard.size() >= 3 && dueTick.at > 0.0; }))
        << listener.heard.size() << " of 3 delivered";

    ASSERT_EQ (listener.heard.size(), 3u);
    // Expected order is by due time: the note-on at 0 ms, clapper 0 at 25 ms, then clapper 2 at 60
    // ms, even though clapper 2 was posted first.
    EXPECT_TRUE (listener.heard[0].noteOn);
    EXPECT_EQ (listener.heard[0].index, 3);
    EXPECT_EQ (listener.heard[1].index, 0);
    EXPECT_EQ (listener.heard[1].velocity, 17);
    EXPECT_EQ (listener.heard[2].index, 2);
    EXPECT_EQ (listener.heard[2].velocity, 99);

    for (const auto& h : listener.heard)
        EXPECT_TRUE (h.onMessageThread);

    EXPECT_GE (listener.heard[1].atMs - posted, 25.0);
    EXPECT_GE (listener.heard[2].atMs - posted, 60.0);
    EXPECT_LT (listener.heard[2].atMs - dueTick.at, 40.0) << "delivered about when due";
    EXPECT_EQ (queue.getNumWaiting(), 0);
}

TEST (NotificationQueue, AFloodDropsDisplayEventsWithoutAllocating)
{
    KV4Settings hub (nullptr);
    Listener listener (hub);
    NotificationQueue queue (hub);

    // Nothing pumps messages here, so the zero-delay posts fill the ring and every post after that
    // counts as dropped: 20000 minus ringCapacity.
    const int posts = 20000;
    long allocations = 0;

    {
        RealtimeGuard guard;

        for (int i = 0; i < posts; ++i)
            queue.postClapperTriggered (i % 8, 100, 0);

        allocations = guard.allocations();
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (queue.getNumWaiting(), NotificationQueue::ringCapacity) << "the ring holds what it can";
    EXPECT_EQ (queue.getNumDropped(), (std::uint64_t) (posts - NotificationQueue::ringCapacity));

    // Events far in the future fill the pending table; more are dropped, not queued without bound.
    for (int round = 0; round < 5; ++round)
    {
        for (int i = 0; i < NotificationQueue::ringCapacity; ++i)
            queue.postNoteOn (1, 60000);

        // Called directly with the current time. The 60 s note-ons cannot be due yet, so the only
        // possible deliveries are the zero-delay clapper events already waiting, and the note-ons
        // must stay within pendingCapacity.
        queue.deliverDue (juce::Time::getMillisecondCounterHiRes());
    }

    EXPECT_LE (queue.getNumWaiting(), NotificationQueue::pendingCapacity);
    EXPECT_EQ (listener.heard.size(), (size_t) NotificationQueue::ringCapacity) << "the due ones were delivered";
}

TEST (NotificationQueue, NothingArrivesOnceTheQueueIsGone)
{
    KV4Settings hub (nullptr);
    Listener listener (hub);

    {
        // Both events are due in 30 ms and the queue is destroyed after only a short pump, so they
        // are still pending when it goes.
        NotificationQueue queue (hub);
        queue.postClapperTriggered (1, 64, 30);
        queue.postNoteOn (0, 30);
        pumpMessages (5);
    }

    pumpMessages (120);
    EXPECT_TRUE (listener.heard.empty());
}

TEST (NotificationQueue, DestroyedOffTheMessageThreadWhileItsTimerRuns)
{
    // Linux hosts destroy plug-ins on their own thread while JUCE's message
    // thread runs the timers: the destructor must not race a running callback.
    KV4Settings hub (nullptr);
    Listener listener (hub);

    for (int round = 0; round < 20; ++round)
    {
        auto queue = std::make_unique<NotificationQueue> (hub);

        for (int i = 0; i < 50; ++i)
            queue->postClapperTriggered (i % 8, 1 + i, i % 3);

        std::atomic<bool> done { false };
        std::thread host ([&]
        {
            juce::Thread::sleep (2 + round % 5);
            queue.reset();
            done = true;
        });

        // The test thread keeps pumping while the host thread destroys the queue, so timer
        // callbacks can run during the destructor.
        while (! done)
            pumpMessages (1);

        host.join();
    }

    const auto count = listener.heard.size();
    pumpMessages (30);
    EXPECT_EQ (listener.heard.size(), count);
}

TEST (NotificationQueue, DestroyedOffTheMessageThreadWhileNoLoopRuns)
{
    // A tool or a host that never runs JUCE's message loop must still be able
    // to let the plug-in go: destruction does not wait for the message thread.
    KV4Settings hub (nullptr);
    Listener listener (hub);
    auto queue = std::make_unique<NotificationQueue> (hub);
    queue->postNoteOn (2, 0);

    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        queue.reset();
        done = true;
    });

    // Only waits, without pumping messages, so a destructor that needed the message thread would
    // leave done false.
    waitUntil ([&] { return done.load(); });
    ASSERT_TRUE (done) << "the destructor waits for a message loop that does not run";
    host.join();

    pumpMessages (30);
    EXPECT_TRUE (listener.heard.empty()) << "nothing arrives after the queue has gone";
}
