/*
 * Tests the audio processor's note map, pitch wheel, transport reading, output gain, volume ramp,
 * bus layout and, with a decoded store, its rendered audio. FixedPlayHead lets a test give the
 * processor any transport position, or none. runBlock and renderNotes push MIDI through
 * processBlock in blocks of at most 512 samples, and firstSound finds where the output starts.
 * Most tests read results back from the settings hub, or through KV4AudioProcessorProbe from
 * private state such as the volume ramp. The later tests load the library through DecodedStore so
 * voices have samples to play.
 */
#include <gtest/gtest.h>

#include "EngineFixtures.h"
#include "KV4AudioProcessor.h"
#include "KV4AudioProcessorProbe.h"
#include "PatternMidiFile.h"
#include "RealtimeGuard.h"
#include "VoicePool.h"

#include <cmath>
#include <limits>

using engine_test::DecodedStore;

namespace
{
    // Play head whose answer the test sets directly. With answers false it returns an empty
    // Optional, as a host without a position does.
    struct FixedPlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            if (! answers)
                return {};

            return info;
        }

        PositionInfo info;
        bool answers = true;
    };

    // The ppq position is fixed at 8, so only tempo, metre and play state vary unless the test
    // overrides it.
    FixedPlayHead::PositionInfo makePosition (double bpm, int numerator, int denominator, bool playing)
    {
        FixedPlayHead::PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, denominator });
        info.setIsPlaying (playing);
        info.setPpqPosition (8.0);
        return info;
    }

    // Runs one block on a fresh stereo buffer of n samples. The MIDI buffer is passed by
    // reference, so the caller sees what the processor leaves in it.
    void runBlock (KV4AudioProcessor& p, juce::MidiBuffer& midi, int n = 512)
    {
        juce::AudioBuffer<float> buffer (2, n);
        p.processBlock (buffer, midi);
    }

    // Equal-tempered ratio: 12 semitones give 2.0, and 7 give about 1.498.
    float ratioFor (float semitones) { return std::pow (2.0f, semitones / 12.0f); }

    /** Renders n samples with the given note-ons (note, position) in its first block. */
    juce::AudioBuffer<float> renderNotes (KV4AudioProcessor& p, std::initializer_list<std::pair<int, int>> notes, int n)
    {
        juce::AudioBuffer<float> out (2, n);
        juce::MidiBuffer midi;

        for (const auto& [note, position] : notes)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), position);

        // Splits n into blocks of at most 512, e.g. 4096 → 8 blocks. The note-ons reach only the
        // first block, since midi is cleared after each one, so positions must be below 512.
        for (int start = 0; start < n; start += 512)
        {
            const int len = juce::jmin (512, n - start);
            // A view into out's channels at offset start, so the processor writes the output in
            // place.
            juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, len);
            p.processBlock (block, midi);
            midi.clear();
        }

        return out;
    }

    // Index of the first sample that is non-zero on either channel, or -1 for silence.
    int firstSound (const juce::AudioBuffer<float>& b)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (b.getSample (0, i) != 0.0f || b.getSample (1, i) != 0.0f)
                return i;

        return -1;
    }
}

TEST (KV4AudioProcessor, NoteMapPlaysCDEFInEveryOctave)
{
    struct Case { int note; int sound; };

    // Pitch classes 0, 2, 4 and 5 (C, D, E, F) give sounds 0 to 3, and any other class gives -1:
    // 124 = 10·12 + 4 → 2, 125 → class 5 → 3, 127 → class 7 → -1.
    const Case cases[] = {
        { 0, 0 }, { 60, 0 }, { 120, 0 }, { 61, -1 }, { 62, 1 }, { 63, -1 }, { 64, 2 },
        { 65, 3 }, { 125, 3 }, { 66, -1 }, { 67, -1 }, { 71, -1 }, { 127, -1 }, { 2, 1 }, { 124, 2 },
    };

    for (const auto c : cases)
        EXPECT_EQ (KV4AudioProcessor::getSoundForNote (c.note), c.sound) << "note " << c.note;
}

