// The plug-in's sound through the built bundle: a host at 96 kHz plays the
// probe library (tests/support/ProbeLibrary.h) 1:1, so the output shows where
// each clap starts and which recordings it played at what level.

#include "HostLocale.h"
#include "HostTestUtils.h"
#include "ProbeLibrary.h"
#include "RealtimeGuard.h"

#include <cmath>

namespace
{
    // All sample positions and lengths in these tests are counted at this rate.
    constexpr double rate = 96000.0;


    // Returns null when the plug-in does not load, and then skips prepare and the library wait.
    // Callers assert on the result.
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

    // One beat at 120 bpm is 0.5 s, which is 48000 samples at this rate.
    juce::int64 samplesForBeats (double beats, double bpm) { return (juce::int64) std::llround (beats * 60.0 / bpm * rate); }

    /** The parameters the tests set, by name, with their ranges. */
    struct Range { const char* name; float start, end; };

    // set() uses each row's start and end to map a value to the parameter's 0 to 1 range: Clappers
    // 3 becomes (3 - 1) / 7, about 0.286, and Pan 0 becomes 0.5.
    const Range ranges[] = {
        { "Close Mic Type", 0.0f, 1.0f }, { "Mic Balance", 0.0f, 1.0f }, { "Looseness", 0.0f, 1.0f },
        { "Spread", 0.0f, 1.0f }, { "Clappers", 1.0f, 8.0f }, { "Clap Type", 0.0f, 3.0f },
        { "Pulsewright On", 0.0f, 1.0f }, { "Strength", 0.0f, 1.5f }, { "Tilt EQ", -1.0f, 1.0f },
        { "Echo Level", 0.0f, 1.0f }, { "Pitch", -7.0f, 7.0f }, { "Volume", 0.0f, 1.0f },
        { "Presence", 0.0f, 1.0f }, { "Compression", 0.0f, 1.0f }, { "Pan", -1.0f, 1.0f },
        { "Echo Decay", 0.0f, 1.0f },
    };

    // What the hub and the panner make of the settings (the figures of the sound's design).
    float closeGainFor (float balance)    { return std::cos (1.5707964f * balance); }
    // At balance 0.5 both curves meet the sine and cosine of a quarter turn's half, 0.7071, and
    // the ambience is raised by 1.413.
    float ambienceGainFor (float balance) { return std::sin (1.5707964f * balance) * 1.413f; }
    // The velocity's square, floored at 0.025. Velocity 127 gives 1, and velocity 20 gives (20 /
    // 127)² ≈ 0.0248, which the floor lifts to 0.025.
    float clapGainFor (int v)             { const float x = (float) v / 127.0f; return std::max (0.025f, x * x); }
    // Position 0.5 gives sin to the power 1.5: 0.7071^1.5 ≈ 0.5946 on each side.
    float panLeft (float x)               { return std::pow (std::sin ((1.0f - x) * 1.5707964f), 1.5f); }
    float panRight (float x)              { return std::pow (std::sin (x * 1.5707964f), 1.5f); }
    // Type 3 has only layers 3 and 5, split at velocity 75. The others split at 33, 50, 75 and
    // 100, so velocity 50 gives layer 3 and 100 gives layer 5.
    int layerFor (int v, int type)
    {
        if (type == 3)
            return v < 75 ? 3 : 5;

        return v < 33 ? 1 : v < 50 ? 2 : v < 75 ? 3 : v < 100 ? 4 : 5;
    }

    /** A loaded, prepared plug-in at 96 kHz whose library has loaded, played note by note. */
    class ClapHostTest : public ::testing::Test
    {
    protected:
        // A failed ASSERT in SetUp ends the test before its body runs.
        void SetUp() override
        {
            host = loadAndPrepare (512);
            ASSERT_NE (host, nullptr);
        }

        void TearDown() override
        {
            if (host != nullptr)
                host->release();
        }

