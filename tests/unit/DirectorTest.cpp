/*
 * Checks the clap voice: its random source and normal deviates, the velocity layers, and the
 * Director's timing, velocity spread, take rotation and mixing over a hub of settings. Voice wires
 * a Director to its own seeded ClapRandom and NotificationQueue before preparing it, and Recorder
 * listens on the hub so a test can read what the queue hands out once deliverDue passes each due
 * time. Fixture tests set the hub, call update(), clap, then render single clappers or the whole
 * Director and read the probe recordings back. Fixed seeds make every clap repeatable, so paired
 * voices with equal seeds must give identical samples.
 */
#include <gtest/gtest.h>

#include "ClapRandom.h"
#include "Director.h"
#include "EngineFixtures.h"
#include "NotificationQueue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

using namespace engine_test;

namespace
{
    // One delivered notification; a note-on carries no velocity, so its velocity stays 0, and
    // noteOn tells the two kinds apart when a test scans the list.
    struct Notified
    {
        bool noteOn = false;
        int index = 0;       // clapper index, or the clap type of a note-on
        int velocity = 0;
    };

    /** Collects what the hub's listeners are told. */
    struct Recorder : ClapperStateListener, NoteOnListener
    {
        // Registers for both kinds of notification here and unregisters in the destructor, so the
        // hub must outlive the recorder; tests declare it after the Voice, so it is destroyed
        // first.
        explicit Recorder (KV4Settings& h) : hub (h)
        {
            hub.addClapperStateListener (this);
            hub.addNoteOnListener (this);
        }

        ~Recorder() override
        {
            hub.removeClapperStateListener (this);
            hub.removeNoteOnListener (this);
        }

        // Events append in delivery order, which OneClapperPlaysOnTimeAtTheScaledVelocity relies
        // on: the lone clapper's trigger precedes the clap's note-on.
        void clapperTriggered (int clapperIndex, int velocity) override { events.push_back ({ false, clapperIndex, velocity }); }
        void noteOn (int sound) override                                { events.push_back ({ true, sound, 0 }); }

        KV4Settings& hub;
        // Never cleared here; each test clears it before the clap it wants to read.
        std::vector<Notified> events;
    };

    /** A voice over the hub with its own random source and notification queue. */
    struct Voice
    {
        // The seed defaults to 1, so voices built without one draw the same sequence;
        // prepareToPlay runs last, after settings, random source and queue are set, with a
        // 256-sample block size.
        Voice (KV4Settings& hub, double rate, std::uint32_t seed = 1)
            : random (seed), queue (hub)
        {
            director.setSettings (&hub);
            director.setRandom (&random);
            director.setNotificationQueue (&queue);
            director.prepareToPlay (256, rate);
        }

        /** Sample at which clapper i's recordings start, rendered on its own; -1 when silent. */
        int onsetOf (int i, int limit)
        {
            // Renders only this clapper, in 256-sample blocks, until it stops or at least limit
            // samples have passed; the clapper's playback advances, so a second call for the same
            // clap starts where the first stopped. Example: sound first at sample 40 of the third
            // block gives 512 + 40 = 552.
            auto& clapper = director.getClapper (i);
            juce::AudioBuffer<float> block (2, 256);

            for (int done = 0; done < limit && clapper.isPlaying(); done += 256)
            {
                clapper.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 256));
                const int at = probe::firstSound (block);

                if (at >= 0)
                    return done + at;
            }

            return -1;
        }

        // Declared before the director, so both exist when the constructor hands their addresses
        // over and still exist while the director is destroyed.
        ClapRandom random;
        NotificationQueue queue;
        Director director;
    };

    /** The longest delay of a late clapper: the spread's bound at g = 2, computed as the voice does. */
    int delayBound (float slop, int n, float rate, float bpm)
    {
        // Looseness scales the slop by (n + 10) / 12, so 8 clappers at slop 1 give 1.5; then 0.07
        // × 2 × 1.5 × 48000 × 120 / 120 = 10080 samples, the value checked at the end of
        // TimingSpreadFollowsLoosenessClappersAndTempo.
        const float looseness = slop * (1.0f / 12.0f * (float) n + 10.0f / 12.0f);
        // A tempo of zero or below falls back to 120 bpm, which the 0 and -30 bpm cases exercise;
        // a negative tempo would otherwise give a negative bound.
        const float tempo = bpm > 0.0f ? bpm : 120.0f;
        // Halving the tempo doubles the bound: 60 bpm gives 20160 for the same 8 clappers.
        return (int) (0.07f * 2.0f * looseness * rate * 120.0f / tempo);
    }

    // Shared by the timing tests so the bound, the voices and the millisecond conversions agree;
    // at this rate a 480-sample offset is exactly 10 ms.
    constexpr float timingRate = 48000.0f;
}