TEST (KV4AudioProcessor, PitchWheelSetsTheBend)
{
    KV4AudioProcessor p;
    p.prepareToPlay (44100.0, 512);

    struct Case { int wheel; float ratio; };

    // The wheel bends ±7 semitones around centre 8192. 16383 is 8191 steps up, giving 7·8191/8192
    // semitones; 12288 is 4096 up, giving 3.5; 0 gives the full −7.
    const Case cases[] = {
        { 16383, ratioFor (7.0f * 8191.0f / 8192.0f) },
        { 8192,  1.0f },
        { 0,     ratioFor (-7.0f) },
        { 12288, ratioFor (3.5f) },
    };

    for (const auto c : cases)
    {
        juce::MidiBuffer midi;
        // Offset 17 places the wheel event inside the block rather than at its start.
        midi.addEvent (juce::MidiMessage::pitchWheel (1, c.wheel), 17);
        runBlock (p, midi);
        EXPECT_FLOAT_EQ (p.getSettings().getPitchRatio(), c.ratio) << "wheel " << c.wheel;
    }

    // A note-on of velocity 0 is neither a clap nor a wheel message.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), 0);
    runBlock (p, midi);
    // The ratio stays at the 3.5 semitones left by the last wheel case.
    EXPECT_FLOAT_EQ (p.getSettings().getPitchRatio(), ratioFor (3.5f));

    p.releaseResources();
}

TEST (KV4AudioProcessor, MidiOutputHoldsNoInputEventAndNothingAllocates)
{
    KV4AudioProcessor p;
    p.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    // A 100-byte SysEx message: F0 start, 98 data bytes kept to 7 bits, F7 end.
    juce::uint8 sysEx[100];

    for (int i = 0; i < 100; ++i)
        sysEx[i] = (juce::uint8) (i & 0x7f);

    sysEx[0] = 0xf0;
    sysEx[99] = 0xf7;
    // A note-on and a pitch-wheel message each missing their last data byte. The final ratio check
    // shows the short wheel did not replace the 9000 sent just before it.
    const juce::uint8 truncatedNote[] = { 0x90, 60 };
    const juce::uint8 truncatedWheel[] = { 0xe0, 0 };

    for (int block = 0; block < 4; ++block)
    {
        juce::MidiBuffer midi;
        // Reserves room first, so adding events allocates outside the guard.
        midi.ensureSize (4096);
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);
        midi.addEvent (juce::MidiMessage::noteOn (2, 61, (juce::uint8) 100), 11);
        midi.addEvent (juce::MidiMessage::noteOn (1, 65, (juce::uint8) 0), 12);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 300);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 301);
        midi.addEvent (juce::MidiMessage::programChange (1, 5), 302);
        midi.addEvent (juce::MidiMessage::channelPressureChange (1, 90), 303);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 304);
        midi.addEvent (sysEx, (int) sizeof (sysEx), 305);
        midi.addEvent (truncatedNote, 2, 306);
        midi.addEvent (truncatedWheel, 2, 307);

        {
            // RealtimeGuard counts the allocations made within its scope, and processBlock must
            // make none for this mixed input.
            RealtimeGuard guard;
            p.processBlock (buffer, midi);
            EXPECT_EQ (guard.allocations(), 0) << "block " << block;
        }

        // The processor emits no MIDI, so every input event must be gone when the block returns.
        EXPECT_TRUE (midi.isEmpty()) << "block " << block;
    }

    // 9000 is 808 steps above centre: 7·808/8192 ≈ 0.69 semitone.
    EXPECT_FLOAT_EQ (p.getSettings().getPitchRatio(), ratioFor (7.0f * (9000 - 8192) / 8192.0f));
    p.releaseResources();
}

