// The exported pattern file, played back through the built bundle as a
// host plays a dropped clip, sounds the claps that the plug-in's own
// sequencer plays for that pattern, at the same samples.

#include "HostTestUtils.h"
#include "PatternMidiFile.h"
#include "ProbeLibrary.h"

#include <cmath>

namespace
{
    constexpr double rate = 96000.0;
    constexpr int blockSize = 512;

    struct Clap
    {
        int at;
        std::vector<probe::Heard> heard;
    };

    /** Where the claps start: the probe recordings are short, so a clap is
        over well before the next one of these patterns begins. */
    std::vector<Clap> clapsIn (const juce::AudioBuffer<float>& out, int from, int to)
    {
        constexpr int quiet = 20000;
        std::vector<Clap> claps;

        for (int at = probe::firstSound (out, from); at >= 0 && at < to; at = probe::firstSound (out, at + quiet))
            claps.push_back ({ at, probe::heardFrom (out, at) });

        return claps;
    }

    /** Recording kind and level, leaving out the take (takes rotate with every clap an instance plays). */
    juce::String describe (const std::vector<probe::Heard>& heard)
    {
        juce::StringArray names;

        for (const auto& h : heard)
            names.add (juce::String (h.recording.type) + "/" + juce::String (h.recording.layer) + "/" + juce::String (h.recording.mic)
                       + " " + juce::String (h.left, 6) + " " + juce::String (h.right, 6));

        names.sort (false);
        return names.joinIntoString (", ");
    }

    class PatternExportHost : public ::testing::Test
    {
    protected:
        std::unique_ptr<PluginHost> loadWith (const PatternMidiFile::Pattern& p, bool sequencerOn)
        {
            auto host = loadTestPlugin();

            if (host == nullptr)
                return nullptr;

            host->prepare (rate, blockSize);
            waitForLibrary();

            // One clapper on time through a plain chain: each clap is exactly its recordings.
            set (*host, "Clappers", 0.0f);
            set (*host, "Looseness", 0.0f);
            set (*host, "Compression", 0.0f);
            set (*host, "Pulsewright On", sequencerOn ? 1.0f : 0.0f);
            set (*host, "Clap Type", (float) p.sound / 3.0f);
            set (*host, "Pattern", (float) p.pattern);
            set (*host, "Slide", ((float) p.slide + 120.0f) / 240.0f);

            for (int pattern = 0; pattern < 2; ++pattern)
                for (int step = 0; step < PatternMidiFile::numPatternSteps; ++step)
                    set (*host, "step_" + juce::String (pattern) + "_" + juce::String (step),
                         pattern == p.pattern ? (float) p.levels[(size_t) step] / 3.0f : 0.0f);

            host->render (blockSize * 4);   // the changes arrive
            return host;
        }

        static void set (PluginHost& host, const juce::String& name, float normalised)
        {
            for (auto* param : host.getPlugin().getParameters())
            {
                if (param->getName (64) == name)
                {
                    param->setValueNotifyingHost (normalised);
                    return;
                }
            }

            ADD_FAILURE() << "no parameter named " << name;
        }
    };
}

TEST_F (PatternExportHost, FileNotesPlayTheClapsTheSequencerPlays)
{
    auto pattern = [] (int index, int sound, int slide, float bpm, int numerator, std::initializer_list<std::pair<int, int>> levels)
    {
        PatternMidiFile::Pattern p;
        p.pattern = index;
        p.sound = sound;
        p.slide = slide;
        p.bpm = bpm;
        p.timeSigNumerator = numerator;

        for (auto [step, level] : levels)
            p.levels[(size_t) step] = level;

        return p;
    };

    // Tempos whose quarter note is a whole number of microseconds, so the
    // file's tempo is the host's exactly.
    const PatternMidiFile::Pattern cases[] = {
        pattern (0, 0, 0, 120.0f, 4, { { 0, 3 }, { 4, 2 }, { 9, 1 }, { 13, 2 } }),
        pattern (1, 2, -60, 100.0f, 3, { { 0, 2 }, { 6, 3 }, { 9, 1 }, { 13, 3 } }),   // step 0 wraps; 13 never sounds in 3/4
        pattern (0, 3, 90, 120.0f, 5, { { 1, 3 }, { 6, 1 }, { 10, 2 } }),               // 5/4 repeats steps 0 to 3
        pattern (0, 1, -120, 96.0f, 4, { { 0, 1 }, { 7, 3 }, { 11, 2 } }),
    };

    for (const auto& p : cases)
    {
        const auto trace = testing::Message() << "pattern " << p.pattern << ", slide " << p.slide << ", " << p.bpm
                                              << " bpm, " << p.timeSigNumerator << "/4";
        const auto bars = 2;
        const double quarterNote = 60.0 / p.bpm * rate;
        const auto length = (juce::int64) std::llround (quarterNote * p.timeSigNumerator * bars);

        // The sequencer playing the pattern from the start of the song.
        auto sequencer = loadWith (p, true);
        ASSERT_NE (sequencer, nullptr);
        auto& transport = sequencer->getPlayHead().transport;
        transport.bpm = p.bpm;
        transport.numerator = p.timeSigNumerator;
        transport.ppq = 0.0;
        transport.playing = true;
        sequencer->clearPendingMidi();
        const auto played = sequencer->render (length);
        sequencer->release();

        // The file's notes, the clip repeated from the same start, timed by the file's own tempo.
        const auto bytes = PatternMidiFile::createFile (p);
        juce::MemoryInputStream in (bytes, false);
        juce::MidiFile file;
        ASSERT_TRUE (file.readFrom (in)) << trace;
        file.convertTimestampTicksToSeconds();

        const auto clipTicks = PatternMidiFile::ticksPerStep * PatternMidiFile::numSteps (p.timeSigNumerator, 4);
        const double clipSeconds = clipTicks / (double) PatternMidiFile::ticksPerQuarterNote * 60.0 / p.bpm;
        auto clip = loadWith (p, false);
        ASSERT_NE (clip, nullptr);
        const auto start = clip->getRenderPosition();

        for (int repeat = 0; repeat <= bars; ++repeat)
            for (const auto* e : *file.getTrack (0))
                if (e->message.isNoteOnOrOff())
                    if (const auto at = (juce::int64) std::llround ((e->message.getTimeStamp() + repeat * clipSeconds) * rate); at < length)
                        clip->addMidi (e->message, start + at);

        const auto fromClip = clip->render (length);
        clip->release();

        // Both from half a beat on: when it starts, the sequencer plays the
        // step it finds itself in at once, where the clip plays it slid.
        const int from = (int) (quarterNote / 2.0);
        const auto expected = clapsIn (fromClip, from, (int) length);
        const auto actual = clapsIn (played, from, (int) length);

        ASSERT_GE (expected.size(), 5u) << trace;
        ASSERT_EQ (actual.size(), expected.size()) << trace;

        for (size_t i = 0; i < expected.size(); ++i)
        {
            // The sequencer truncates a step's distance to whole samples.
            EXPECT_LE (actual[i].at, expected[i].at) << trace << ", clap " << i;
            EXPECT_GE (actual[i].at, expected[i].at - 1) << trace << ", clap " << i;
            EXPECT_FALSE (expected[i].heard.empty()) << trace << ", clap " << i;
            EXPECT_EQ (describe (actual[i].heard), describe (expected[i].heard)) << trace << ", clap " << i;
        }
    }
}