        // The name must appear both in ranges and among the plug-in's parameters. Otherwise FAIL
        // marks the test failed and leaves this helper, while the calling test goes on.
        void set (const juce::String& name, float value)
        {
            for (const auto& r : ranges)
            {
                if (name != r.name)
                    continue;

                for (auto* p : host->getPlugin().getParameters())
                {
                    if (p->getName (64) == name)
                    {
                        p->setValueNotifyingHost ((value - r.start) / (r.end - r.start));
                        return;
                    }
                }
            }

            FAIL() << "no parameter named " << name;
        }

        /** One clapper, on time, no compression: each clap is exactly what its recordings say. */
        void oneClapperPlainChain()
        {
            set ("Clappers", 1.0f);
            set ("Looseness", 0.0f);
            set ("Compression", 0.0f);
        }

        /** Renders long enough for parameter changes and the volume ramp to have arrived. */
        void settle() { host->render ((juce::int64) (0.1 * rate)); }

        struct Note { int number, velocity; };

        /** Plays the notes one after another, spacing samples apart, starting at spacing;
            returns the render (from where the first note was queued). */
        juce::AudioBuffer<float> play (const std::vector<Note>& notes, int spacingSamples = 20000)
        {
            const auto start = host->getRenderPosition();

            for (size_t i = 0; i < notes.size(); ++i)
                host->addNote (notes[i].number, notes[i].velocity, start + spacingSamples * (juce::int64) (i + 1), 100);

            return host->render (spacingSamples * (juce::int64) (notes.size() + 1));
        }

        /** Recordings heard from the clap of note i of a play(). */
        std::vector<probe::Heard> heardAt (const juce::AudioBuffer<float>& out, size_t i, int spacingSamples = 20000)
        {
            return probe::heardFrom (out, spacingSamples * (int) (i + 1));
        }

        std::unique_ptr<PluginHost> host;
    };

    /** The same, with the library loaded and played in the locale a host set first. */
    class ClapHostLocale : public ClapHostTest, public ::testing::WithParamInterface<HostLocale>
    {
    protected:
        // The locale is applied before the base SetUp loads the plug-in, so the library loads
        // under it.
        void SetUp() override
        {
            hostLocale.emplace (GetParam());
            ASSERT_TRUE (hostLocale->isApplied()) << "cannot set the locale " << nameOf (GetParam());
            ClapHostTest::SetUp();
        }

        // The plug-in is released and destroyed before the locale is restored, so it never runs
        // under the wrong locale.
        void TearDown() override
        {
            ClapHostTest::TearDown();
            host.reset();
            hostLocale.reset();
        }

        std::optional<ScopedHostLocale> hostLocale;
    };

    // Returns the first entry for the recording, or null when it was not heard.
    const probe::Heard* find (const std::vector<probe::Heard>& heard, const probe::Recording& r)
    {
        for (const auto& h : heard)
            if (h.recording == r)
                return &h;

        return nullptr;
    }

    // Lists every heard recording with its left and right levels for failure messages.
    juce::String describe (const std::vector<probe::Heard>& heard)
    {
        juce::StringArray names;

        for (const auto& h : heard)
            names.add (probe::entryName (h.recording) + " " + juce::String (h.left, 6) + "/" + juce::String (h.right, 6));

        return names.joinIntoString (", ");
    }
}

// For each block size, seven notes land at offsets at and around block edges, such as 511, 512,
// 513 and 768 for 512-sample blocks. Each clap's first non-zero sample must be exactly at its
// note's position.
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
            // Searching from half a spacing before the note starts after the previous clap has
            // ended, so the first sound found belongs to this note.
            const auto from = (int) (at - spacing / 2);
            EXPECT_EQ (probe::firstSound (out, from), (int) at) << "block " << blockSize << ", note at " << at;
        }

        EXPECT_EQ (probe::firstSound (out), (int) positions.front()) << "nothing before the first note";
    }
}

