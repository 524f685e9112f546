#pragma once

// Pieces of the fixed renders through the real processor, shared by the
// fingerprint test and the processor benchmark: a steady 120 bpm transport
// and the heaviest setting of the engine.

#include "KV4AudioProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace scenario
{
    /** A steady tempo (120 bpm unless set) in 4/4 from sample 0; the caller
        advances `samples`. */
    struct SteadyTransport : juce::AudioPlayHead
    {
        explicit SteadyTransport (double rate = 48000.0) : sampleRate (rate) {}

        juce::Optional<PositionInfo> getPosition() const override
        {
            const double ppq = samples / sampleRate * (bpm / 60.0);

            PositionInfo info;
            info.setBpm (bpm);
            info.setTimeSignature (TimeSignature { 4, 4 });
            info.setIsPlaying (playing);
            info.setTimeInSamples ((juce::int64) samples);
            info.setTimeInSeconds (samples / sampleRate);
            info.setPpqPosition (ppq);
            info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
            return info;
        }

        double sampleRate;
        double bpm = 120.0;
        bool playing = false;
        double samples = 0.0;
    };

    /** Sets a parameter by ID in its own units; a wrong ID stops the run,
        so that a scenario never quietly renders something else. */
    inline void setParameter (KV4AudioProcessor& p, const juce::String& id, float value)
    {
        for (auto* parameter : p.getParameters())
        {
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            {
                if (ranged->getParameterID() == id)
                {
                    ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
                    return;
                }
            }
        }

        std::fprintf (stderr, "no parameter \"%s\"\n", id.toRawUTF8());
        std::abort();
    }

    /** Eight clappers with a full echo, compression and presence, the
        sequencer off: the most work one clap can make. */
    inline void setWorstCase (KV4AudioProcessor& p)
    {
        setParameter (p, "clappers", 8.0f);
        setParameter (p, "echo_level", 1.0f);
        setParameter (p, "decay", 1.0f);
        setParameter (p, "comp", 1.0f);
        setParameter (p, "mid_gain", 1.0f);
        setParameter (p, "auto_rhythm", 0.0f);
    }
}
