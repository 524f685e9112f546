#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

#include "ListenerSet.h"
#include "Metre.h"
#include "RelaxedAtomic.h"

/**
    Plays one of two 16-step patterns on a sixteenth-note grid in time with
    the host's transport. process() is called once per block on the audio
    thread and reports every step boundary that falls into the block.

    The pattern, the switch and the slide are copies that the parameter
    routing pushes in from any thread; each is stored and loaded whole.
*/
class Sequencer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A step with a level above 0 starts in the current block at sampleOffset. */
        virtual void sequencerStepTriggered (Sequencer* sequencer, int velocity, int sampleOffset) = 0;

        /** The play state, the on/off switch or the current step changed. */
        virtual void sequencerChanged (Sequencer* sequencer) = 0;
    };

    static constexpr int numPatterns = 2;
    static constexpr int numSteps = 16;
    static constexpr int numLevels = 4;

    /** Claps on beats 2 and 4; also the defaults of the step parameters. */
    static constexpr std::array<int, numSteps> defaultPattern { 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0 };

    /** MIDI velocity of each step level. */
    static constexpr std::array<int, numLevels> stepVelocities { 0, 30, 80, 127 };

    Sequencer();
    ~Sequencer() = default;

    /** Scans one block against the host position. Audio thread. */
    void process (int numSamples, const juce::AudioPlayHead::CurrentPositionInfo& position);

    void setEnabled (bool shouldBeEnabled);
    bool isEnabled() const noexcept                 { return enabled; }

    void setSlide (float amount)                    { slideAmount = amount; }
    float getSlide() const noexcept                 { return slideAmount; }

    void setPattern (int pattern);
    int getPattern() const noexcept                 { return currentPattern; }

    void setStep (int pattern, int step, int level);
    int getStep (int pattern, int step) const noexcept;

    void setSampleRate (double newSampleRate)       { sampleRate = newSampleRate; }

    int getCurrentStep() const noexcept             { return currentStep; }

    void addListener (Listener* listener)           { listeners.add (listener); }
    void removeListener (Listener* listener)        { listeners.remove (listener); }

private:
    struct Grid;

    void notifyChanged();
    void notifyStepTriggered (int velocity, int sampleOffset);
    void enterStep (const Grid& grid, std::int64_t step, bool atBoundary, double distance);
    bool hostPlayedOn (const Grid& grid, juce::int64 timeInSamples, double hostPpq, double preroll,
                       double beatsPerSample, double tolerance) const noexcept;
    bool clockTicked (juce::int64 timeInSamples) const noexcept;

    ListenerSet<Listener> listeners;
    RelaxedAtomic<bool> enabled { true };
    RelaxedAtomic<bool> hostPlaying { false };
    RelaxedAtomic<float> slideAmount { 0.0f };
    RelaxedAtomic<double> sampleRate { 44100.0 };
    static constexpr int stepsPerBeat = 4;
    double lastPpq = -100.0;       // position used for the previous scanned block
    RelaxedAtomic<int> currentStep { 0 };
    RelaxedAtomic<int> currentPattern { 0 };
    std::array<std::array<RelaxedAtomic<int>, numSteps>, numPatterns> patterns;

    // Where the previous scanned block left the grid, so that consecutive
    // blocks continue the scan instead of re-entering a step (audio thread).
    bool hasScanPosition = false;
    double scanPosition = 0.0;     // slid grid position at the end of the previous block
    double lastHostPpq = -100.0;   // folded host position of the previous block, as reported
    double lastPreroll = 0.0;
    double scanLead = 0.0;         // how far the scan ran ahead of the host's own reports
    double lastBeatsPerSample = 0.0;   // tempo and length of the previous scanned block
    double lastScanSamples = 0.0;
    juce::int64 lastTimeInSamples = 0;
    bool clockKeepsPace = true;    // the host's sample clock advances by the blocks it plays
    bool scanInterrupted = false;  // blocks went by unscanned (stopped, or switched off)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Sequencer)
};
