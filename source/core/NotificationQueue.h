#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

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
    for the display.

    Once the destructor has returned, nothing reaches the hub any more,
    whichever thread destroys the queue and whether or not a message loop
    runs: the timer only ever sees the shared state, whose hub link is cut
    under the lock that every delivery holds.
*/
class NotificationQueue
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

    /** Idle polling interval of the message-thread timer. */
    static constexpr int idleIntervalMs = 10;

    /** Message thread. */
    explicit NotificationQueue (KV4Settings& hub);
    ~NotificationQueue();

    /** Audio thread: the clapper notification, delayMs after now. */
    void postClapperTriggered (int clapperIndex, int velocity, int delayMs) noexcept;

    /** Audio thread: the note-on notification, delayMs after now. */
    void postNoteOn (int sound, int delayMs) noexcept;

    /** Display events dropped because the queue was full. */
    std::uint64_t getNumDropped() const noexcept;

    /** Events posted and not yet delivered (approximate while the audio thread posts). */
    int getNumWaiting() const noexcept;

    /** Delivers every event that is due at nowMs; returns how many. Message thread (the timer calls it). */
    int deliverDue (double nowMs);

    struct State;

private:
    class Deliverer;

    std::shared_ptr<State> state;
    Deliverer* deliverer = nullptr;   // released in the destructor, on the message thread

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationQueue)
};