TEST (ClapRandom, RepeatsTheCLibrarysSequenceWithoutSharingIt)
{
    // The generator is glibc's: its default seed gives an unseeded process's rand().
    std::srand (1);
    ClapRandom r;

    // rand() is called between the generator's draws, so the values match only if ClapRandom keeps
    // a state of its own rather than advancing the library's.
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (r.next(), std::rand()) << "value " << i;

    // Equal seeds must give the same sequence; a different seed may match by chance, but fewer
    // than 3 times in 1000 draws.
    ClapRandom a (12345), b (12345), c (54321);
    int same = 0;

    for (int i = 0; i < 1000; ++i)
    {
        const int x = a.next();
        EXPECT_EQ (x, b.next());
        same += x == c.next() ? 1 : 0;
        EXPECT_GE (x, 0);
        EXPECT_LE (x, ClapRandom::maxValue);
    }

    EXPECT_LT (same, 3);

    // Both generators have drawn 1000 values, yet reseeding makes them agree again: setSeed
    // restarts a used generator.
    a.setSeed (12345);
    b.setSeed (12345);

    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (a.next(), b.next());
}

TEST (Director, VelocityLayersByClapType)
{
    // Each case gives a velocity, the clap type (row) and the expected layer; for type 0 the layer
    // steps up at 33, 50, 75 and 100, the sampled cases of types 1, 2 and 4 follow the same steps,
    // and type 3 gives 3 up to 74 and 5 from 75.
    struct Case { int velocity, row, layer; };

    const Case cases[] = {
        { 1, 0, 1 }, { 32, 0, 1 }, { 33, 0, 2 }, { 49, 0, 2 }, { 50, 0, 3 }, { 74, 0, 3 },
        { 75, 0, 4 }, { 99, 0, 4 }, { 100, 0, 5 }, { 127, 0, 5 },
        { 32, 1, 1 }, { 100, 2, 5 }, { 33, 4, 2 }, { 99, 4, 4 },
        { 1, 3, 3 }, { 74, 3, 3 }, { 75, 3, 5 }, { 127, 3, 5 },
    };

    for (const auto c : cases)
        EXPECT_EQ (Director::getVelocityLayer (c.velocity, c.row), c.layer) << "velocity " << c.velocity << " row " << c.row;
}

TEST (Director, GaussianIsStandardNormal)
{
    ClapRandom random (7);
    Director director;
    director.setRandom (&random);

    // With 40000 draws the sample mean's error is about 1 / 200 = 0.005, well inside the 0.02
    // tolerance; 0.0455 is the share of a standard normal lying beyond two deviations on either
    // side.
    const int count = 40000;
    double sum = 0, sumSquares = 0;
    int beyondTwo = 0;

    for (int i = 0; i < count; ++i)
    {
        const double x = director.gaussian (1.0f);
        sum += x;
        sumSquares += x * x;
        beyondTwo += std::abs (x) > 2.0 ? 1 : 0;
    }

    const double mean = sum / count;
    EXPECT_NEAR (mean, 0.0, 0.02);
    // The variance is taken as the mean of x² minus the mean squared, then square-rooted for
    // comparison with a deviation of 1.
    EXPECT_NEAR (std::sqrt (sumSquares / count - mean * mean), 1.0, 0.02);
    EXPECT_NEAR ((double) beyondTwo / count, 0.0455, 0.005);

    // An argument of 0 must give exactly 0, not merely a small value.
    EXPECT_FLOAT_EQ (director.gaussian (0.0f), 0.0f);
}