TEST (KV4AudioProcessor, TransportReachesTheHub)
{
    KV4AudioProcessor p;
    p.prepareToPlay (44100.0, 256);
    FixedPlayHead head;
    p.setPlayHead (&head);
    juce::MidiBuffer midi;

    // 7/8 at 90 bpm, playing.
    head.info = makePosition (90.0, 7, 8, true);
    runBlock (p, midi, 256);
    EXPECT_FLOAT_EQ (p.getSettings().bpm, 90.0f);
    EXPECT_EQ (p.getSettings().timeSigNumerator.get(), 7);
    EXPECT_EQ (p.getSettings().timeSigDenominator.get(), 8);
    EXPECT_TRUE (p.isHostPlaying());

    head.info = makePosition (133.5, 3, 4, false);
    runBlock (p, midi, 256);
    EXPECT_FLOAT_EQ (p.getSettings().bpm, 133.5f);
    EXPECT_EQ (p.getSettings().timeSigNumerator.get(), 3);
    EXPECT_FALSE (p.isHostPlaying());

    // A play head that answers nothing, and no play head: JUCE's defaults.
    head.info = makePosition (60.0, 5, 4, true);
    // A real answer of 60 bpm and 5/4 comes first, so the defaults that follow cannot be left over
    // from the earlier cases.
    runBlock (p, midi, 256);
    head.answers = false;
    runBlock (p, midi, 256);
    EXPECT_FLOAT_EQ (p.getSettings().bpm, 120.0f);
    EXPECT_EQ (p.getSettings().timeSigNumerator.get(), 4);
    EXPECT_EQ (p.getSettings().timeSigDenominator.get(), 4);
    EXPECT_FALSE (p.isHostPlaying());

    head.answers = true;
    // The head answers 60 bpm and 5/4 again, so the defaults after setPlayHead(nullptr) come from
    // having no head at all.
    runBlock (p, midi, 256);
    p.setPlayHead (nullptr);
    runBlock (p, midi, 256);
    EXPECT_FLOAT_EQ (p.getSettings().bpm, 120.0f);
    EXPECT_EQ (p.getSettings().timeSigNumerator.get(), 4);
    EXPECT_FALSE (p.isHostPlaying());

    p.releaseResources();
}

