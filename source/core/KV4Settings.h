#pragma once

#include "ClapperStateListener.h"
#include "DirtyFlag.h"
#include "DisplayModeListener.h"
#include "ListenerSet.h"
#include "NoteOnListener.h"
#include "RelaxedAtomic.h"

class SampleManager;

/** One clapper position of the hub. */
struct ClapperSlot
{
    RelaxedAtomic<float> position { 0.5f };
    int index = 0;
    ClapperStateListener* owner = nullptr;

    void setOwner (ClapperStateListener* newOwner) { owner = newOwner; }

    void notifyTriggered (int velocity)
    {
        if (owner != nullptr)
            owner->clapperTriggered (index, velocity);
    }
};

/** Yields 1, 2, ..., modulus, 1, 2, ... */
struct RoundRobinCounter
{
    explicit RoundRobinCounter (int m) : modulus (m) {}

    int next()
    {
        current = current % modulus + 1;
        return current;
    }

    int modulus;
    int current = 0;
};

/**
    Where the processor, the engine and the editor meet: the sound parameters
    as last set, values derived from them, the host tempo, the round robins,
    the display mode and three listener sets. Fields are single values stored
    and loaded whole; derived values are recomputed in updateForBlock().
*/
class KV4Settings : public ClapperStateListener
{
public:
    explicit KV4Settings (SampleManager* store);
    ~KV4Settings() override;

    void clapperTriggered (int clapperIndex, int velocity) override;

    // Setters of the parameter routing
    void setCloseMicType (float x);
    void setAmbience (float x);
    void setEchoLevel (float x);
    void setClappers (int n);
    void setSpread (float x);
    void setPan (float x);
    void setPitch (float semitones);

    /** Audio thread (the pitch wheel): the ratio follows at once, for the
        claps after the wheel message in the same block. */
    void setPitchBend (float bend);
    void setDecay (float seconds);

    /** A rate that is not a usable sample rate is ignored: the step divides by it. */
    void setSampleRate (double rate);

    /** Finite, from 1 Hz to 10 MHz. */
    static bool isUsableSampleRate (double rate) noexcept   { return rate >= 1.0 && rate <= 1.0e7; }

    // Getters
    float getAmbience() const           { return ambience; }
    float getPitch() const              { return pitch; }
    int getClappers() const             { return clappers; }
    float getSpread() const             { return spread; }
    float getPan() const                { return pan; }
    float getEchoGain() const           { return echoGain; }
    int getCloseMicType() const         { return closeMicType; }
    float getCloseGain() const          { return closeGain; }
    float getAmbienceGain() const       { return ambienceGain; }
    float getPitchRatio() const         { return pitchRatio; }
    float getDecayStep() const          { return decayStep; }
    float getDecayCurve() const         { return decayCurve; }
    DisplayMode getDisplayMode() const  { return (DisplayMode) displayModeValue.get(); }
    float getClapperPosition (int i) const;

    int nextClapRoundRobin()            { return clapRoundRobin.next(); }
    int nextEchoRoundRobin()            { return echoRoundRobin.next(); }

    /** Audio thread, every block, after tempo and time signature are copied in. */
    void updateForBlock();

    void setDisplayMode (DisplayMode mode);

    void addClapperStateListener (ClapperStateListener* l)    { clapperStateListeners.add (l); }
    void removeClapperStateListener (ClapperStateListener* l) { clapperStateListeners.remove (l); }
    void addDisplayModeListener (DisplayModeListener* l)      { displayModeListeners.add (l); }
    void removeDisplayModeListener (DisplayModeListener* l)   { displayModeListeners.remove (l); }
    void addNoteOnListener (NoteOnListener* l)                { noteOnListeners.add (l); }
    void removeNoteOnListener (NoteOnListener* l)             { noteOnListeners.remove (l); }

    /** Message thread, delayed by the clap voice. */
    void notifyClapperTriggered (int clapperIndex, int velocity);
    void notifyNoteOn (int sound);

    // Engine-facing fields, written and read directly.
    RelaxedAtomic<float> bpm { 120.0f };
    RelaxedAtomic<int> timeSigNumerator { 4 };
    RelaxedAtomic<int> timeSigDenominator { 4 };
    RelaxedAtomic<int> soundType { 0 };
    RelaxedAtomic<float> tilt { 0.0f };
    RelaxedAtomic<float> slop { 0.3f };
    RelaxedAtomic<int> voiceCount { 8 };
    RelaxedAtomic<float> midGain { 0.0f };
    RelaxedAtomic<float> compression { 0.33f };
    RelaxedAtomic<float> strength { 1.0f };
    SampleManager* const sampleManager;

    static constexpr int numClapperSlots = 8;
    ClapperSlot clapperSlots[numClapperSlots];

private:
    void updatePitchRatio();
    void updateDecayStep();

    RelaxedAtomic<float> pitch { 0.0f };
    RelaxedAtomic<float> pitchBend { 0.0f };
    RelaxedAtomic<float> pitchRatio { 1.0f };
    RelaxedAtomic<int> closeMicType { 1 };
    RelaxedAtomic<float> ambience { 0.5f };
    RelaxedAtomic<float> echoGain { 0.0f };
    RelaxedAtomic<float> closeGain { 0.5f };
    RelaxedAtomic<float> ambienceGain { 0.5f };
    RelaxedAtomic<int> clappers { 4 };
    RelaxedAtomic<float> spread { 0.75f };
    RelaxedAtomic<float> pan { 0.0f };
    DirtyFlag gainsDirty { true };
    DirtyFlag layoutDirty { true };
    DirtyFlag pitchDirty;
    RelaxedAtomic<float> sampleRate { 44100.0f };
    RelaxedAtomic<float> decaySeconds { 5.0f };
    RelaxedAtomic<float> decayStep { 0.0f };
    RelaxedAtomic<float> decayCurve { 0.5f };
    RelaxedAtomic<int> displayModeValue { Loading };
    RoundRobinCounter clapRoundRobin { 13 };
    RoundRobinCounter echoRoundRobin { 5 };

    ListenerSet<ClapperStateListener> clapperStateListeners;
    ListenerSet<DisplayModeListener> displayModeListeners;
    ListenerSet<NoteOnListener> noteOnListeners;

};