TEST (Director, WithoutARandomSourceItDrawsFromItsOwn)
{
    // Unset, or set back to none, the voice draws from a source of its own
    // with the default seed, never from nothing (which would give u1 = 0 for ever).
    Director own;
    // A default-constructed ClapRandom, whose draws the unset director must reproduce one for one.
    ClapRandom seeded;
    Director given;
    given.setRandom (&seeded);

    for (int i = 0; i < 1000; ++i)
    {
        const float x = own.gaussian (1.0f);
        ASSERT_TRUE (std::isfinite (x));
        ASSERT_EQ (x, given.gaussian (1.0f)) << "draw " << i;
    }

    ClapRandom other (99);
    // Switching to another source and then back to none must again give finite draws; the value
    // itself is not checked.
    own.setRandom (&other);
    own.gaussian (1.0f);
    own.setRandom (nullptr);
    EXPECT_TRUE (std::isfinite (own.gaussian (1.0f)));
}

//=======================================================================}

using DirectorTest = ProbeStoreTest;

TEST_F (DirectorTest, OneClapperPlaysOnTimeAtTheScaledVelocity)
{
    // v is the velocity the clapper should report: velocity × strength, rounded and clamped to
    // 1..127, e.g. 64 × 0.5 = 32, and 1 × 0 gives 1.
    struct Case { int sound, velocity; float strength; int v; };

    const Case cases[] = {
        { 0, 100, 1.0f,  100 },
        { 0, 127, 1.5f,  127 },   // 190.5 -> 191, clamped
        { 0, 1,   0.0f,  1 },
        { 1, 101, 0.5f,  51 },    // 50.5 rounds away from zero
        { 2, 64,  0.5f,  32 },
        { 0, 33,  1.0f,  33 },
        { 3, 74,  1.0f,  74 },
        { 3, 75,  1.0f,  75 },
    };

    // A single clapper at full looseness, so any delay it took would show in the onset check
    // below.
    hub->setClappers (1);
    hub->slop = 1.0f;
    update();

    // At 96 kHz the playback rate expected in PlaybackRateFollowsTheHostRateAndThePitch reduces to
    // the pitch ratio alone.
    Voice voice (*hub, 96000.0);
    Recorder recorder (*hub);
    // Expected ambience variation: the hub's round robin carries across cases, so it steps 1, 2, …
    // 13 and wraps back to 1.
    int variation = 0;

    for (const auto c : cases)
    {
        const auto trace = testing::Message() << "velocity " << c.velocity << " strength " << c.strength;
        hub->strength = c.strength;
        voice.director.clap (c.sound, c.velocity, 123);
        variation = variation % 13 + 1;

        EXPECT_FLOAT_EQ (voice.director.getOutputGain(), 1.0f);
        // Clapper gain is the square of the scaled velocity over 127, with a floor of 0.025: v =
        // 100 gives (100/127)² ≈ 0.62, while v = 1 gives the floor.
        EXPECT_FLOAT_EQ (voice.director.getClapper (0).getOutputGain(),
                         std::max (0.025f, ((float) c.v / 127.0f) * ((float) c.v / 127.0f))) << trace;

        recorder.events.clear();
        // A due time a million milliseconds ahead releases every pending notification, whatever
        // its delay.
        voice.queue.deliverDue (juce::Time::getMillisecondCounterHiRes() + 1.0e6);
        ASSERT_EQ (recorder.events.size(), 2u);
        EXPECT_EQ (recorder.events[0].index, 0);
        EXPECT_EQ (recorder.events[0].velocity, c.v) << trace;
        EXPECT_TRUE (recorder.events[1].noteOn);
        EXPECT_EQ (recorder.events[1].index, c.sound);

        // The lone clapper leads: no delay whatever the looseness.
        auto& clapper = voice.director.getClapper (0);
        const auto out = render (clapper, 123 + 4000);
        EXPECT_EQ (probe::firstSound (out), 123) << trace;

        const auto heard = probe::heardFrom (out, 123);
        // The layer comes from the scaled velocity v, not the incoming one: 101 at strength 0.5
        // selects the layer for 51.
        const auto* ambience = find (heard, { c.sound, Director::getVelocityLayer (c.v, c.sound), 2, variation });
        EXPECT_NE (ambience, nullptr) << trace << ": layer or variation";
    }
}

