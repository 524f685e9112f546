#pragma once

#include <atomic>

/**
    A control's "repaint due" mark. Any thread may set it (parameter
    callbacks arrive on the audio thread); the control's message-thread timer
    takes it and repaints. Lock-free, so the audio thread never waits for the
    message thread.
*/
class RepaintFlag
{
public:
    void markDirty() noexcept         { flag.store (true, std::memory_order_release); }

    /** True once per run of marks: clears the flag. */
    bool take() noexcept              { return flag.exchange (false, std::memory_order_acq_rel); }

    bool isSet() const noexcept       { return flag.load (std::memory_order_acquire); }

private:
    std::atomic<bool> flag { false };
};