TEST (KV4AudioProcessor, NonsenseTransportIsReplacedBeforeItReachesTheHub)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Case { double bpm; int num, den; float bpmSeen; int numSeen, denSeen; };

    // A tempo must be finite and positive, or it becomes 120; a tiny positive tempo such as 1e-3
    // passes. If either part of the metre is rejected, the whole metre becomes 4/4. The cases
    // accept 255/1 and 1/128 but reject 256/4, 4/256, 7/3, zeros, negatives and huge values.
    const Case cases[] = {
        { nan,   3, 8,  120.0f, 3, 8 },
        { inf,   3, 8,  120.0f, 3, 8 },
        { -inf,  3, 8,  120.0f, 3, 8 },
        { 0.0,   3, 8,  120.0f, 3, 8 },
        { -90.0, 3, 8,  120.0f, 3, 8 },
        { 140.0, 0, 4,  140.0f, 4, 4 },
        { 140.0, 3, 0,  140.0f, 4, 4 },
        { 140.0, -3, 8, 140.0f, 4, 4 },
        { 0.0,   0, 0,  120.0f, 4, 4 },
        { 1e-3,  1, 1,  0.001f, 1, 1 },
        { 140.0, 4, (1 << 30) + 1, 140.0f, 4, 4 },
        { 140.0, 4, 2147483647, 140.0f, 4, 4 },
        { 140.0, 2147483647, 1, 140.0f, 4, 4 },
        { 140.0, 7, 3,   140.0f, 4, 4 },
        { 140.0, 4, 256, 140.0f, 4, 4 },
        { 140.0, 256, 4, 140.0f, 4, 4 },
        { 140.0, 255, 1, 140.0f, 255, 1 },
        { 140.0, 1, 128, 140.0f, 1, 128 },
    };

    KV4AudioProcessor p;
    p.prepareToPlay (44100.0, 128);
    FixedPlayHead head;
    p.setPlayHead (&head);
    juce::MidiBuffer midi;

    for (const auto& c : cases)
    {
        head.info = makePosition (c.bpm, c.num, c.den, true);
        runBlock (p, midi, 128);
        EXPECT_FLOAT_EQ (p.getSettings().bpm, c.bpmSeen) << c.bpm << " " << c.num << "/" << c.den;
        EXPECT_EQ (p.getSettings().timeSigNumerator.get(), c.numSeen) << c.bpm << " " << c.num << "/" << c.den;
        EXPECT_EQ (p.getSettings().timeSigDenominator.get(), c.denSeen) << c.bpm << " " << c.num << "/" << c.den;
    }

    // Released before the position checks, which call the static readPosition directly on the
    // head.
    p.releaseResources();

    // Positions that are not numbers reach the sequencer as 0.
    head.info = makePosition (100.0, 4, 4, true);
    head.info.setPpqPosition (nan);
    head.info.setPpqPositionOfLastBarStart (inf);
    head.info.setLoopPoints (juce::AudioPlayHead::LoopPoints { -inf, nan });
    head.info.setIsLooping (true);

    const auto position = KV4AudioProcessor::readPosition (&head);
    EXPECT_EQ (position.ppqPosition, 0.0);
    EXPECT_EQ (position.ppqPositionOfLastBarStart, 0.0);
    EXPECT_EQ (position.ppqLoopStart, 0.0);
    EXPECT_EQ (position.ppqLoopEnd, 0.0);
    EXPECT_TRUE (position.isLooping);
    // The finite tempo passes through unchanged, next to the zeroed positions.
    EXPECT_EQ (position.bpm, 100.0);
}