TEST_F (DirectorTest, TimingSpreadFollowsLoosenessClappersAndTempo)
{
    struct Case { int n; float slop, bpm; };

    // Cases cover every count from 1 to 8, tempos at, below, above, at zero and below zero, and
    // looseness of zero and just under the 0.001 threshold used below.
    const Case cases[] = {
        { 1, 1.0f, 120.0f }, { 2, 0.3f, 120.0f }, { 3, 0.5f, 120.0f }, { 4, 1.0f, 90.0f },
        { 5, 0.2f, 200.0f }, { 6, 1.0f, 120.0f }, { 7, 0.7f, 60.0f }, { 8, 1.0f, 120.0f },
        { 8, 1.0f, 60.0f }, { 8, 0.5f, 0.0f }, { 8, 0.5f, -30.0f }, { 3, 0.0f, 120.0f }, { 8, 0.0f, 60.0f },
        { 8, 0.0005f, 120.0f },
    };

    const int p = 37;
    // One voice serves all cases, so its draws carry over from case to case; the seed makes the
    // whole run repeatable.
    Voice voice (*hub, timingRate, 2024);

    for (const auto c : cases)
    {
        hub->setClappers (c.n);
        hub->slop = c.slop;
        hub->bpm = c.bpm;
        update();

        // Example: 4 clappers at looseness 1 and 90 bpm give a looseness of 14/12 ≈ 1.167 and a
        // bound of about 0.14 × 1.167 × 48000 × 120/90 ≈ 10453 samples.
        const int bound = delayBound (c.slop, c.n, timingRate, c.bpm);
        const auto trace = testing::Message() << c.n << " clappers, looseness " << c.slop << ", " << c.bpm << " bpm";
        int leftLeads = 0, rightLeads = 0;
        double lateSum = 0;
        int lateCount = 0, latest = 0;

        for (int k = 0; k < 60; ++k)
        {
            voice.director.clap (0, 100, p);
            int onTime = 0;
            std::vector<int> onsets;

            for (int i = 0; i < c.n; ++i)
            {
                // The limit covers the latest possible onset with room to spare: the bound, twice
                // the clap offset and two 256-sample blocks.
                const int onset = voice.onsetOf (i, bound + 2 * p + 512);
                onsets.push_back (onset);
                // No clapper starts before the clap or later than the bound: a late clapper only
                // ever adds delay.
                ASSERT_GE (onset, p) << trace << ", clapper " << i;
                ASSERT_LE (onset, p + bound) << trace << ", clapper " << i;

                if (onset == p)
                {
                    ++onTime;
                }
                else
                {
                    lateSum += onset - p;
                    ++lateCount;
                    latest = std::max (latest, onset - p);
                }
            }

            // The lead is the middle clapper; for an even count one of the two middle ones.
            if (c.n % 2 == 1)
            {
                EXPECT_EQ (onsets[(size_t) (c.n / 2)], p) << trace << ": the lead clapper is on time";
            }
            else
            {
                const bool left = onsets[(size_t) (c.n / 2 - 1)] == p;
                const bool right = onsets[(size_t) (c.n / 2)] == p;
                EXPECT_TRUE (left || right) << trace << ": the lead clapper is on time";
                // Counts claps where exactly one middle clapper led, so the check below can see
                // that each side leads often.
                leftLeads += left && ! right ? 1 : 0;
                rightLeads += right && ! left ? 1 : 0;
            }

            // At or below 0.001 looseness every clapper is on time, the 0.0005 case included.
            if (c.slop <= 0.001f)
            {
                EXPECT_EQ (onTime, c.n) << trace << ": no spread without looseness";
            }
        }

        if (c.slop > 0.001f && c.n > 1)
        {
            // Either middle clapper leads, at random.
            if (c.n % 2 == 0)
            {
                // Each side must lead in more than 10 of the 60 claps.
                EXPECT_GT (leftLeads, 10) << trace;
                EXPECT_GT (rightLeads, 10) << trace;
            }

            // |g| of a normal deviate below 2 averages 0.723: late clappers sit near 0.36 of the bound.
            if (c.n >= 6)
            {
                // lateSum / lateCount is the mean late delay; divided by the bound it should be
                // near 0.361, and a latest delay above 0.85 of the bound shows that draws close to
                // the bound do occur.
                EXPECT_NEAR (lateSum / lateCount / bound, 0.361, 0.04) << trace;
                EXPECT_GT (latest, bound * 0.85) << trace;
            }
        }
    }

    // Pins the helper itself to hand-worked values.
    EXPECT_EQ (delayBound (1.0f, 8, 48000.0f, 120.0f), 10080) << "210 ms at 120 bpm, 48 kHz";
    EXPECT_EQ (delayBound (1.0f, 8, 48000.0f, 60.0f), 20160);
}

