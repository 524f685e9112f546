#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

/**
    A play head that the host drives: it reports whatever transport it holds
    (also nonsense, for tests) and moves on by each rendered block.
*/
class HostPlayHead : public juce::AudioPlayHead
{
public:
    struct Transport
    {
        double bpm = 120.0;
        int numerator = 4;
        int denominator = 4;
        double ppq = 0.0;           // position at the start of the next block
        bool playing = false;
        bool recording = false;
        bool looping = false;
        double loopStart = 0.0;     // quarter notes
        double loopEnd = 0.0;
    };

    Transport transport;

    /** False: the play head answers with no position at all. */
    bool available = true;

    juce::Optional<PositionInfo> getPosition() const override;

    /** Moves the transport on by a block: while playing, ppq advances with
        the tempo and wraps at the loop end. */
    void advance (int numSamples, double sampleRate);

    /** Start of the bar that holds ppq, for the transport's metre. */
    double barStartFor (double ppq) const;
    double barLengthInQuarters() const;

    juce::int64 getTimeInSamples() const noexcept { return timeInSamples; }
    void setTimeInSamples (juce::int64 t) noexcept { timeInSamples = t; }

private:
    juce::int64 timeInSamples = 0;
};

/**
    Loads a .vst3 bundle through JUCE's VST3 hosting and drives it like a
    host: rate and block size, a controllable play head, MIDI queued at
    sample positions, rendering in blocks, MIDI output with its positions,
    and the plug-in's state. Message thread only.
*/
class PluginHost
{
public:
    struct TimedMidi
    {
        juce::MidiMessage message;
        juce::int64 samplePosition = 0;   // from the start of rendering
    };

    PluginHost();
    ~PluginHost();

    PluginHost (const PluginHost&) = delete;
    PluginHost& operator= (const PluginHost&) = delete;

    /** Scans the bundle and creates one instance of its first plug-in. */
    bool load (const juce::File& bundle, juce::String& error);
    bool isLoaded() const noexcept { return plugin != nullptr; }
    void unload();

    juce::AudioPluginInstance& getPlugin() const;
    const juce::PluginDescription& getDescription() const noexcept { return description; }
    const juce::File& getBundle() const noexcept { return bundleFile; }

    /** Offline: the plug-in is told, at the next prepare and in every block,
        that it renders faster or slower than real time (VST3 kOffline), as a
        host's export does. Off by default: a live host. */
    void setOffline (bool shouldBeOffline) noexcept { offline = shouldBeOffline; }
    bool isOffline() const noexcept { return offline; }

    /** prepareToPlay on the plug-in; also resets the render position. */
    void prepare (double sampleRate, int blockSize);
    void release();
    bool isPrepared() const noexcept { return prepared; }

    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept     { return blockSize; }

    HostPlayHead& getPlayHead() noexcept  { return playHead; }

    /** Queues an event at an absolute sample position (from the start of rendering). */
    void addMidi (const juce::MidiMessage& message, juce::int64 samplePosition);
    void addNote (int note, int velocity, juce::int64 samplePosition, juce::int64 lengthInSamples);
    void clearPendingMidi() { pendingMidi.clear(); }

    /** Samples rendered since prepare. */
    juce::int64 getRenderPosition() const noexcept { return renderPosition; }

    using ProgressCallback = std::function<void (juce::int64 done, juce::int64 total)>;

    /** Renders numSamples in blocks of the prepared size (the last one may be
        shorter) and returns them. Queued MIDI that falls inside goes in. */
    juce::AudioBuffer<float> render (juce::int64 numSamples, const ProgressCallback& progress = {});

    /** One block of n samples into dest (which must hold 2 channels). */
    void renderBlock (juce::AudioBuffer<float>& dest, int startSample, int n);

    /** Told right before and right after each processBlock of renderBlock,
        on the rendering thread; the tests count what the plug-in does in between. */
    struct BlockObserver
    {
        virtual ~BlockObserver() = default;
        virtual void blockStarting() = 0;
        virtual void blockFinished (int numSamples) = 0;
    };

    void setBlockObserver (BlockObserver* observer) noexcept { blockObserver = observer; }

    const std::vector<TimedMidi>& getMidiOutput() const noexcept { return midiOutput; }
    void clearMidiOutput() { midiOutput.clear(); }

    /** The hosting layer's state (JUCE's XML around the plug-in's chunks). */
    juce::MemoryBlock getState() const;
    void setState (const juce::MemoryBlock& state);

    /** The plug-in component's own state chunk, as a VST3 host stores it. */
    juce::MemoryBlock getComponentState() const;
    bool setComponentState (const juce::MemoryBlock& chunk);

    /** The hosted IComponent (a Steinberg::Vst::IComponent*), or null. */
    void* getComponentPointer() const;

private:
    juce::File bundleFile;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    HostPlayHead playHead;

    double sampleRate = 44100.0;
    int blockSize = 512;
    bool prepared = false;
    bool offline = false;
    juce::int64 renderPosition = 0;
    BlockObserver* blockObserver = nullptr;

    std::deque<TimedMidi> pendingMidi;    // kept sorted by position; due events leave from the front
    std::vector<TimedMidi> midiOutput;
    juce::MidiBuffer blockMidi;
};
