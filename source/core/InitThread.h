#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

class SampleManager;

/**
    Decodes the sample library in the background: waits briefly so that the
    host's activation finishes first, then asks the store to decode, starting
    with one clap type. The store makes sure only one load runs per process.
*/
class InitThread : public juce::Thread
{
public:
    explicit InitThread (SampleManager* store);

    /** Never kills the thread: a load that has begun always runs to its end. */
    ~InitThread() override;

    /** Any thread; the load takes the value current when the wait ends. */
    void setFirstType (int type) noexcept { firstType.store (type); }
    int getFirstType() const noexcept     { return firstType.load(); }

    void run() override;

    static constexpr int waitMilliseconds = 100;

private:
    SampleManager* const sampleManager;
    std::atomic<int> firstType { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InitThread)
};