TEST_F (DirectorTest, VelocitySpreadGrowsWithTheClapperCount)
{
    hub->slop = 0.0f;   // no late clappers, so only the spread moves the velocity
    Voice voice (*hub, 48000.0, 99);
    Recorder recorder (*hub);

    struct Case { int n; int maxDeviation; };
    // Largest allowed distance from velocity 64 for each count: none at 3, 25 at 4 and 6, 50 at 8.
    const Case cases[] = { { 3, 0 }, { 4, 25 }, { 6, 25 }, { 8, 50 } };

    for (const auto c : cases)
    {
        hub->setClappers (c.n);
        update();
        int largest = 0;

        for (int k = 0; k < 100; ++k)
        {
            recorder.events.clear();
            // Velocity 64 at offset 0; with no looseness every notification from this clap is
            // released at once below.
            voice.director.clap (0, 64, 0);
            voice.queue.deliverDue (juce::Time::getMillisecondCounterHiRes() + 1.0e6);
            // One trigger per clapper plus the clap's note-on.
            ASSERT_EQ ((int) recorder.events.size(), c.n + 1);

            for (const auto& e : recorder.events)
                if (! e.noteOn)
                    largest = std::max (largest, std::abs (e.velocity - 64));
        }

        EXPECT_LE (largest, c.maxDeviation) << c.n << " clappers";
        // At least three fifths of the allowed spread must show within 100 claps, e.g. 30 of 50
        // for 8 clappers; at 3 clappers both bounds are 0.
        EXPECT_GE (largest, c.maxDeviation * 3 / 5) << c.n << " clappers: the spread is used";
    }
}

TEST_F (DirectorTest, ClapAndEchoTakesRotateAcrossClappers)
{
    hub->setClappers (3);
    hub->setEchoLevel (1.0f);
    hub->slop = 0.0f;
    update();
    Voice voice (*hub, 96000.0);

    // Expected takes: clap takes cycle 1..13, once per clapper of every clap, Snap's included;
    // echo takes cycle 1..5 and advance only for claps that sound echoes.
    int clapTake = 0, echoTake = 0;

    // Bright and Soft take echoes too (their tone stages blur the probe, so
    // only the Basic echoes are read); Snap takes none.
    const int sounds[] = { 0, 1, 0, 3, 2, 0, 0 };

    for (int k = 0; k < 7; ++k)
    {
        const int sound = sounds[k];
        voice.director.clap (sound, 110, 0);

        for (int i = 0; i < 3; ++i)
        {
            // Advanced once per clapper, so clap k's clapper i expects take (3k + i) mod 13 + 1.
            clapTake = clapTake % 13 + 1;
            const int layer = Director::getVelocityLayer (110, sound);
            const auto heard = probe::heardFrom (render (voice.director.getClapper (i), 4000), 0);
            EXPECT_NE (find (heard, { sound, layer, 2, clapTake }), nullptr) << "clap " << k << " clapper " << i;

            auto& echo = voice.director.getEchoChamber (i);

            if (sound == 3)
            {
                EXPECT_FALSE (echo.isPlaying()) << "Snap sounds no echo chamber";
                continue;
            }

            // Advanced before the type check below, so Bright and Soft claps, though not read,
            // still move the expected echo take on.
            echoTake = echoTake % 5 + 1;
            EXPECT_TRUE (echo.isPlaying());
            const auto echoOut = render (echo, probe::length + 100);   // to its end

            if (sound != 0)
                continue;

            const auto echoed = probe::heardFrom (echoOut, 0, 0.0f);
            ASSERT_EQ (echoed.size(), 1u) << "clap " << k << " clapper " << i;
            // For a Basic clap the echo plays type 4's recording at type 4's layer for velocity
            // 110, not a recording of the clap's own type.
            EXPECT_EQ (echoed[0].recording, (probe::Recording { 4, Director::getVelocityLayer (110, 4), 3, echoTake }));
        }
    }
}

