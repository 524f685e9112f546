#include "NotificationQueue.h"
#include "KV4Settings.h"

#include <algorithm>
#include <cmath>

NotificationQueue::NotificationQueue (KV4Settings& hub)
    : settings (hub)
{
    startTimer (idleIntervalMs);
}

NotificationQueue::~NotificationQueue()
{
    // The timer's callback runs on the message thread. On a host thread that
    // is not JUCE's message thread (Linux hosts), lock the message manager so
    // that no callback is running while the timer stops.
    if (juce::MessageManager::existsAndIsLockedByCurrentThread())
    {
        stopTimer();
    }
    else
    {
        const juce::MessageManagerLock lock;
        stopTimer();
    }
}

void NotificationQueue::postClapperTriggered (int clapperIndex, int velocity, int delayMs) noexcept
{
    post (ClapperTriggered, clapperIndex, velocity, delayMs);
}

void NotificationQueue::postNoteOn (int sound, int delayMs) noexcept
{
    post (NoteOn, sound, 0, delayMs);
}

void NotificationQueue::post (Kind kind, int index, int velocity, int delayMs) noexcept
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

int NotificationQueue::getNumWaiting() const noexcept
{
    const auto inRing = writeIndex.load (std::memory_order_acquire) - readIndex.load (std::memory_order_acquire);
    return (int) inRing + numPending.load (std::memory_order_relaxed);
}

void NotificationQueue::collect()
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

int NotificationQueue::deliverDue (double nowMs)
{
    collect();

    int n = numPending.load (std::memory_order_relaxed);
    int delivered = 0;

    // Delivered in the order posted among those due; the rest keep their order.
    int kept = 0;
    Event due[(size_t) pendingCapacity];
    int numDue = 0;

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
        const auto& e = due[i];

        if (e.kind == ClapperTriggered)
            settings.notifyClapperTriggered (e.index, e.velocity);
        else
            settings.notifyNoteOn (e.index);

        ++delivered;
    }

    return delivered;
}

void NotificationQueue::timerCallback()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    deliverDue (now);

    // Wake for the earliest pending event, but poll the ring at least at the idle rate.
    double next = now + idleIntervalMs;
    const int n = numPending.load (std::memory_order_relaxed);

    for (int i = 0; i < n; ++i)
        next = std::min (next, pending[(size_t) i].dueMs);

    const int interval = std::clamp ((int) std::ceil (next - now), 1, idleIntervalMs);

    if (interval != getTimerInterval())
        startTimer (interval);
}