// Four bars at 120 bpm on the default pattern. Claps are expected on beat offsets 1 and 3 of each
// bar: 48000 and 144000 samples in bar 0.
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
    // Half a beat is 24000 samples. Each found clap skips that far, and its second half must
    // already be silent.
    const int quiet = (int) samplesForBeats (0.5, 120.0);   // a clap and its late clappers are over by then

    // firstSound returns a negative value once no sound is left, which ends the scan.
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
        // Builds a check for a Basic (type 0) recording on the given microphone; mics 1 and 2 are
        // the ones this test looks for.
        const auto isBasic = [] (int mic) { return [mic] (const probe::Heard& h) { return h.recording.type == 0 && h.recording.mic == mic; }; };
        EXPECT_TRUE (std::any_of (heard.begin(), heard.end(), isBasic (1))) << "clap " << i;
        EXPECT_TRUE (std::any_of (heard.begin(), heard.end(), isBasic (2))) << "clap " << i;
    }

    host->release();
}

//==============================================================================
INSTANTIATE_TEST_SUITE_P (Locales, ClapHostLocale, allHostLocales, hostLocaleName);

// A note plays a type by its pitch class: C, D, E and F (0, 2, 4, 5 mod 12) play types 0 to 3, so
// 14, 40 and 125 play types 1, 2 and 3. Every other pitch class plays nothing, under each host
// locale.
TEST_P (ClapHostLocale, CDEFInAnyOctavePlayTheFourTypesAndOtherNotesNothing)
{
    oneClapperPlainChain();
    settle();

    struct Case { int note, type; };
    const Case cases[] = {
        { 0, 0 }, { 60, 0 }, { 120, 0 }, { 14, 1 }, { 62, 1 }, { 40, 2 }, { 64, 2 }, { 5, 3 }, { 125, 3 },
        { 61, -1 }, { 63, -1 }, { 66, -1 }, { 67, -1 }, { 69, -1 }, { 71, -1 }, { 127, -1 },
    };

    std::vector<Note> notes;

    for (const auto c : cases)
        notes.push_back ({ c.note, 100 });

    const auto out = play (notes);
    int take = 0;

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto c = cases[i];
        const int at = 20000 * (int) (i + 1);
        const auto trace = testing::Message() << "note " << c.note;

        if (c.type < 0)
        {
            EXPECT_TRUE (probe::nonZeroSamples (out, at, at + 20000).empty()) << trace << " plays nothing";
            continue;
        }

        // The expected take cycles 1 to 13 and advances only for notes that sounded, since silent
        // notes do not move the rotation.
        take = take % 13 + 1;
        EXPECT_EQ (probe::firstSound (out, at - 1000), at) << trace;

        // Velocity 100 is layer 5 of every type; condenser close microphone and ambience.
        const auto heard = heardAt (out, i);
        EXPECT_EQ (heard.size(), 2u) << trace << ": " << describe (heard);
        EXPECT_NE (find (heard, { c.type, 5, 1, take }), nullptr) << trace << ": " << describe (heard);
        EXPECT_NE (find (heard, { c.type, 5, 2, take }), nullptr) << trace << ": " << describe (heard);
    }
}

// All notes sound, so note i uses take i % 13 + 1. Note 65 plays type 3, whose layers follow
// layerFor's two-layer split.
TEST_F (ClapHostTest, VelocityChoosesTheLayerAndTheGain)
{
    oneClapperPlainChain();
    settle();

    struct Case { int note, velocity; };
    const Case cases[] = {
        { 60, 1 }, { 60, 20 }, { 60, 32 }, { 60, 33 }, { 60, 49 }, { 60, 50 }, { 60, 74 }, { 60, 75 },
        { 60, 99 }, { 60, 100 }, { 60, 127 }, { 65, 1 }, { 65, 74 }, { 65, 75 }, { 65, 127 },
    };

    std::vector<Note> notes;

    for (const auto c : cases)
        notes.push_back ({ c.note, c.velocity });

    const auto out = play (notes);
    const float centre = panLeft (0.5f);

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto c = cases[i];
        const int type = c.note == 65 ? 3 : 0;
        const int take = (int) (i % 13) + 1;
        const auto trace = testing::Message() << "type " << type << ", velocity " << c.velocity;

        const auto heard = heardAt (out, i);
        const auto* close = find (heard, { type, layerFor (c.velocity, type), 1, take });
        ASSERT_NE (close, nullptr) << trace << ": " << describe (heard);

        // At velocity 127 this is 2 × idLevel × 0.7071 × 0.5946 × 1.
        const float expected = 2.0f * probe::idLevel * closeGainFor (0.5f) * centre * clapGainFor (c.velocity);
        EXPECT_NEAR (close->left, expected, expected * 1.0e-5f) << trace;
        EXPECT_NEAR (close->right, expected, expected * 1.0e-5f) << trace;
    }
}

