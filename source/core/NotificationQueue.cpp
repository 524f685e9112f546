#include "NotificationQueue.h"
#include "KV4Settings.h"

#include <algorithm>
#include <cmath>

/** What the queue and its timer share; outlives whichever of them goes last. */
struct NotificationQueue::State
{
    std::array<Event, (size_t) ringCapacity> ring {};
    std::atomic<std::uint32_t> writeIndex { 0 };  // advanced by the audio thread
    std::atomic<std::uint32_t> readIndex { 0 };   // advanced by the delivering thread

    // Delivering thread only (under hubLock): events taken from the ring, not yet due.
    std::array<Event, (size_t) pendingCapacity> pending {};
    std::atomic<int> numPending { 0 };

    std::atomic<std::uint64_t> dropped { 0 };

    // Held for every delivery; the queue's destructor cuts the link under it.
    std::mutex hubLock;
    KV4Settings* hub = nullptr;

    void post (Kind kind, int index, int velocity, int delayMs) noexcept
    {
        const auto w = writeIndex.load (std::memory_order_relaxed);
        const auto r = readIndex.load (std::memory_order_acquire);

        if (w - r >= (std::uint32_t) ringCapacity)
        {
            dropped.fetch_add (1, std::memory_order_relaxed);
            return;
        }

        auto& e = ring[(size_t) (w & (ringCapacity - 1))];
        e.dueMs = juce::Time::getMillisecondCounterHiRes() + (double) std::max (0, delayMs);
        e.kind = (std::int16_t) kind;
        e.index = (std::int16_t) std::clamp (index, -1, 0x7fff);
        e.velocity = velocity;

        writeIndex.store (w + 1, std::memory_order_release);
    }

    // Under hubLock.
    void collect() noexcept
    {
        auto r = readIndex.load (std::memory_order_relaxed);
        const auto w = writeIndex.load (std::memory_order_acquire);
        int n = numPending.load (std::memory_order_relaxed);

        for (; r != w; ++r)
        {
            if (n < pendingCapacity)
                pending[(size_t) n++] = ring[(size_t) (r & (ringCapacity - 1))];
            else
                dropped.fetch_add (1, std::memory_order_relaxed);
        }

        readIndex.store (r, std::memory_order_release);
        numPending.store (n, std::memory_order_relaxed);
    }

    int deliverDue (double nowMs)
    {
        const std::lock_guard<std::mutex> lock (hubLock);

        if (hub == nullptr)
            return 0;

        collect();

        // Due events go out in the order posted; the rest keep their order.
        Event due[(size_t) pendingCapacity];
        int numDue = 0, kept = 0;
        const int n = numPending.load (std::memory_order_relaxed);

        for (int i = 0; i < n; ++i)
        {
            const auto& e = pending[(size_t) i];

            if (e.dueMs <= nowMs)
                due[numDue++] = e;
            else
                pending[(size_t) kept++] = e;
        }

        numPending.store (kept, std::memory_order_relaxed);

        for (int i = 0; i < numDue; ++i)
        {
            if (due[i].kind == ClapperTriggered)
                hub->notifyClapperTriggered (due[i].index, due[i].velocity);
            else
                hub->notifyNoteOn (due[i].index);
        }

        return numDue;
    }

    /** Milliseconds until the timer should look again; under hubLock. */
    int nextInterval (double nowMs) const
    {
        double next = nowMs + idleIntervalMs;
        const int n = numPending.load (std::memory_order_relaxed);

        for (int i = 0; i < n; ++i)
            next = std::min (next, pending[(size_t) i].dueMs);

        return std::clamp ((int) std::ceil (next - nowMs), 1, idleIntervalMs);
    }
};

/** The message-thread side: polls the ring and delivers what is due. */
class NotificationQueue::Deliverer : public juce::Timer
{
public:
    explicit Deliverer (std::shared_ptr<State> s) : state (std::move (s)) {}

    void timerCallback() override
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        state->deliverDue (now);

        // Wake for the earliest pending event, but poll the ring at least at
        // the idle rate. Under the lock, so that a queue going away on another
        // thread either stops the timer after this or finds no restart here.
        const std::lock_guard<std::mutex> lock (state->hubLock);

        if (state->hub == nullptr)
            return;

        const int next = state->nextInterval (now);

        if (next != interval)
        {
            interval = next;
            startTimer (interval);
        }
    }

    int interval = idleIntervalMs;   // message thread only

private:
    std::shared_ptr<State> state;
};

//==============================================================================
NotificationQueue::NotificationQueue (KV4Settings& hub)
    : state (std::make_shared<State>())
{
    state->hub = &hub;
    deliverer = new Deliverer (state);
    deliverer->startTimer (idleIntervalMs);
}

NotificationQueue::~NotificationQueue()
{
    // From here on nothing reaches the hub; this waits for a delivery in progress.
    {
        const std::lock_guard<std::mutex> lock (state->hubLock);
        state->hub = nullptr;
    }

    std::unique_ptr<Deliverer> timer (deliverer);
    deliverer = nullptr;
    timer->stopTimer();

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    // On another thread (Linux hosts destroy plug-ins off JUCE's message
    // thread) a timer callback may be about to run: the timer object goes on
    // the message thread, after it. Without a message loop no callback runs,
    // and the pending message is freed with the message manager.
    if (mm != nullptr && ! mm->isThisTheMessageThread() && ! mm->currentThreadHasLockedMessageManager())
        juce::MessageManager::callAsync ([t = std::shared_ptr<Deliverer> (std::move (timer))] {});
}

void NotificationQueue::postClapperTriggered (int clapperIndex, int velocity, int delayMs) noexcept
{
    state->post (ClapperTriggered, clapperIndex, velocity, delayMs);
}

void NotificationQueue::postNoteOn (int sound, int delayMs) noexcept
{
    state->post (NoteOn, sound, 0, delayMs);
}

std::uint64_t NotificationQueue::getNumDropped() const noexcept
{
    return state->dropped.load (std::memory_order_relaxed);
}

int NotificationQueue::getNumWaiting() const noexcept
{
    const auto inRing = state->writeIndex.load (std::memory_order_acquire) - state->readIndex.load (std::memory_order_acquire);
    return (int) inRing + state->numPending.load (std::memory_order_relaxed);
}

int NotificationQueue::deliverDue (double nowMs)
{
    return state->deliverDue (nowMs);
}