TEST (KV4AudioProcessor, HostMetresPlayAndExportWhateverTheHostSends)
{
    // A broken host or project may send any metre. The ones the sequencer and
    // the pattern file handle pass through; any other plays and exports as
    // 4/4 would, with the host's own bar starts; nothing hangs or divides by 0.
    struct Case { int num, den; bool usable; };

    const Case cases[] = {
        { 4, 4, true }, { 3, 4, true }, { 6, 8, true }, { 7, 8, true }, { 5, 4, true }, { 2, 2, true },
        { 12, 16, true }, { 255, 1, true }, { 1, 128, true },
        { 4, (1 << 30) + 1, false }, { 4, 2147483647, false }, { 4, 1 << 30, false }, { 7, 3, false },
        { 4, 256, false }, { 256, 4, false }, { 2147483647, 1, false }, { 0, 4, false }, { 4, -8, false },
    };

    // Records the sequencer's current step at each trigger, giving the order of steps across the
    // run.
    struct StepLog : Sequencer::Listener
    {
        void sequencerStepTriggered (Sequencer* s, int, int) override  { steps.push_back (s->getCurrentStep()); }
        void sequencerChanged (Sequencer*) override {}
        std::vector<int> steps;
    };

    const double rate = 48000.0, bpm = 120.0;
    // 400 blocks of 512 samples at 48 kHz and 120 bpm: 204800 samples = 4.267 s = 8.53 beats.
    const int blockLength = 512, blocks = 400;   // 8.5 beats

    // Steps and the exported file, with the host's bar starts laid out by barLength.
    auto play = [&] (int num, int den, double barLength, int& numSeen, int& denSeen)
    {
        KV4AudioProcessor p;
        p.prepareToPlay (rate, blockLength);
        FixedPlayHead head;
        p.setPlayHead (&head);
        StepLog log;
        auto& sequencer = p.getSequencer();

        // Gives all 16 steps values cycling through 1, 2, 3, so every step has something to
        // trigger.
        for (int i = 0; i < 16; ++i)
            sequencer.setStep (0, i, 1 + i % 3);

        sequencer.addListener (&log);
        juce::MidiBuffer midi;

        for (int b = 0; b < blocks; ++b)
        {
            // Host position, in quarter notes, at the block's first sample: block 100 starts at
            // sample 51200, which is 1.0667 s or 2.133 ppq.
            const double ppq = b * blockLength * bpm / (60.0 * rate);
            head.info = makePosition (bpm, num, den, true);
            head.info.setPpqPosition (ppq);
            // The bar start a host would report: ppq rounded down to a multiple of barLength.
            head.info.setPpqPositionOfLastBarStart (std::floor (ppq / barLength) * barLength);
            runBlock (p, midi, blockLength);
        }

        sequencer.removeListener (&log);
        p.setPlayHead (nullptr);
        p.releaseResources();

        // Read after release, since the hub keeps what the last block set.
        numSeen = p.getSettings().timeSigNumerator.get();
        denSeen = p.getSettings().timeSigDenominator.get();

        // The pattern is built only from the hub's tempo and metre plus one fixed level. Two runs
        // with the same hub state therefore produce identical bytes.
        PatternMidiFile::Pattern pattern;
        pattern.bpm = p.getSettings().bpm.get();
        pattern.timeSigNumerator = numSeen;
        pattern.timeSigDenominator = denSeen;
        pattern.levels[3] = 2;
        return std::make_pair (log.steps, PatternMidiFile::createFile (pattern));
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.num << "/" << c.den);
        // Usable metres lay bars out at 4·num/den quarter notes, e.g. 6/8 → 3.0. Rejected metres
        // use 4/4's 4.0, so the comparison run sees the same bar starts.
        const double barLength = c.usable ? 4.0 * c.num / c.den : 4.0;
        int numSeen = 0, denSeen = 0;
        const auto [steps, file] = play (c.num, c.den, barLength, numSeen, denSeen);

        if (c.usable)
        {
            EXPECT_EQ (numSeen, c.num);
            EXPECT_EQ (denSeen, c.den);

            // Every boundary once, counted along the bar.
            const int stepsPerBar = std::max (1, 16 * c.num / c.den);
            // One step per sixteenth, four per beat, plus the step at position 0: 8.53 beats → 34
            // + 1 = 35 steps.
            ASSERT_EQ (steps.size(), 1 + (size_t) (blocks * blockLength * bpm / (60.0 * rate) * 4.0));

            for (size_t i = 0; i < steps.size(); ++i)
            {
                const double at = (double) i / 4.0;
                // The expected step is the sixteenth's index within its bar, wrapped to 16. For
                // 3/4, step 13 lies at 3.25 ppq, 0.25 past the bar start at 3.0, so it is step 1.
                // 255/1 has 4080 steps per bar, so step i is simply i % 16.
                const auto inBar = (int) std::llround ((at - std::floor (at / barLength) * barLength) * 4.0) % stepsPerBar;
                EXPECT_EQ (steps[i], inBar % 16) << "step " << i;
            }
        }
        else
        {
            EXPECT_EQ (numSeen, 4);
            EXPECT_EQ (denSeen, 4);
            int fourNum = 0, fourDen = 0;
            const auto [fourSteps, fourFile] = play (4, 4, barLength, fourNum, fourDen);
            EXPECT_EQ (steps, fourSteps);
            EXPECT_EQ (file, fourFile);
        }

        // The file's metre is the one the hub holds.
        const auto* bytes = static_cast<const juce::uint8*> (file.getData());
        // Standard MIDI File time-signature meta event: FF 58 04, then the numerator and the
        // denominator's power-of-two exponent, hence the 1 << at[4] below.
        const juce::uint8 metreEvent[] = { 0xff, 0x58, 0x04 };
        const auto* at = std::search (bytes, bytes + file.getSize(), std::begin (metreEvent), std::end (metreEvent));
        // The event's numerator and exponent bytes must both lie inside the file.
        ASSERT_LT (at + 5, bytes + file.getSize());
        EXPECT_EQ (at[3], numSeen);
        EXPECT_EQ (1 << at[4], denSeen);
    }
}

