#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>

class KV4Settings;

/**
    Carries the clap voices' display notifications (a clapper sounded, a clap
    started) from the audio thread to the hub's listeners on the message
    thread, each after its own delay.

    The audio thread writes fixed-size events into a preallocated lock-free
    ring (one producer: the instance's audio thread); a timer on the message
    thread moves them into a pending table and delivers each once it is due.
    Nothing on the audio side locks or allocates. When the ring or the table
    is full the display event is dropped and counted: audio is never held up
    for the display. Destroying the queue stops the timer first, so nothing
    pending reaches a listener afterwards.
*/
class NotificationQueue : private juce::Timer
{
public:
    enum Kind : std::int16_t
    {
        ClapperTriggered = 0,
        NoteOn = 1
    };

    struct Event
    {
        double dueMs = 0.0;     // on juce::Time::getMillisecondCounterHiRes()
        std::int16_t kind = ClapperTriggered;
        std::int16_t index = 0; // clapper index or clap type
        std::int32_t velocity = 0;
    };

    static constexpr int ringCapacity = 512;      // a power of two
    static constexpr int pendingCapacity = 512;

    /** Message thread. The hub must outlive the queue. */
    explicit NotificationQueue (KV4Settings& hub);
    ~NotificationQueue() override;

    /** Audio thread: the clapper notification, delayMs after now. */
    void postClapperTriggered (int clapperIndex, int velocity, int delayMs) noexcept;

    /** Audio thread: the note-on notification, delayMs after now. */
    void postNoteOn (int sound, int delayMs) noexcept;

    /** Display events dropped because the queue was full. */
    std::uint64_t getNumDropped() const noexcept  { return dropped.load (std::memory_order_relaxed); }

    /** Events posted and not yet delivered (approximate while the audio thread posts). */
    int getNumWaiting() const noexcept;

    /** Message thread: delivers every event that is due at nowMs; returns how many. */
    int deliverDue (double nowMs);

    /** Idle polling interval of the message-thread timer. */
    static constexpr int idleIntervalMs = 10;

private:
    void post (Kind kind, int index, int velocity, int delayMs) noexcept;
    void timerCallback() override;
    void collect();

    KV4Settings& settings;

    std::array<Event, (size_t) ringCapacity> ring {};
    std::atomic<std::uint32_t> writeIndex { 0 };  // advanced by the audio thread
    std::atomic<std::uint32_t> readIndex { 0 };   // advanced by the message thread

    // Message thread only: events taken from the ring, not yet due.
    std::array<Event, (size_t) pendingCapacity> pending {};
    std::atomic<int> numPending { 0 };

    std::atomic<std::uint64_t> dropped { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationQueue)
};
