#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <thread>

// A test waits for what it expects, never a fixed time: on a loaded machine
// timers, posted calls, repaints and other threads come late. A wait returns
// as soon as its condition holds, so a deadline of seconds costs nothing when
// things go well.

/** Deadline for what takes milliseconds on an idle machine. */
constexpr int waitTimeoutMs = 20000;

/** Runs the message loop for a while: timers, posted calls, repaints. */
inline void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Runs the message loop until the condition holds or the time is up. */
template <typename Condition>
bool pumpUntil (Condition&& condition, int timeoutMs = waitTimeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        pumpMessages (5);
    }

    return true;
}

/** Counts the ticks of a timer at the editor's 30 Hz: time as the message
    loop sees it, which a loaded machine stretches as it stretches the
    editor's own timers. */
struct TickCounter : juce::Timer
{
    TickCounter()                   { startTimerHz (30); }
    void timerCallback() override   { ++ticks; }
    int ticks = 0;
};

/** Runs the message loop until the condition holds, or until a TickCounter
    started now has ticked the given number of times; whether it held by then.
    A bound in the editor's ticks, not in milliseconds: JUCE fires timers in
    the order they fall due, so a loaded machine delays the counter as it
    delays whatever the condition waits for. */
template <typename Condition>
bool holdsWithinTicks (int ticks, Condition&& condition)
{
    const TickCounter counter;
    pumpUntil ([&] { return condition() || counter.ticks >= ticks; });
    return condition();
}

/** Looks at a condition when a timer started now first fires: a lower bound
    that a loaded machine cannot break. JUCE charges a new timer with the time
    since its timer thread last woke, so a timer may fire up to one of those
    sleeps early, and a difference of millisecond counters can come out short.
    Start this before the timer under test with a shorter interval: it is
    charged at least as much and falls due first, however late both come. */
class CheckWhenTimerFires : private juce::Timer
{
public:
    template <typename Condition>
    CheckWhenTimerFires (int intervalMs, Condition&& c) : condition (std::forward<Condition> (c))
    {
        startTimer (intervalMs);
    }

    /** Runs the message loop until the timer has fired; whether the condition held then. */
    bool held()
    {
        pumpUntil ([this] { return fired; });
        return heldThen;
    }

private:
    void timerCallback() override
    {
        stopTimer();
        heldThen = condition();
        fired = true;
    }

    std::function<bool()> condition;
    bool fired = false, heldThen = false;
};

/** Waits, without running the message loop, until another thread makes the
    condition hold or the time is up. */
template <typename Condition>
bool waitUntil (Condition&& condition, int timeoutMs = waitTimeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}