TEST_F (DirectorTest, NotificationsArriveAfterTheirClappersDelay)
{
    hub->setClappers (4);
    hub->slop = 1.0f;
    update();

    Voice voice (*hub, timingRate, 5);
    Recorder recorder (*hub);

    for (int k = 0; k < 20; ++k)
    {
        recorder.events.clear();
        // The clap's wall-clock time is known only to lie between before and after, so each due
        // time is bracketed by both.
        const double before = juce::Time::getMillisecondCounterHiRes();
        voice.director.clap (1, 90, 480);
        const double after = juce::Time::getMillisecondCounterHiRes();

        std::map<int, int> expectedDelayMs;   // clapper -> ms

        for (int i = 0; i < 4; ++i)
            expectedDelayMs[i] = (int) ((float) voice.onsetOf (i, 20000) * 1000.0f / timingRate);

        const int noteOnDelayMs = (int) (480.0f * 1000.0f / timingRate);
        ASSERT_EQ (noteOnDelayMs, 10);

        // Step through the due times: nothing comes early, everything comes when due.
        std::vector<double> times;

        for (auto [i, d] : expectedDelayMs)
        {
            // A hundredth of a millisecond before the earliest possible due time, nothing for this
            // clapper may have arrived; by after + d it must have.
            times.push_back (before + d - 0.01);
            times.push_back (after + d);
        }

        times.push_back (before + noteOnDelayMs - 0.01);
        times.push_back (after + noteOnDelayMs);
        // Sorted so the due times are visited in increasing order and the deliverDue calls only
        // step forward.
        std::sort (times.begin(), times.end());

        for (auto t : times)
        {
            voice.queue.deliverDue (t);

            for (const auto& e : recorder.events)
            {
                // Each delivered event is checked against its own due time, a note-on against the
                // clap offset alone.
                const int d = e.noteOn ? noteOnDelayMs : expectedDelayMs[e.index];
                EXPECT_GE (t, before + d) << "delivered early: " << (e.noteOn ? "note-on" : "clapper ") << e.index;
            }

            for (auto [i, d] : expectedDelayMs)
            {
                if (t >= after + d)
                {
                    EXPECT_TRUE (std::any_of (recorder.events.begin(), recorder.events.end(),
                                              [i = i] (const Notified& e) { return ! e.noteOn && e.index == i; }))
                        << "clapper " << i << " not delivered " << t - after << " ms after the clap";
                }
            }
        }

        ASSERT_EQ (recorder.events.size(), 5u) << "one per clapper and one per clap";
        // Exactly one note-on, for sound 1.
        EXPECT_EQ (std::count_if (recorder.events.begin(), recorder.events.end(), [] (const Notified& e) { return e.noteOn && e.index == 1; }), 1);
    }

    // Nothing was dropped across the 20 claps.
    EXPECT_EQ (voice.queue.getNumDropped(), 0u);
}

TEST_F (DirectorTest, FewerClappersLeaveTheOthersRinging)
{
    hub->setClappers (8);
    hub->setEchoLevel (0.5f);
    hub->slop = 0.0f;
    update();
    Voice voice (*hub, 96000.0);

    voice.director.clap (0, 100, 0);
    // Renders 1000 samples so the first clap's clappers are under way when the second arrives.
    render (voice.director, 1000);

    hub->setClappers (3);
    update();
    // Snap with three clappers restarts only clappers 0..2 and, sounding no echo, leaves every
    // chamber as it was.
    voice.director.clap (3, 100, 0);
    // The director's gain is the compensation table's entry at index 2 for three clappers.
    EXPECT_FLOAT_EQ (voice.director.getOutputGain(), Director::gainCompensation[2]);

    for (int i = 3; i < 8; ++i)
    {
        EXPECT_TRUE (voice.director.getClapper (i).isPlaying()) << i;
        EXPECT_TRUE (voice.director.getEchoChamber (i).isPlaying()) << "Snap leaves the echo chambers ringing, " << i;
    }

    // The old clappers end 1000 samples before the new ones; the voice sounds until both have.
    render (voice.director, probe::length - 1000);
    // Since the first clap 1000 + (length − 1000) = length samples have passed, and clapper 3 from
    // that clap still plays; 100 more samples end it.
    EXPECT_TRUE (voice.director.getClapper (3).isPlaying());
    render (voice.director, 100);
    EXPECT_FALSE (voice.director.getClapper (3).isPlaying());
    EXPECT_FALSE (voice.director.getEchoChamber (7).isPlaying());
    // Clapper 0 restarted 1000 samples later, so it still plays and keeps the voice active.
    EXPECT_TRUE (voice.director.getClapper (0).isPlaying());
    EXPECT_TRUE (voice.director.isActive());

    render (voice.director, 1000);
    EXPECT_FALSE (voice.director.getClapper (0).isPlaying());
    EXPECT_FALSE (voice.director.isActive());

    // An idle voice clears its region without pulling its clappers.
    auto out = render (voice.director, 64);
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);
}

