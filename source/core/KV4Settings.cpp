/*
 * Keeps the hub where processor, engine and editor share the sound settings and the values derived
 * from them. Setters store a value; some derive at once (close mic type, echo gain, decay step and
 * curve), others only mark a dirty flag that updateForBlock, run on the audio thread each block,
 * takes before it recomputes the mic gains, the clapper positions or the pitch ratio. Clapper
 * slots report triggers back to the hub, which forwards them to its clapper-state listeners, and
 * display-mode and note-on changes go out through their own listener sets.
 */
#include "KV4Settings.h"
#include "SampleManager.h"

#include <algorithm>
#include <cmath>

KV4Settings::KV4Settings (SampleManager* store)
    : sampleManager (store)
{
    // Each slot learns its index and reports to this hub, whose clapperTriggered passes the
    // trigger on to the listeners.
    for (int i = 0; i < numClapperSlots; ++i)
    {
        clapperSlots[i].index = i;
        clapperSlots[i].setOwner (this);
    }

    // The decay starts at 5 seconds, so the step starts at 0.
    updateDecayStep();

    // A second instance created after the library has loaded starts on the clappers.
    if (sampleManager != nullptr && sampleManager->getState() == SampleManager::Loaded)
        setDisplayMode (Visualization);
    else
        setDisplayMode (Loading);
}

KV4Settings::~KV4Settings() = default;

void KV4Settings::clapperTriggered (int clapperIndex, int velocity)
{
    clapperStateListeners.call ([=] (ClapperStateListener& l) { l.clapperTriggered (clapperIndex, velocity); });
}

void KV4Settings::setCloseMicType (float x)
{
    // Rounded to the nearest type: 0.6 gives 1.
    closeMicType = (int) std::round (x);
}

void KV4Settings::setAmbience (float x)
{
    ambience = x;
    gainsDirty.mark();
}

void KV4Settings::setEchoLevel (float x)
{
    // Cubed: 0.5 gives an echo gain of 0.125.
    echoGain = x * x * x;
}

void KV4Settings::setClappers (int n)
{
    clappers = n;
    layoutDirty.mark();
}

void KV4Settings::setSpread (float x)
{
    spread = x;
    layoutDirty.mark();
}

void KV4Settings::setPan (float x)
{
    pan = x;
    layoutDirty.mark();
}

// The ratio depends on the pitch (host or editor thread) and the bend (audio
// thread): only the audio thread computes it, so that it is never written
// from a stale copy of the other field.
void KV4Settings::setPitch (float semitones)
{
    // An unchanged value marks nothing, so repeated host sets cost no recompute.
    if (semitones != pitch.get())
    {
        pitch = semitones;
        pitchDirty.mark();
    }
}

void KV4Settings::setPitchBend (float bend)
{
    if (bend != pitchBend.get())
    {
        pitchBend = bend;
        pitchDirty.mark();
        updatePitchRatio();
    }
}

void KV4Settings::updatePitchRatio()
{
    if (! pitchDirty.take())
        return;

    // Pitch plus seven semitones per unit of bend, clamped to ±7: pitch 5 with bend 0.5 gives 8.5,
    // then 7 and a ratio of about 1.498.
    const float s = std::clamp (pitch.get() + 7.0f * pitchBend.get(), -7.0f, 7.0f);
    pitchRatio = std::abs (s) <= 0.001f ? 1.0f : std::pow (2.0f, s / 12.0f);
}

void KV4Settings::setDecay (float seconds)
{
    decaySeconds = seconds;
    // Below 1 second the curve rises from 0.2 to meet 0.5: 0.5 seconds gives 0.35.
    decayCurve = seconds < 1.0f ? 0.2f + 0.3f * seconds : 0.5f;
    updateDecayStep();
}

void KV4Settings::setSampleRate (double rate)
{
    if (! isUsableSampleRate (rate))
        return;

    sampleRate = (float) rate;
    updateDecayStep();
}