// Three clappers each take the next take, so a clap uses three in a row. A Basic clapper also
// takes the next of five chamber takes, while Snap's clappers sound their own echo at the clap's
// take and leave the chamber rotation where it was.
TEST_F (ClapHostTest, TakesRotateAcrossClappersAndClapsAndEchoTakesWithThem)
{
    set ("Clappers", 3.0f);
    set ("Looseness", 0.0f);
    set ("Compression", 0.0f);
    set ("Strength", 0.5f);         // velocity 100 -> 50: layer 3, echo layer 3
    set ("Echo Level", 1.0f);
    settle();

    const std::vector<Note> notes = { { 60, 100 }, { 60, 100 }, { 65, 100 }, { 60, 100 }, { 60, 100 }, { 60, 100 } };
    const auto out = play (notes);

    int clapTake = 0, echoTake = 0;

    for (size_t i = 0; i < notes.size(); ++i)
    {
        const int type = notes[i].number == 65 ? 3 : 0;
        const auto heard = heardAt (out, i);
        const auto trace = testing::Message() << "clap " << i << ": " << describe (heard);

        for (int clapper = 0; clapper < 3; ++clapper)
        {
            clapTake = clapTake % 13 + 1;
            EXPECT_NE (find (heard, { type, layerFor (50, type), 2, clapTake }), nullptr) << trace;

            if (type == 3)
            {
                EXPECT_NE (find (heard, { 3, layerFor (50, 3), 3, clapTake }), nullptr) << trace << ": Snap's own echo";
                continue;
            }

            echoTake = echoTake % 5 + 1;
            EXPECT_NE (find (heard, { 4, 3, 3, echoTake }), nullptr) << trace;
        }

        const bool anyChamber = std::any_of (heard.begin(), heard.end(), [] (const probe::Heard& h) { return h.recording.type == 4; });
        EXPECT_EQ (anyChamber, type != 3) << trace << ": Snap sounds no echo chamber";
    }
}

TEST_F (ClapHostTest, CloseMicTypeChoosesRibbonOrCondenser)
{
    oneClapperPlainChain();

    // Going 1, 0, 1 checks that the switch works both ways. Value 1 must give mic 0 and value 0
    // must give mic 1.
    for (const int ribbon : { 1, 0, 1 })
    {
        set ("Close Mic Type", (float) ribbon);
        settle();

        const auto out = play ({ { 62, 127 } });
        const auto heard = heardAt (out, 0);
        const int mic = ribbon == 1 ? 0 : 1;
        EXPECT_EQ (heard.size(), 2u) << describe (heard);
        EXPECT_TRUE (std::any_of (heard.begin(), heard.end(), [mic] (const probe::Heard& h) { return h.recording.mic == mic; }))
            << (ribbon == 1 ? "ribbon" : "condenser") << ": " << describe (heard);
    }
}

TEST_F (ClapHostTest, MicBalanceSharesCloseAndAmbience)
{
    oneClapperPlainChain();
    const float centre = panLeft (0.5f);
    int take = 0;

    for (const float balance : { 0.5f, 0.0f, 0.25f, 0.8f, 1.0f })
    {
        set ("Mic Balance", balance);
        settle();

        const auto out = play ({ { 60, 127 } });
        const auto heard = heardAt (out, 0);
        take = take % 13 + 1;
        const auto trace = testing::Message() << "balance " << balance << ": " << describe (heard);

        const float close = 2.0f * probe::idLevel * closeGainFor (balance) * centre;
        const float ambience = 2.0f * probe::idLevel * ambienceGainFor (balance) * centre;
        const auto* c = find (heard, { 0, 5, 1, take });
        const auto* a = find (heard, { 0, 5, 2, take });

        // At balance 1 the close gain, cos of a quarter turn, is about -4e-8, and at balance 0 the
        // ambience is 0. The threshold skips whichever recording should be silent.
        if (close > 1.0e-6f)
        {
            ASSERT_NE (c, nullptr) << trace;
            EXPECT_NEAR (c->left, close, 1.0e-6f) << trace;
        }

        if (ambience > 1.0e-6f)
        {
            ASSERT_NE (a, nullptr) << trace;
            EXPECT_NEAR (a->left, ambience, 1.0e-6f) << trace;
            EXPECT_NEAR (a->right, ambience, 1.0e-6f) << trace;
        }
    }
}