TEST_F (DirectorTest, ClapsWithoutARandomSource)
{
    // Eight loose clappers draw the lead, every delay and every velocity spread.
    hub->setClappers (8);
    hub->slop = 1.0f;
    update();

    // Only settings and preparation are given; no random source or notification queue is set.
    Director director;
    director.setSettings (hub.get());
    director.prepareToPlay (256, timingRate);
    director.clap (0, 100, 0);
    EXPECT_TRUE (director.isActive());
}

TEST_F (DirectorTest, PlaybackRateFollowsTheHostRateAndThePitch)
{
    struct Case { double hostRate; float pitch, bend; };
    const Case cases[] = { { 96000.0, 0.0f, 0.0f }, { 44100.0, 0.0f, 0.0f }, { 48000.0, 7.0f, 0.0f }, { 192000.0, -3.0f, -0.5f } };

    hub->setClappers (2);
    update();

    for (const auto c : cases)
    {
        hub->setPitch (c.pitch);
        hub->setPitchBend (c.bend);

        // A new voice per case, prepared at that case's host rate.
        Voice voice (*hub, c.hostRate);
        voice.director.clap (0, 100, 0);

        // The expected rate is 96000 over the host rate times the hub's pitch ratio: at 44.1 kHz
        // that is about 2.18 times the pitch ratio.
        const float expected = 96000.0f / (float) c.hostRate * hub->getPitchRatio();

        for (int i = 0; i < 2; ++i)
        {
            // Each clapper's close and ambience samples and its echo chamber must all share that
            // rate.
            EXPECT_FLOAT_EQ ((float) voice.director.getClapper (i).getCloseSample().getPlaybackRate(), expected) << c.hostRate;
            EXPECT_FLOAT_EQ ((float) voice.director.getClapper (i).getAmbienceSample().getPlaybackRate(), expected) << c.hostRate;
            EXPECT_FLOAT_EQ ((float) voice.director.getEchoChamber (i).getSample().getPlaybackRate(), expected) << c.hostRate;
        }
    }
}