// applyOutputGain doubles the signal. At the default volume the gain is 1, so 0.01·i becomes
// 0.02·i and −0.25 becomes −0.5.
TEST (KV4AudioProcessor, OutputIsDoubledAndScaledByTheVolume)
{
    KV4AudioProcessor p;
    KV4AudioProcessorProbe probe (p);
    p.prepareToPlay (44100.0, 64);

    juce::AudioBuffer<float> buffer (2, 64);

    for (int i = 0; i < 64; ++i)
    {
        buffer.setSample (0, i, 0.01f * (float) i);
        buffer.setSample (1, i, -0.25f);
    }

    probe.applyOutputGain (buffer);

    for (int i = 0; i < 64; ++i)
    {
        EXPECT_FLOAT_EQ (buffer.getSample (0, i), 0.02f * (float) i);
        EXPECT_FLOAT_EQ (buffer.getSample (1, i), -0.5f);
    }

    struct Case { float volume; float gain; };

    // Only the gain target is compared, because the ramp toward it has not finished within a
    // 64-sample buffer.
    for (const auto c : { Case { 1.0f, 2.9154519f }, Case { 0.7f, 1.0f }, Case { 0.35f, 0.125f }, Case { 0.0f, 0.0f } })
    {
        p.parameterChanged ("volume", c.volume);
        probe.applyOutputGain (buffer);
        EXPECT_NEAR (probe.getVolumeTarget(), c.gain, 1e-5f) << "volume " << c.volume;
    }

    p.releaseResources();
}

TEST (KV4AudioProcessor, VolumeRampsLinearlyOverFiftyMilliseconds)
{
    KV4AudioProcessor p;
    KV4AudioProcessorProbe probe (p);
    p.prepareToPlay (48000.0, 512);

    p.parameterChanged ("volume", 1.0f);

    juce::AudioBuffer<float> ones (2, 3000);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (ones.getWritePointer (ch), 1.0f, 3000);

    probe.applyOutputGain (ones);

    const float target = 2.9154519f;
    // 50 ms at 48 kHz is 2400 samples, so the gain rises from 1 toward the target by (target −
    // 1)/2400 per sample.
    const float step = (target - 1.0f) / 2400.0f;

    // The first sample already takes one step, giving 2·(1 + step). Sample 2399 is the 2400th step
    // and lands on the target.
    EXPECT_NEAR (ones.getSample (0, 0), 2.0f * (1.0f + step), 1e-5f);
    EXPECT_NEAR (ones.getSample (1, 1199), 2.0f * (1.0f + 1200.0f * step), 1e-4f);
    EXPECT_LT (ones.getSample (0, 2398), 2.0f * target);
    EXPECT_NEAR (ones.getSample (0, 2399), 2.0f * target, 1e-4f) << "reached after 2400 samples";
    EXPECT_FLOAT_EQ (ones.getSample (0, 2999), 2.0f * target);

    // The last step lands exactly on the target, taking up the rounding.
    for (int i = 1; i < 2399; ++i)
        ASSERT_NEAR (ones.getSample (0, i) - ones.getSample (0, i - 1), 2.0f * step, 1e-5f) << "linear at " << i;

    // Both channels share one gain per sample.
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ (ones.getSample (0, i), ones.getSample (1, i)) << "both channels alike at " << i;

    p.releaseResources();
}