void KV4Settings::updateDecayStep()
{
    const float seconds = decaySeconds;

    // From 4.995 seconds up the step is 0; otherwise one over the decay's length in samples: 1
    // second at 44100 Hz gives about 0.0000227.
    if (seconds + 0.005f >= 5.0f)
        decayStep = 0.0f;
    else
        decayStep = 1.0f / (seconds * sampleRate.get());
}

float KV4Settings::getClapperPosition (int i) const
{
    return clapperSlots[std::clamp (i, 0, numClapperSlots - 1)].position;
}

void KV4Settings::updateForBlock()
{
    // The display leaves loading in the first block after the library has loaded.
    if (getDisplayMode() == Loading && sampleManager != nullptr
        && sampleManager->getState() == SampleManager::Loaded)
        setDisplayMode (Visualization);

    // Take each dirty flag before reading what it covers, so that a setter
    // running during the update is never lost.
    if (gainsDirty.take())
    {
        const float a = ambience;
        // Equal-power balance over a quarter turn: 0.5 gives a close gain of about 0.707 and, with
        // the 1.413 boost, an ambience gain of about 0.999.
        closeGain = std::cos (1.5707964f * a);
        ambienceGain = std::sin (1.5707964f * a) * 1.413f;
    }

    if (layoutDirty.take())
    {
        const int n = std::clamp (clappers.get(), 1, numClapperSlots);
        const float s = spread;
        const float p = pan;
        float positions[numClapperSlots];

        for (int i = 0; i < n; ++i)
            positions[i] = clapperSlots[i].position;

        if (n == 1)
        {
            positions[0] = 0.5f;
        }
        else
        {
            // Spread up to 0.25 stacks every clapper at the centre and 0.75 spreads them evenly
            // from 0 to 1: four clappers at 0.5 sit at 0.25, 0.417, 0.583 and 0.75.
            const float w = std::clamp ((s - 0.25f) * 2.0f, 0.0f, 1.0f);

            for (int i = 0; i < n; ++i)
                positions[i] = (float) i / (float) (n - 1) * w + (1.0f - w) * 0.5f;

            if (s > 0.75f)
            {
                // Above 0.75 the off-centre clappers move towards their edge; at spread 1 they
                // reach 0 or 1, and those between 0.49 and 0.51 stay put.
                const float e = (s - 0.75f) * 4.0f;

                for (int i = 0; i < n; ++i)
                {
                    const float x = positions[i];

                    if (x > 0.51f)
                        positions[i] = x + e * (1.0f - x);
                    else if (x < 0.49f)
                        positions[i] = x - e * x;
                }
            }
        }

        // Pan narrows the field to 1 - |p| and shifts it: p 0.5 maps positions into 0.5 to 1, and
        // p -0.5 into 0 to 0.5.
        if (p != 0.0f)
            for (int i = 0; i < n; ++i)
                positions[i] = std::max (p, 0.0f) + (1.0f - std::abs (p)) * positions[i];

        for (int i = 0; i < n; ++i)
            clapperSlots[i].position = positions[i];

        clapperStateListeners.call ([] (ClapperStateListener& l) { l.clapperLayoutChanged(); });
    }

    // A pitch set since the last block gets its ratio here.
    updatePitchRatio();
}

void KV4Settings::setDisplayMode (DisplayMode mode)
{
    // Stored before the listeners run, so that any of them reading getDisplayMode sees the new
    // mode.
    displayModeValue = (int) mode;
    displayModeListeners.call ([mode] (DisplayModeListener& l) { l.displayModeChanged (mode); });
}

void KV4Settings::notifyClapperTriggered (int clapperIndex, int velocity)
{
    // An index outside the eight slots is ignored.
    if (clapperIndex >= 0 && clapperIndex < numClapperSlots)
        clapperSlots[clapperIndex].notifyTriggered (velocity);
}

void KV4Settings::notifyNoteOn (int sound)
{
    noteOnListeners.call ([sound] (NoteOnListener& l) { l.noteOn (sound); });
}
