#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "ListenerSet.h"

#include <array>
#include <atomic>
#include <exception>
#include <memory>

/**
    The process-wide store of decoded recordings, shared by all plug-in
    instances through juce::SharedResourcePointer. Construction opens the
    data file; load() reads, descrambles and decodes it on the loader thread;
    getSample() hands buffers to the audio thread without waiting.
*/
class SampleManager : public juce::AudioFormatManager
{
public:
    enum State
    {
        Idle = 0,
        Decoding = 1,
        Loaded = 2,
        Failed = 3
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void loadingStateChanged (int state) = 0;
        virtual void loadingProgressChanged() = 0;
    };

    static constexpr int numRecordings = 714;

    /** Reads the data file at the build's fixed path (VELMORA_DATA_FILE). */
    SampleManager();

    /** Reads the given data file; for the tools and the tests. */
    explicit SampleManager (const juce::File& dataFile);

    ~SampleManager();

    static juce::File getDataFile();

    void load (int firstType);

    /** Audio thread: never waits, never allocates. Null when not stored. */
    const juce::AudioBuffer<float>* getSample (int type, int velocityLayer, int microphone, int variation) const;

    static int makeKey (int type, int velocityLayer, int microphone, int variation);

    State getState() const;

    /** True once no more recordings will be stored: the load has ended,
        loaded or failed, or the data file could not be read at all. */
    bool hasFinishedLoading() const noexcept;

    /** Blocks until hasFinishedLoading() or the time-out; true if it has.
        Never called where a real-time thread would wait. */
    bool waitUntilFinishedLoading (int timeoutMilliseconds) const;

    juce::String getErrorMessage() const;
    float getProgress() const;

    void addListener (Listener*);
    void removeListener (Listener*);

    // Implementation details below belong to SampleManager.cpp.
private:
    using Buffer = juce::AudioBuffer<float>;

    // The decoded recordings: one slot per recording of the library, filled
    // once by the loader and never replaced, so the audio thread reads a slot
    // without a lock. The buffers themselves are owned beside the slots.
    // Where the decoded audio lives when the system can give it stretches
    // of memory; the buffers then refer to it.
    struct Arena;
    std::unique_ptr<Arena> arena;

    std::array<std::atomic<const Buffer*>, (size_t) numRecordings> samples {};
    std::array<std::unique_ptr<Buffer>, (size_t) numRecordings> sampleStorage;

    std::atomic<int> state { Idle };

    // Set once, after the last recording has been stored or the load failed.
    std::atomic<bool> finishedLoading { false };
    juce::WaitableEvent finishedEvent { true };

    // Read by the loading screen while the loader may replace it: the lock
    // is held only while the string handle is copied.
    juce::String errorMessage;
    mutable juce::SpinLock errorLock;

    juce::CriticalSection loadLock;
    std::atomic<float> loadedCount { 0.0f };
    // The data file, opened at construction and read with plain reads while
    // loading, so that a file changed on disk meanwhile reads as short or
    // damaged data rather than faulting. Closed when the load ends.
    class DataFile;
    std::unique_ptr<DataFile> dataFile;
    ListenerSet<Listener> listeners;

    void setState (State newState);
    /** Stores the state and tells every listener; what the first one that
        threw threw, or null. */
    std::exception_ptr announceState (State newState) noexcept;
    void markFinished() noexcept;
    void notifyProgress();
    void setErrorMessage (const juce::String& text) noexcept;
    void openDataFile (const juce::File& file);
    void releaseDataFile() noexcept;

    void decodeLibrary (int firstType);
    void decodeAll (juce::ZipFile& archive, int firstType, juce::int64 fileSize);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleManager)
};
