#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/**
    A step pattern as a standard MIDI file: type 1, one track, 960 ticks per
    quarter note, a sixteenth note per step, notes of an eighth of a beat.
    Pure: it reads nothing but the pattern it is given, so the export button,
    the tests and anything else that needs the file make the same bytes.
*/
class PatternMidiFile
{
public:
    static constexpr int numPatternSteps = 16;

    /** What the file is made of, as the parameters and the host gave it. */
    struct Pattern
    {
        int pattern = 0;                 // 0 is A, 1 is B
        int sound = 0;                   // clap type 0..3
        int slide = 0;                   // ticks, -120..120; positive is later
        float bpm = 120.0f;
        int timeSigNumerator = 4;
        int timeSigDenominator = 4;
        std::array<int, numPatternSteps> levels {};   // 0..3 per step
    };

    static constexpr int ticksPerQuarterNote = 960;
    static constexpr int ticksPerStep = 240;
    static constexpr int noteLengthTicks = 120;

    /** The clap type's note, the one that plays that type. */
    static constexpr int notes[4] = { 60, 62, 64, 65 };

    /** A step level's velocity, the one the sequencer plays it with. */
    static constexpr int velocities[4] = { 0, 30, 80, 127 };

    /** The track: names, tempo, metre, the notes and the end of track, in ticks. */
    static juce::MidiMessageSequence createSequence (const Pattern& pattern);

    /** The whole file. */
    static juce::MemoryBlock createFile (const Pattern& pattern);

    /** Steps in one bar of the metre: 16 for 4/4, 12 for 3/4, 20 for 5/4. */
    static int numSteps (int timeSigNumerator, int timeSigDenominator);

    /** The tempo event's microseconds per quarter note, within what its three bytes hold. */
    static int tempoMicroseconds (float bpm);

    /** The tempo and the metre the file uses: 120 bpm for a tempo that is not
        a positive number, 4/4 for a metre that is no usable one (see Metre). */
    static Pattern withUsableTiming (Pattern pattern);
};
