#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ExportFolder.h"
#include "InitThread.h"
#include "KV4Parameters.h"
#include "KV4Settings.h"
#include "SampleManager.h"
#include "Sequencer.h"
#include "StateRestorer.h"
#include "VoicePool.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

/**
    The plug-in's processor: owns the parameter state, the settings hub, the
    output volume, the audition state and the loader thread, and holds the
    process-wide sample store. Once per block it copies the host transport
    into the hub, turns MIDI note-ons and the pitch wheel into claps and pitch
    bend, renders and applies the output gain.
*/
class KV4AudioProcessor : public juce::AudioProcessor,
                          public juce::AudioProcessorValueTreeState::Listener,
                          public Sequencer::Listener,
                          public StateRestorer
{
public:
    KV4AudioProcessor();

    /** Plays from the given store instead of the process-wide one; for
        benchmarks and tools that bring their own library. */
    explicit KV4AudioProcessor (SampleManager& store);

    ~KV4AudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;

    /** JUCE's bypass, plus an audition note-off still due, so that the host
        holds no note for the length of the bypass. */
    using AudioProcessor::processBlockBypassed;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Takes a state this plug-in saved, or an earlier form of it; false, and
        nothing changed, for anything else. */
    bool restoreState (const void* data, int sizeInBytes) override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    void sequencerStepTriggered (Sequencer* source, int velocity, int sampleOffset) override;
    void sequencerChanged (Sequencer* source) override;

    // Editor accessors (message thread)
    KV4Settings& getSettings() noexcept      { return settings; }
    Sequencer& getSequencer() noexcept       { return sequencer; }
    bool isHostPlaying() const noexcept      { return hostIsPlaying.load(); }

    /** Where this instance's editors export the pattern. */
    ExportFolder& getExportFolder() noexcept { return exportFolder; }

    /** Plays a clap of the selected type in the next block and sends its MIDI
        note; dropped while the previous audition's note-off is still due.
        Message thread. */
    void triggerAudition (int velocity);

    /** Clap type of a MIDI note (C, D, E, F of any octave), or -1. */
    static int getSoundForNote (int note) noexcept;

    /** The host's position as the block loop sees it: JUCE's defaults where
        the host gives nothing, and a sane tempo and metre where it gives
        nonsense. */
    static juce::AudioPlayHead::CurrentPositionInfo readPosition (juce::AudioPlayHead* playHead);

private:
    friend struct KV4AudioProcessorProbe;

    /** Null: the process-wide store. */
    explicit KV4AudioProcessor (SampleManager* storeToUse);

    void createParameters();
    void registerParameter (std::unique_ptr<KV4Parameters::Parameter> parameter);
    void restoreParameters (const juce::XmlElement& tree);
    void waitForLibraryWhenOffline();
    void handleMidiInput (const juce::MidiBuffer& midiMessages, int numSamples);
    void processAudition (juce::MidiBuffer& out, int numSamples);
    void renderVoices (juce::AudioBuffer<float>& buffer);
    void applyOutputGain (juce::AudioBuffer<float>& buffer, int numSamples);

    static constexpr float fixedOutputGain = 2.0f;
    static constexpr double volumeRampSeconds = 0.05;
    static constexpr size_t midiOutputBytes = 2048;

    /** How long an offline render waits for the library before it renders
        without it, as a real-time one does. */
    static constexpr int offlineLoadWaitMilliseconds = 30000;

    /** MIDI notes of the audition, by clap type: C, D, E and F from note 60. */
    static constexpr int auditionNotes[4] = { 60, 62, 64, 65 };

    /** One eighth of a beat in samples; a tempo that is not a positive number
        counts as 120 bpm. */
    static int auditionLength (float sampleRate, float bpm) noexcept;

    /** Keeps JUCE's message thread from running while held; nothing when
        taken on that thread or without a message manager. The parameter
        state starts a timer that walks its parameters there (in a plug-in on
        Linux, JUCE's own thread) while the constructor is still adding them.
        Taking it posts a message and waits until the message thread handles
        it, so a processor built on another thread needs a message thread
        that is dispatching: one that is blocked, or not running its message
        loop, leaves the constructor waiting for ever. */
    struct MessageThreadHold
    {
        MessageThreadHold();
        void release() { lock.reset(); }

        std::optional<juce::MessageManagerLock> lock;
    };

    // The store first: the first instance reads the data file, which need not
    // hold the message thread.
    juce::SharedResourcePointer<SampleManager> sampleManager;
    SampleManager& store;
    MessageThreadHold constructionHold;   // released at the end of the constructor
    juce::AudioProcessorValueTreeState parameters { *this, nullptr };
    float sampleRate = 44100.0f;
    Sequencer sequencer;
    std::unique_ptr<InitThread> initThread;
    bool offlineWaitTimedOut = false;   // audio thread; cleared by prepareToPlay
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> volumeGain { 0.0f };
    std::atomic<bool> hostIsPlaying { false };
    int auditionNote = 0;
    std::uint8_t auditionVelocity = 0;
    std::atomic<int> auditionCountdown { 0 };
    // Beside the count: a note-off due at sample 0 of a block still counts 0.
    std::atomic<bool> auditionNoteOffDue { false };
    std::atomic<bool> auditionPending { false };
    juce::CriticalSection auditionLock;
    int auditionSoundingNote = 0;   // audio thread only
    KV4Settings settings { &store };
    VoicePool voicePool { &settings };

    // Volume targets set off the audio thread reach the smoother through this.
    std::atomic<float> volumeTarget { 1.0f };

    // The last finite value that reached the engine, per parameter, so that a
    // save never writes a value the engine ignored.
    std::array<RelaxedAtomic<float>, KV4Parameters::numParameters> acceptedValues;

    // The block's MIDI output. Kept as a member and sized in prepareToPlay:
    // swapping a fresh buffer into the host's each block would leave the host
    // wrapper to reallocate its own on the audio thread.
    juce::MidiBuffer generated;

    ExportFolder exportFolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KV4AudioProcessor)
};
