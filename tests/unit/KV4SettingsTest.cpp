/*
 * Unit tests for KV4Settings, the hub holding derived engine values, mostly built with a null
 * sample store. Setters such as those for spread, pan, clappers and ambience only mark their
 * values, and updateForBlock recomputes gains, clapper positions and pitch ratio, then notifies
 * clapper-state listeners when the layout changed. Other setters apply at once: echo level, close
 * mic type, decay, sample rate and pitch bend. The tests also cover the two round-robin counters,
 * listener fan-out, a block update that allocates nothing, and the display mode that follows a
 * SampleManager's state.
 */
#include <gtest/gtest.h>

#include "KV4Settings.h"
#include "RealtimeGuard.h"
#include "SampleManager.h"

#include <cmath>
#include <vector>

namespace
{
    // Implements all three listener interfaces and records each callback in order, so tests
    // compare whole sequences.
    struct Recorder : ClapperStateListener, DisplayModeListener, NoteOnListener
    {
        void clapperTriggered (int clapperIndex, int velocity) override { triggers.push_back ({ clapperIndex, velocity }); }
        void clapperLayoutChanged() override                           { ++layoutChanges; }
        void displayModeChanged (DisplayMode mode) override            { modes.push_back (mode); }
        void noteOn (int sound) override                               { sounds.push_back (sound); }

        std::vector<std::pair<int, int>> triggers;
        int layoutChanges = 0;
        std::vector<DisplayMode> modes;
        std::vector<int> sounds;
    };

    // Reads the first n clapper slots; the tests use at most 8.
    std::vector<float> positions (const KV4Settings& hub, int n)
    {
        std::vector<float> p;

        for (int i = 0; i < n; ++i)
            p.push_back (hub.getClapperPosition (i));

        return p;
    }

    // Equal-tempered ratio 2^(s/12); for example 12 semitones gives 2 and -12 gives 0.5.
    float ratioFor (float semitones) { return std::pow (2.0f, semitones / 12.0f); }
}