TEST_F (DirectorTest, EchoChambersSideBySideSoundAsOneAtATime)
{
    // A voice prepared for shorter blocks than it is given mixes its echo
    // chambers one at a time; the side-by-side filters (in vectors of one or
    // more chambers, with an odd one left over) must give the same bits. Loose
    // clappers end at different times, so the number of chambers still
    // sounding, and so the pairing, changes within each clap.
    constexpr double rate = 48000.0;
    // Block lengths cycle through full, single-sample, odd and shorter sizes.
    constexpr int lengths[] = { 256, 1, 77, 256, 200, 3, 128 };

    for (int n = 1; n <= Director::maxClappers; ++n)
    {
        for (int sound = 0; sound < 3; ++sound)
        {
            const auto trace = testing::Message() << n << " clappers, type " << sound;
            // Two hubs over one store, set alike, so each voice keeps its own round robins yet
            // both take the same recordings.
            KV4Settings hubA (store.get()), hubB (store.get());

            for (auto* h : { &hubA, &hubB })
            {
                h->setClappers (n);
                h->setEchoLevel (1.0f);
                h->setPitch (sound == 1 ? 0.0f : 3.0f);
                h->slop = 0.9f;
                h->updateForBlock();
            }

            Voice sideBySide (hubA, rate, (std::uint32_t) (7 + n));
            Voice oneAtATime (hubB, rate, (std::uint32_t) (7 + n));
            // Preparing again replaces the 256-sample preparation from the Voice constructor with
            // one-sample blocks.
            oneAtATime.director.prepareToPlay (1, rate);

            sideBySide.director.clap (sound, 127, 5);
            oneAtATime.director.clap (sound, 127, 5);

            juce::AudioBuffer<float> a (2, 256), b (2, 256);
            bool heard = false;

            // Runs until both voices fall silent; the 10000-block cap stops a voice that never
            // ends from hanging the test.
            for (int block = 0; sideBySide.director.isActive() || oneAtATime.director.isActive(); ++block)
            {
                ASSERT_LT (block, 10000) << trace;
                const int length = lengths[block % (int) std::size (lengths)];
                a.clear();
                b.clear();
                sideBySide.director.getNextAudioBlock (juce::AudioSourceChannelInfo (&a, 0, length));
                oneAtATime.director.getNextAudioBlock (juce::AudioSourceChannelInfo (&b, 0, length));

                for (int ch = 0; ch < 2; ++ch)
                {
                    heard = heard || a.getMagnitude (ch, 0, length) > 0.0f;
                    // Compared bit for bit with memcmp, so even a rounding difference between the
                    // two paths is caught.
                    ASSERT_EQ (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) length), 0)
                        << trace << ", block " << block << ", channel " << ch;
                }
            }

            // Guards against passing on two silent outputs.
            EXPECT_TRUE (heard) << trace;
        }
    }
}

TEST_F (DirectorTest, VoicesSharingScratchBlocksSoundAsWithTheirOwn)
{
    // Two voices with their own scratch blocks, and the same two over a second
    // hub (the same round robins) sharing one set, rendered turn about.
    KV4Settings hub2 (store.get());

    for (auto* h : { hub.get(), &hub2 })
    {
        h->setClappers (8);
        h->setEchoLevel (0.7f);
        h->slop = 0.6f;
        h->updateForBlock();
    }

    Voice ownA (*hub, 48000.0, 3), ownB (*hub, 48000.0, 7);
    Voice sharedA (hub2, 48000.0, 3), sharedB (hub2, 48000.0, 7);
    // One set of scratch blocks for both shared voices, set before each is prepared again at 256
    // samples.
    Director::SharedScratch scratch;

    for (auto* v : { &sharedA, &sharedB })
    {
        v->director.setScratch (&scratch);
        v->director.prepareToPlay (256, 48000.0);
    }

    // Prepared, shorter, single-sample and longer blocks; every clap type, Snap's echo included.
    const int sizes[] = { 256, 100, 1, 700, 256, 37 };
    juce::AudioBuffer<float> own (2, 700), shared (2, 700);
    float loudest = 0.0f;

    // Over 240 blocks A claps every 20 blocks, cycling types 0..3 at offset block % 50, and B
    // every 30 from block 5, starting at type 1, so claps overlap and every type is used.
    for (int block = 0; block < 240; ++block)
    {
        const int n = sizes[block % 6];

        if (block % 20 == 0)
        {
            ownA.director.clap (block / 20 % 4, 110, block % 50);
            sharedA.director.clap (block / 20 % 4, 110, block % 50);
        }

        if (block % 30 == 5)
        {
            ownB.director.clap ((block / 30 + 1) % 4, 90, 0);
            sharedB.director.clap ((block / 30 + 1) % 4, 90, 0);
        }

        // A and B alternate within each block, so each shared voice renders over scratch the other
        // has just used.
        for (auto [mine, theirs] : { std::pair { &ownA, &sharedA }, std::pair { &ownB, &sharedB } })
        {
            own.clear();
            shared.clear();
            mine->director.getNextAudioBlock (juce::AudioSourceChannelInfo (&own, 0, n));
            theirs->director.getNextAudioBlock (juce::AudioSourceChannelInfo (&shared, 0, n));

            // Only channel 0 of the own voices is measured; it must pass 0.01 somewhere to show
            // that sound was compared.
            loudest = std::max (loudest, own.getMagnitude (0, n));

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (own.getSample (ch, i), shared.getSample (ch, i)) << "block " << block << " channel " << ch << " sample " << i;
        }
    }

    EXPECT_GT (loudest, 0.01f) << "the voices sounded";
}