// The echo gain is the level cubed, so 0.5 gives 0.125. The Basic note advances both take
// counters, while the Snap note advances only the clap take.
TEST_F (ClapHostTest, EchoLevelSetsTheChamberAndSnapUsesItsOwnEcho)
{
    oneClapperPlainChain();
    const float centre = panLeft (0.5f);   // the room position of a centred clapper is the centre
    int take = 0, echoTake = 0;

    for (const float level : { 0.0f, 0.5f, 1.0f })
    {
        set ("Echo Level", level);
        settle();

        const auto out = play ({ { 60, 127 }, { 65, 127 } });
        const float echo = 2.0f * probe::idLevel * level * level * level * centre;

        // Basic: the chamber plays the echo set (type 4, mic 3) at the echo gain.
        take = take % 13 + 1;
        echoTake = echoTake % 5 + 1;
        auto heard = heardAt (out, 0);
        const auto trace = testing::Message() << "Basic, echo level " << level << ": " << describe (heard);
        const auto* chamber = find (heard, { 4, 5, 3, echoTake });

        if (level > 0.0f)
        {
            ASSERT_NE (chamber, nullptr) << trace;
            EXPECT_NEAR (chamber->left, echo, 1.0e-6f) << trace;
            EXPECT_NEAR (chamber->right, echo, 1.0e-6f) << trace;
        }
        else
        {
            EXPECT_EQ (chamber, nullptr) << trace;
        }

        // Snap: its own echo recording (type 3, mic 3), no chamber.
        take = take % 13 + 1;
        heard = heardAt (out, 1);
        const auto snapTrace = testing::Message() << "Snap, echo level " << level << ": " << describe (heard);
        const auto* own = find (heard, { 3, 5, 3, take });
        EXPECT_FALSE (std::any_of (heard.begin(), heard.end(), [] (const probe::Heard& h) { return h.recording.type == 4; })) << snapTrace;

        if (level > 0.0f)
        {
            ASSERT_NE (own, nullptr) << snapTrace;
            EXPECT_NEAR (own->left, echo, 1.0e-6f) << snapTrace;
        }
        else
        {
            EXPECT_EQ (own, nullptr) << snapTrace;
        }
    }
}

TEST_F (ClapHostTest, OneClapperIsPannedByTheSineLaw)
{
    oneClapperPlainChain();
    int take = 0;

    // Centred: -4.5 dB on both sides; the pan moves the clapper and its room sound.
    struct Case { float pan, closePosition; };
    // Pan -1 to 1 moves the clapper across positions 0 to 1, (pan + 1) / 2, so -0.5 gives 0.25.
    const Case cases[] = { { 0.0f, 0.5f }, { 1.0f, 1.0f }, { -1.0f, 0.0f }, { -0.5f, 0.25f } };

    for (const auto c : cases)
    {
        set ("Pan", c.pan);
        settle();

        const auto out = play ({ { 60, 127 } });
        const auto heard = heardAt (out, 0);
        take = take % 13 + 1;
        const auto trace = testing::Message() << "pan " << c.pan << ": " << describe (heard);

        const float level = 2.0f * probe::idLevel * closeGainFor (0.5f);
        const auto* close = find (heard, { 0, 5, 1, take });
        ASSERT_NE (close, nullptr) << trace;
        EXPECT_NEAR (close->left, level * panLeft (c.closePosition), 1.0e-6f) << trace;
        EXPECT_NEAR (close->right, level * panRight (c.closePosition), 1.0e-6f) << trace;
    }

    // This checks the helper itself: 0.5946 is about -4.5 dB.
    EXPECT_NEAR (panLeft (0.5f), 0.5946f, 1.0e-4f);
}