TEST (KV4Settings, StartsWithEqualPowerGainsAndAnEvenRowOfFour)
{
    KV4Settings hub (nullptr);
    EXPECT_EQ (hub.getDisplayMode(), Loading);

    // Gains and positions are only computed by updateForBlock, so the checks after it need one
    // call first.
    hub.updateForBlock();

    EXPECT_NEAR (hub.getCloseGain(), 0.7071f, 1e-4f);
    EXPECT_NEAR (hub.getAmbienceGain(), 0.9991f, 1e-4f);
    EXPECT_EQ (hub.getClappers(), 4);

    const auto p = positions (hub, 4);
    EXPECT_FLOAT_EQ (p[0], 0.0f);
    EXPECT_FLOAT_EQ (p[1], 1.0f / 3.0f);
    EXPECT_FLOAT_EQ (p[2], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ (p[3], 1.0f);

    EXPECT_FLOAT_EQ (hub.getPitchRatio(), 1.0f);
    // A decay step of 0 means no decay is applied.
    EXPECT_EQ (hub.getDecayStep(), 0.0f);
    EXPECT_EQ (hub.getCloseMicType(), 1);
    EXPECT_FLOAT_EQ (hub.bpm, 120.0f);
    EXPECT_EQ (hub.voiceCount.get(), 8);
}

TEST (KV4Settings, ClapperLayoutFollowsCountSpreadAndPan)
{
    // The cases show positions held within [0, 1], so spread 1 with four clappers gives 0, 0, 1,
    // 1. Small spreads collapse the row onto 0.5, and pan moves the whole row. A single clapper
    // sits at 0.5 + pan / 2, so pan 0.5 gives 0.75.
    struct Case { int clappers; float spread; float pan; std::vector<float> expected; };

    const Case cases[] = {
        { 4, 1.0f,   0.0f,  { 0.0f, 0.0f, 1.0f, 1.0f } },
        { 5, 1.0f,   0.0f,  { 0.0f, 0.0f, 0.5f, 1.0f, 1.0f } },
        { 3, 0.25f,  0.0f,  { 0.5f, 0.5f, 0.5f } },
        { 8, 0.1f,   0.0f,  { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f } },
        { 2, 0.5f,   0.0f,  { 0.25f, 0.75f } },
        { 5, 0.875f, 0.0f,  { 0.0f, 0.125f, 0.5f, 0.875f, 1.0f } },
        { 1, 0.75f,  0.5f,  { 0.75f } },
        { 1, 1.0f,   0.0f,  { 0.5f } },
        { 2, 0.75f,  0.5f,  { 0.5f, 1.0f } },
        { 6, 0.75f, -1.0f,  { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
        { 4, 1.0f,   1.0f,  { 1.0f, 1.0f, 1.0f, 1.0f } },
        { 3, 0.75f, -0.5f,  { 0.0f, 0.25f, 0.5f } },
    };

    for (const auto& c : cases)
    {
        // A new hub for each case, so slots set by an earlier case cannot affect the positions
        // read here.
        KV4Settings hub (nullptr);
        hub.setClappers (c.clappers);
        hub.setSpread (c.spread);
        hub.setPan (c.pan);
        hub.updateForBlock();

        const auto p = positions (hub, c.clappers);

        for (int i = 0; i < c.clappers; ++i)
            EXPECT_NEAR (p[(size_t) i], c.expected[(size_t) i], 1e-6f)
                << c.clappers << " clappers, spread " << c.spread << ", pan " << c.pan << ", clapper " << i;
    }
}

TEST (KV4Settings, ShrinkingTheRowLeavesTheOuterSlotsAlone)
{
    KV4Settings hub (nullptr);
    hub.setClappers (8);
    hub.updateForBlock();
    const auto before = positions (hub, 8);
    EXPECT_FLOAT_EQ (before[7], 1.0f);

    hub.setClappers (2);
    hub.setPan (-1.0f);
    // Only slots 0 and 1 move; slots 2..7 keep the values from the eight-clapper layout.
    hub.updateForBlock();

    EXPECT_FLOAT_EQ (hub.getClapperPosition (0), 0.0f);
    EXPECT_FLOAT_EQ (hub.getClapperPosition (1), 0.0f);

    for (int i = 2; i < 8; ++i)
        EXPECT_FLOAT_EQ (hub.getClapperPosition (i), before[(size_t) i]) << "slot " << i;
}

TEST (KV4Settings, RecomputesOnlyWhatASetterMarked)
{
    KV4Settings hub (nullptr);
    Recorder r;
    hub.addClapperStateListener (&r);

    hub.updateForBlock();
    // The first block computes the layout once and notifies, even though no setter has run.
    EXPECT_EQ (r.layoutChanges, 1);

    hub.updateForBlock();
    EXPECT_EQ (r.layoutChanges, 1) << "a clean layout is not recomputed";

    hub.setSpread (1.0f);
    hub.setAmbience (0.0f);
    EXPECT_NEAR (hub.getCloseGain(), 0.7071f, 1e-4f) << "gains wait for the block";

    hub.updateForBlock();
    // Spread marked the layout, so it is recomputed and reported again; ambience changes only the
    // gains.
    EXPECT_EQ (r.layoutChanges, 2);
    EXPECT_FLOAT_EQ (hub.getCloseGain(), 1.0f);
    EXPECT_FLOAT_EQ (hub.getAmbienceGain(), 0.0f);

    hub.setAmbience (1.0f);
    hub.updateForBlock();
    EXPECT_NEAR (hub.getCloseGain(), 0.0f, 1e-6f);
    // With ambience at 1, the close gain drops to 0 and the ambience gain rises to 1.413, above
    // unity.
    EXPECT_NEAR (hub.getAmbienceGain(), 1.413f, 1e-6f);
    // Changing ambience alone does not cause a new layout notification.
    EXPECT_EQ (r.layoutChanges, 2);

    hub.removeClapperStateListener (&r);
    hub.setClappers (3);
    hub.updateForBlock();
    EXPECT_EQ (r.layoutChanges, 2) << "no call after removal";
}

TEST (KV4Settings, StoresTheSimpleDerivedValues)
{
    KV4Settings hub (nullptr);

    hub.setEchoLevel (0.5f);
    // Echo level 0.5 gives a gain of 0.125, while 1 gives 1; the value is stored at once, with no
    // block update.
    EXPECT_FLOAT_EQ (hub.getEchoGain(), 0.125f);
    hub.setEchoLevel (1.0f);
    EXPECT_FLOAT_EQ (hub.getEchoGain(), 1.0f);

    struct MicCase { float value; int type; };

    // The close mic type rounds at 0.5, so 0.49 gives 0 and 0.5 gives 1.
    for (const auto c : { MicCase { 0.0f, 0 }, MicCase { 1.0f, 1 }, MicCase { 0.49f, 0 }, MicCase { 0.5f, 1 } })
    {
        hub.setCloseMicType (c.value);
        EXPECT_EQ (hub.getCloseMicType(), c.type) << c.value;
    }
}

TEST (KV4Settings, PitchRatioAddsSevenSemitonesOfBendAndClamps)
{
    struct Case { float pitch; float bend; float ratio; };

    // The shift is pitch + 7 × bend semitones, held within ±7. For example, 5 + 7 = 12 is held at
    // 7, and -2 + 3.5 = 1.5; 7 - 7 = 0 gives a ratio of exactly 1.
    const Case cases[] = {
        { 5.0f,    1.0f,          ratioFor (7.0f) },
        { -5.0f,  -1.0f,          ratioFor (-7.0f) },
        { 3.0f,    0.0f,          ratioFor (3.0f) },
        { 0.0f,   -1.0f,          ratioFor (-7.0f) },
        { 0.0f,    8191.0f / 8192.0f, ratioFor (7.0f * 8191.0f / 8192.0f) },
        { -2.0f,   0.5f,          ratioFor (1.5f) },
        { 0.0005f, 0.0f,          1.0f },
        { 7.0f,   -1.0f,          1.0f },
    };

    for (const auto& c : cases)
    {
        KV4Settings hub (nullptr);
        hub.setPitch (c.pitch);
        hub.setPitchBend (c.bend);
        hub.updateForBlock();
        EXPECT_FLOAT_EQ (hub.getPitchRatio(), c.ratio) << "pitch " << c.pitch << ", bend " << c.bend;
    }

    KV4Settings hub (nullptr);
    hub.setPitch (0.0005f);
    hub.updateForBlock();
    EXPECT_EQ (hub.getPitchRatio(), 1.0f) << "a near-zero shift is exactly 1";

    hub.setPitchBend (0.5f);
    hub.setPitchBend (0.0f);
    // setPitchBend recomputes the ratio at once, without updateForBlock.
    EXPECT_EQ (hub.getPitchRatio(), 1.0f) << "returning the wheel recomputes";
}

TEST (KV4Settings, DecayStepFollowsTimeAndRate)
{
    KV4Settings hub (nullptr);
    EXPECT_EQ (hub.getDecayStep(), 0.0f);
    EXPECT_FLOAT_EQ (hub.getDecayCurve(), 0.5f);

    // The step is 1 / (seconds × sample rate), so 0.1 s at 48000 Hz gives 1 / 4800; the curve
    // depends only on the time, as 0.23 at 0.1 s, 0.35 at 0.5 s and 0.5 at 1 s.
    hub.setSampleRate (48000.0);
    hub.setDecay (0.1f);
    EXPECT_FLOAT_EQ (hub.getDecayStep(), 1.0f / 4800.0f);
    EXPECT_FLOAT_EQ (hub.getDecayCurve(), 0.23f);

    hub.setDecay (1.0f);
    // Changing the rate after the decay also recomputes the step, so the two setters can be called
    // in either order.
    hub.setSampleRate (96000.0);
    EXPECT_FLOAT_EQ (hub.getDecayStep(), 1.0f / 96000.0f);
    EXPECT_FLOAT_EQ (hub.getDecayCurve(), 0.5f);

    hub.setDecay (4.9f);
    EXPECT_FLOAT_EQ (hub.getDecayStep(), 1.0f / (4.9f * 96000.0f));

    hub.setDecay (5.0f);
    EXPECT_EQ (hub.getDecayStep(), 0.0f) << "5 s means no decay at all";

    hub.setDecay (0.5f);
    EXPECT_FLOAT_EQ (hub.getDecayCurve(), 0.35f);
}

TEST (KV4Settings, RoundRobinsCountFromOneAndWrap)
{
    KV4Settings hub (nullptr);

    // The clap counter cycles 1..13 and the echo counter cycles 1..5, both starting at 1.
    for (int i = 1; i <= 13; ++i)
        EXPECT_EQ (hub.nextClapRoundRobin(), i);

    EXPECT_EQ (hub.nextClapRoundRobin(), 1);

    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ (hub.nextEchoRoundRobin(), i);

    EXPECT_EQ (hub.nextEchoRoundRobin(), 1);
    EXPECT_EQ (hub.nextClapRoundRobin(), 2) << "the two counters are independent";
}

TEST (KV4Settings, ForwardsNotificationsToItsListeners)
{
    KV4Settings hub (nullptr);
    Recorder a, b;

    hub.addClapperStateListener (&a);
    // The second add of the same listener is ignored, as the trigger log shows.
    hub.addClapperStateListener (&a);
    hub.addClapperStateListener (&b);
    hub.addNoteOnListener (&a);
    hub.addDisplayModeListener (&a);
    hub.addDisplayModeListener (&b);

    hub.notifyClapperTriggered (7, 99);
    hub.notifyClapperTriggered (0, 1);
    hub.notifyNoteOn (3);
    hub.setDisplayMode (Loading);
    hub.setDisplayMode (Loading);

    const std::vector<std::pair<int, int>> expectedTriggers { { 7, 99 }, { 0, 1 } };
    EXPECT_EQ (a.triggers, expectedTriggers) << "a listener added twice is called once";
    EXPECT_EQ (b.triggers, expectedTriggers);
    EXPECT_EQ (a.sounds, std::vector<int> { 3 });
    EXPECT_TRUE (b.sounds.empty());
    EXPECT_EQ (a.modes.size(), 2u) << "setting the current mode still notifies";
    EXPECT_EQ (b.modes.size(), 2u);

    hub.removeDisplayModeListener (&a);
    hub.setDisplayMode (Visualization);
    EXPECT_EQ (a.modes.size(), 2u);
    ASSERT_EQ (b.modes.size(), 3u);
    EXPECT_EQ (b.modes.back(), Visualization);
    EXPECT_EQ (hub.getDisplayMode(), Visualization);

    // The Recorders are declared after the hub and destroyed before it, so every registration is
    // removed here.
    hub.removeClapperStateListener (&a);
    hub.removeClapperStateListener (&b);
    hub.removeNoteOnListener (&a);
    hub.removeDisplayModeListener (&b);
}

TEST (KV4Settings, BlockUpdateAllocatesNothing)
{
    KV4Settings hub (nullptr);
    Recorder r;
    hub.addClapperStateListener (&r);
    hub.addDisplayModeListener (&r);
    hub.updateForBlock();
    // Reserved before the guard, so logging the display mode change does not count as an
    // allocation.
    r.modes.reserve (4);

    // RealtimeGuard counts the allocations made while it exists; every setter, the block update
    // and the mode change run inside it.
    RealtimeGuard guard;
    hub.setClappers (7);
    hub.setSpread (0.9f);
    hub.setPan (0.2f);
    hub.setAmbience (0.3f);
    hub.setPitchBend (0.25f);
    hub.bpm = 97.0f;
    hub.updateForBlock();
    hub.setDisplayMode (Visualization);
    EXPECT_EQ (guard.allocations(), 0);
    // Two layout changes: the first block before the guard and the guarded block after
    // setClappers, setSpread and setPan.
    EXPECT_EQ (r.layoutChanges, 2);

    hub.removeClapperStateListener (&r);
    hub.removeDisplayModeListener (&r);
}

TEST (KV4Settings, DisplayModeFollowsTheStore)
{
    // A store without its data file fails at once and stays failed.
    SampleManager missing (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("no-such-velmora-data.bin"));
    ASSERT_EQ (missing.getState(), SampleManager::Failed);

    KV4Settings hub (&missing);
    hub.updateForBlock();
    EXPECT_EQ (hub.getDisplayMode(), Loading) << "the loading screen shows the store's error";

    // Idle means the library opened without error but nothing has been loaded yet.
    SampleManager store (juce::File (VELMORA_TEST_SYNTH_LIBRARY));
    ASSERT_EQ (store.getState(), SampleManager::Idle) << store.getErrorMessage();

    KV4Settings early (&store);
    Recorder r;
    early.addDisplayModeListener (&r);
    // While the store is not Loaded, the hub stays on Loading.
    early.updateForBlock();
    EXPECT_EQ (early.getDisplayMode(), Loading);

    // load runs synchronously here, since the state is checked as Loaded right after.
    store.load (0);
    ASSERT_EQ (store.getState(), SampleManager::Loaded) << store.getErrorMessage();

    early.updateForBlock();
    EXPECT_EQ (early.getDisplayMode(), Visualization);
    // A second block with the store still loaded sends no further notification.
    early.updateForBlock();
    EXPECT_EQ (r.modes, std::vector<DisplayMode> { Visualization }) << "switched once";
    early.removeDisplayModeListener (&r);

    KV4Settings late (&store);
    // No updateForBlock was called, so the constructor reads the store's state itself.
    EXPECT_EQ (late.getDisplayMode(), Visualization) << "a hub made after loading starts on the clappers";
}
