// The plug-in's sound through the built bundle: a host at 96 kHz plays the
// probe library (tests/support/ProbeLibrary.h) 1:1, so the output shows where
// each clap starts and which recordings it played at what level.

#include "HostTestUtils.h"
#include "ProbeLibrary.h"

#include <cmath>

namespace
{
    constexpr double rate = 96000.0;

    /** Waits until the plug-in's loader thread has decoded the library (it
        starts at the first prepare; a process whose store is loaded starts none). */
    void waitForLibrary()
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        bool seen = false;

        while (juce::Time::getMillisecondCounterHiRes() - start < 60000.0)
        {
            const bool running = hasTaskNamed (loaderTaskName);
            seen = seen || running;

            if (! running && (seen || juce::Time::getMillisecondCounterHiRes() - start > 500.0))
                return;

            juce::Thread::sleep (2);
        }

        ADD_FAILURE() << "the library did not load";
    }

    std::unique_ptr<PluginHost> loadAndPrepare (int blockSize)
    {
        auto host = loadTestPlugin();

        if (host != nullptr)
        {
            host->prepare (rate, blockSize);
            waitForLibrary();
        }

        return host;
    }

    juce::int64 samplesForBeats (double beats, double bpm) { return (juce::int64) std::llround (beats * 60.0 / bpm * rate); }
}

TEST (ClapHost, ANoteOnStartsItsClapAtExactlyItsSamplePosition)
{
    // Offsets at and around block edges, for several block lengths.
    for (const int blockSize : { 480, 512, 1 << 12 })
    {
        auto host = loadAndPrepare (blockSize);
        ASSERT_NE (host, nullptr);

        const juce::int64 spacing = 40000;   // longer than a clap with its late clappers
        const int offsets[] = { 0, 1, 17, blockSize - 1, blockSize, blockSize + 1, 3 * blockSize / 2 };
        std::vector<juce::int64> positions;

        for (size_t i = 0; i < std::size (offsets); ++i)
        {
            const auto at = spacing * (juce::int64) (i + 1) + offsets[i];
            positions.push_back (at);
            host->addNote (60 + 2 * (int) (i % 3), 100, at, 100);
        }

        const auto out = host->render (spacing * (juce::int64) (positions.size() + 1));

        for (auto at : positions)
        {
            const auto from = (int) (at - spacing / 2);
            EXPECT_EQ (probe::firstSound (out, from), (int) at) << "block " << blockSize << ", note at " << at;
        }

        EXPECT_EQ (probe::firstSound (out), (int) positions.front()) << "nothing before the first note";
    }
}

TEST (ClapHost, DefaultPatternClapsOnBeatsTwoAndFourOfEveryBar)
{
    auto host = loadAndPrepare (512);
    ASSERT_NE (host, nullptr);

    auto& transport = host->getPlayHead().transport;
    transport.bpm = 120.0;
    transport.ppq = 0.0;
    transport.playing = true;

    const auto bars = 4;
    const auto out = host->render (samplesForBeats (4.0 * bars, 120.0));

    // Where the tempo puts beats 2 and 4 of each bar; the sequencer truncates
    // a step's distance to whole samples, so a step may sound one sample early.
    std::vector<int> expected;

    for (int bar = 0; bar < bars; ++bar)
        for (const double beat : { 1.0, 3.0 })
            expected.push_back ((int) samplesForBeats (4.0 * bar + beat, 120.0));

    std::vector<int> claps;
    const int quiet = (int) samplesForBeats (0.5, 120.0);   // a clap and its late clappers are over by then

    for (int from = 0;;)
    {
        const int at = probe::firstSound (out, from);

        if (at < 0)
            break;

        claps.push_back (at);
        from = at + quiet;
        EXPECT_TRUE (probe::nonZeroSamples (out, at + quiet / 2, at + quiet).empty())
            << "the clap at " << at << " still sounds a quarter of a beat later";
    }

    ASSERT_EQ (claps.size(), expected.size());

    for (size_t i = 0; i < claps.size(); ++i)
    {
        EXPECT_LE (claps[i], expected[i]) << "clap " << i;
        EXPECT_GE (claps[i], expected[i] - 1) << "clap " << i;

        // The selected type, Basic, through the condenser close microphone and the ambience.
        const auto heard = probe::heardFrom (out, claps[i]);
        const auto isBasic = [] (int mic) { return [mic] (const probe::Heard& h) { return h.recording.type == 0 && h.recording.mic == mic; }; };
        EXPECT_TRUE (std::any_of (heard.begin(), heard.end(), isBasic (1))) << "clap " << i;
        EXPECT_TRUE (std::any_of (heard.begin(), heard.end(), isBasic (2))) << "clap " << i;
    }

    host->release();
}