TEST (KV4AudioProcessor, VolumeBeforeTheFirstPrepareTakesEffectAtOnce)
{
    KV4AudioProcessor p;
    KV4AudioProcessorProbe probe (p);
    // Before any prepare, the rate is the default 44100.
    EXPECT_EQ (probe.getSampleRate(), 44100.0f);

    p.parameterChanged ("volume", 0.35f);

    juce::AudioBuffer<float> ones (2, 100);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (ones.getWritePointer (ch), 1.0f, 100);

    probe.applyOutputGain (ones);
    // With no ramp, output is 2 × 0.125 = 0.25 from the very first sample.
    EXPECT_FLOAT_EQ (ones.getSample (0, 0), 0.25f);
    EXPECT_FLOAT_EQ (ones.getSample (1, 99), 0.25f);

    // Preparing keeps the chosen gain and starts no ramp from the old one.
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (probe.getSampleRate(), 48000.0f);
    EXPECT_FLOAT_EQ (probe.getVolumeGain(), 0.125f);
    EXPECT_FLOAT_EQ (probe.getVolumeTarget(), 0.125f);

    // setDecay(1) gives a step of 1/48000, showing that prepareToPlay passed the host's rate on to
    // the hub.
    p.getSettings().setDecay (1.0f);
    EXPECT_FLOAT_EQ (p.getSettings().getDecayStep(), 1.0f / 48000.0f) << "the hub has the host's rate";

    p.releaseResources();
}

TEST (KV4AudioProcessor, PresentsOneStereoOutputAndOneNamedProgram)
{
    // Checks the processor's fixed layout: no input bus, one enabled stereo output, MIDI in but
    // not out, no tail or latency, and a single program.
    KV4AudioProcessor p;

    EXPECT_EQ (p.getName(), "Velmora");
    EXPECT_EQ (p.getBusCount (true), 0);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.getBus (false, 0)->isEnabled());
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getLatencySamples(), 0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
}

//==============================================================================
// With the voices rendering.

TEST (KV4AudioProcessor, NoteOnsClapAtTheirSamplePositions)
{
    // Decodes the library first so the voices have samples, and stops if loading failed.
    DecodedStore loaded;
    ASSERT_TRUE (loaded.ok()) << loaded.store->getErrorMessage();

    auto makeProcessor = []
    {
        auto p = std::make_unique<KV4AudioProcessor>();
        p->getSettings().slop = 0.0f;   // every clapper on time
        p->prepareToPlay (48000.0, 512);
        return p;
    };

    auto one = makeProcessor();
    auto two = makeProcessor();
    auto none = makeProcessor();

    // Note 60 at 10; then 60 at 10 plus 64 at 300; then 61, 127 and 60 at 10, 20 and 30, of which
    // only 60 maps to a sound.
    const auto a = renderNotes (*one, { { 60, 10 } }, 4096);
    const auto b = renderNotes (*two, { { 60, 10 }, { 64, 300 } }, 4096);
    const auto c = renderNotes (*none, { { 61, 10 }, { 127, 20 }, { 60, 30 } }, 4096);

    // The clap must start at or after its note, and within 190 samples of it.
    EXPECT_GE (firstSound (a), 10) << "nothing before the note";
    EXPECT_LT (firstSound (a), 200) << "the clap starts at its note";
    EXPECT_GE (firstSound (c), 30) << "C# and G play nothing";

    int firstDifference = -1;

    // The first sample where the two-note render differs from the one-note render must fall
    // between 300, where note 64 begins, and 600.
    for (int i = 0; i < 4096 && firstDifference < 0; ++i)
        if (a.getSample (0, i) != b.getSample (0, i) || a.getSample (1, i) != b.getSample (1, i))
            firstDifference = i;

    EXPECT_GE (firstDifference, 300) << "the second clap starts at sample 300, not before";
    EXPECT_LT (firstDifference, 600);

    for (auto* p : { one.get(), two.get(), none.get() })
        p->releaseResources();
}