TEST_F (ClapHostTest, TheChainIsTwiceTheVoicesTimesTheVolume)
{
    oneClapperPlainChain();
    int take = 0;

    for (const float volume : { 0.7f, 0.35f, 1.0f, 0.0f })
    {
        set ("Volume", volume);
        settle();

        const auto out = play ({ { 60, 127 } });
        const auto heard = heardAt (out, 0);
        take = take % 13 + 1;

        // The volume is scaled by the cube of volume / 0.7: 0.35 gives 0.125, and 1.0 gives about
        // 2.915. Volume 0 must leave the whole render silent.
        const float gain = std::pow (volume / 0.7f, 3.0f);
        const float expected = 2.0f * gain * probe::idLevel * closeGainFor (0.5f) * panLeft (0.5f);
        const auto trace = testing::Message() << "volume " << volume << ": " << describe (heard);

        if (volume == 0.0f)
        {
            EXPECT_TRUE (probe::nonZeroSamples (out, 0, out.getNumSamples()).empty()) << trace;
            continue;
        }

        const auto* close = find (heard, { 0, 5, 1, take });
        ASSERT_NE (close, nullptr) << trace;
        EXPECT_NEAR (close->left, expected, expected * 1.0e-5f) << trace;

        // The onset: both recordings' first frames together.
        const float onset = 2.0f * gain * probe::onsetLevel * (closeGainFor (0.5f) + ambienceGainFor (0.5f)) * panLeft (0.5f);
        // The note sits at 20000, so this sample is the onset, where the close and ambience
        // recordings start together.
        EXPECT_NEAR (out.getSample (0, 20000), onset, onset * 1.0e-5f) << trace;
    }
}

// Every block length from 1 up to the prepared size is processed while many clappers, echo and
// filters sound. Only the processBlock calls inside the RealtimeGuard are counted, and they must
// not allocate.
TEST_F (ClapHostTest, BlocksOfEveryLengthAllocateNothingWhileEverythingSounds)
{
    set ("Clappers", 8.0f);
    set ("Looseness", 1.0f);
    set ("Echo Level", 1.0f);
    set ("Echo Decay", 0.3f);
    set ("Presence", 0.6f);
    set ("Tilt EQ", -0.5f);
    host->getPlayHead().transport.playing = true;
    host->getPlayHead().transport.bpm = 240.0;
    settle();

    auto& plugin = host->getPlugin();
    const int prepared = host->getBlockSize();
    juce::AudioBuffer<float> buffer (2, prepared);
    juce::MidiBuffer midi;
    // Reserving room in advance keeps the MIDI buffer from growing on the test side when events
    // are added.
    midi.ensureSize (8192);

    // Warm up: the host's first block with events sizes its event lists.
    for (int k = 0; k < 4; ++k)
        midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 1), k);

    // This first block with events lets the host size its event lists before any counting starts.
    plugin.processBlock (buffer, midi);

    long allocations = 0;
    float loudest = 0.0f;

    for (int n = 1; n <= prepared; ++n)
    {
        midi.clear();

        if (n % 7 == 0)
            for (int k = 0; k < 4; ++k)
                midi.addEvent (juce::MidiMessage::noteOn (1, k == 3 ? 65 : 60 + 2 * k, (juce::uint8) (50 + 20 * k)), (k * n) / 4);

        // The block wraps the buffer's own channel pointers with n samples, so making it does not
        // allocate.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, 0, n);
        block.clear();

        {
            RealtimeGuard guard;
            plugin.processBlock (block, midi);
            allocations += guard.allocations();
        }

        loudest = std::max (loudest, block.getMagnitude (0, n));
        // Advances the play head by exactly the block's length, so the sequencer sees a continuous
        // song position.
        host->getPlayHead().advance (n, rate);
    }

    EXPECT_EQ (allocations, 0) << "block lengths 1 to " << prepared;
    EXPECT_GT (loudest, 0.01f) << "the claps sounded";
}
