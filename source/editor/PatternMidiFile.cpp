/*
 * Turns a step pattern into a one-track standard MIDI file. createFile wraps createSequence, which
 * first passes the pattern through withUsableTiming, then places one note pair per nonzero step,
 * 240 ticks apart, repeating the sixteen levels until a bar of the metre is full. Nothing outside
 * the given Pattern is read.
 */
#include "PatternMidiFile.h"
#include "Metre.h"

#include <cmath>

PatternMidiFile::Pattern PatternMidiFile::withUsableTiming (Pattern p)
{
    // The negated test also catches NaN, so NaN, infinite, zero and negative tempos all become
    // 120.
    if (! (std::isfinite (p.bpm) && p.bpm > 0.0f))
        p.bpm = 120.0f;

    const auto metre = Metre::fromHost (p.timeSigNumerator, p.timeSigDenominator);
    p.timeSigNumerator = metre.numerator;
    p.timeSigDenominator = metre.denominator;

    return p;
}

int PatternMidiFile::numSteps (int numerator, int denominator)
{
    // Sixteenths per bar, truncated by integer division: 6/8 gives 96 / 8 = 12, and 7/8 gives 112
    // / 8 = 14.
    return (numerator * 16) / denominator;
}

int PatternMidiFile::tempoMicroseconds (float bpm)
{
    // Single precision, in this order, truncated: 120 bpm is 500000, 90 is 666666.
    const float micros = 60000.0f / bpm * 1000.0f;
    constexpr float largest = (float) 0xffffff;

    // 0xffffff is the largest value the tempo event's three bytes hold; a very slow tempo is
    // clamped to it, and jmax keeps an extreme tempo at no less than 1.
    if (! (micros < largest))
        return 0xffffff;

    return juce::jmax (1, (int) micros);
}

juce::MidiMessageSequence PatternMidiFile::createSequence (const Pattern& original)
{
    const auto p = withUsableTiming (original);
    const int steps = numSteps (p.timeSigNumerator, p.timeSigDenominator);
    // A clap type outside 0..3 plays the nearest end's note.
    const int note = notes[juce::jlimit (0, 3, p.sound)];

    juce::MidiMessageSequence seq;
    seq.addEvent (juce::MidiMessage::textMetaEvent (3, juce::String ("VLM Pattern ") + (p.pattern == 0 ? "A" : "B")));
    seq.addEvent (juce::MidiMessage::textMetaEvent (4, "Velmora"));
    seq.addEvent (juce::MidiMessage::tempoMetaEvent (tempoMicroseconds (p.bpm)));
    seq.addEvent (juce::MidiMessage::timeSignatureMetaEvent (p.timeSigNumerator, p.timeSigDenominator));

    for (int i = 0; i < steps; ++i)
    {
        // Bars longer than sixteen steps reuse the levels: in 5/4, step 17 plays level 1.
        const int level = p.levels[(size_t) (i % numPatternSteps)];

        if (level <= 0)
            continue;

        // A level above 3 plays at 127.
        const auto velocity = (juce::uint8) velocities[juce::jmin (level, 3)];
        // The slide moves every note alike: slide -120 on step 0 in 4/4 gives -120, which wraps to
        // 3840 - 120 = 3720.
        int t = ticksPerStep * i + p.slide;

        // A step slid before the bar's start sounds at the end of the pattern instead.
        if (t < 0)
            t += ticksPerStep * steps;

        seq.addEvent (juce::MidiMessage::noteOn (1, note, velocity), t);
        seq.addEvent (juce::MidiMessage::noteOff (1, note, velocity), t + noteLengthTicks);
    }

    // The track ends one step after the bar: tick 4080 in 4/4.
    seq.addEvent (juce::MidiMessage::endOfTrack(), ticksPerStep * steps + ticksPerStep);
    return seq;
}

juce::MemoryBlock PatternMidiFile::createFile (const Pattern& pattern)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);
    file.addTrack (createSequence (pattern));

    juce::MemoryOutputStream out;
    file.writeTo (out, 1);
    return out.getMemoryBlock();
}