TEST (KV4AudioProcessor, OutputIsTwiceThePoolTimesTheVolume)
{
    DecodedStore loaded;
    ASSERT_TRUE (loaded.ok()) << loaded.store->getErrorMessage();

    // The same claps rendered by a pool of its own, outside the processor.
    KV4Settings hub (&loaded.store.getObject());
    VoicePool pool (&hub);
    pool.prepareToPlay (512, 44100.0);
    hub.setSampleRate (44100.0);
    hub.updateForBlock();

    // Set before preparation, the quiet volume holds from the first sample.
    KV4AudioProcessor unity, quiet;
    quiet.parameterChanged ("volume", 0.35f);

    for (auto* p : { &unity, &quiet })
        p->prepareToPlay (44100.0, 512);

    const auto u = renderNotes (unity, { { 62, 5 } }, 2048);
    const auto q = renderNotes (quiet, { { 62, 5 } }, 2048);

    juce::AudioBuffer<float> direct (2, 2048);

    for (int start = 0; start < 2048; start += 512)
    {
        hub.updateForBlock();

        // 1, 100 and 5 match the processors' input: note 62 (sound 1 in the note map), velocity
        // 100, position 5 of the first block.
        if (start == 0)
            pool.clap (1, 100, 5);

        juce::AudioBuffer<float> block (direct.getArrayOfWritePointers(), 2, start, 512);
        pool.getNextAudioBlock (juce::AudioSourceChannelInfo (block));
    }

    // Rules out an all-silent reference, which would let the comparisons pass without proving
    // anything.
    ASSERT_GT (direct.getMagnitude (0, 2048), 0.0f);

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < 2048; ++i)
        {
            // Processor output is exactly twice the pool's, and the quiet processor is 0.125 of
            // unity from the first sample, because its volume was set before preparing.
            ASSERT_FLOAT_EQ (u.getSample (ch, i), 2.0f * direct.getSample (ch, i)) << "channel " << ch << ", sample " << i;
            ASSERT_FLOAT_EQ (q.getSample (ch, i), 0.125f * u.getSample (ch, i)) << "channel " << ch << ", sample " << i;
        }
    }

    unity.releaseResources();
    quiet.releaseResources();
}

TEST (KV4AudioProcessor, AnUnusableSampleRateKeepsTheLastUsableOne)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // Zero, negative, non-finite, tiny and huge rates are all rejected.
    for (const double bad : { 0.0, -48000.0, nan, inf, -inf, 1.0e-300, 1.0e300 })
    {
        KV4AudioProcessor p;
        KV4AudioProcessorProbe probe (p);
        auto& hub = p.getSettings();
        auto* decay = probe.getParameterState().getParameter ("decay");
        decay->setValueNotifyingHost (decay->convertTo0to1 (0.5f));   // 1.325 s

        // Before any usable rate, the default one stands.
        p.prepareToPlay (bad, 512);
        EXPECT_EQ (probe.getSampleRate(), 44100.0f) << bad;
        EXPECT_FLOAT_EQ (hub.getDecayStep(), 1.0f / (1.325f * 44100.0f)) << bad;

        p.prepareToPlay (48000.0, 512);
        // Once 48000 has been accepted, a bad rate leaves 48000 in both the processor and the hub.
        p.prepareToPlay (bad, 512);
        EXPECT_EQ (probe.getSampleRate(), 48000.0f) << bad;
        EXPECT_FLOAT_EQ (hub.getDecayStep(), 1.0f / (1.325f * 48000.0f)) << bad;

        // The hub rejects a bad rate on its own, not only when the processor filters it first.
        hub.setSampleRate (bad);
        EXPECT_FLOAT_EQ (hub.getDecayStep(), 1.0f / (1.325f * 48000.0f)) << "the hub on its own, " << bad;

        // Every rendered sample must be finite, showing that no bad rate reached the voices.
        const auto out = renderNotes (p, { { 60, 0 }, { 62, 100 } }, 2048);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << bad << " at " << i;

        p.releaseResources();
    }
}
