/*
 * Tests how a clapper and an echo chamber turn a trigger into levelled, panned impulses from the
 * probe library, and the pure position and width helpers they use. Each fixture test sets values
 * on the shared settings hub (calling update() after balance changes), then prepares, triggers and
 * sets the playback rate on a fresh voice before rendering. probe::heardFrom names each recording
 * found in the rendered audio, so a test can check which recording played and at what left and
 * right level. The last test wraps triggering and rendering in a RealtimeGuard and expects no
 * allocations.
 */
#include <gtest/gtest.h>

#include "Clapper.h"
#include "EchoChamber.h"
#include "EngineFixtures.h"
#include "RealtimeGuard.h"
#include "TestSignals.h"

using namespace engine_test;

namespace
{
    // With host and recordings both at 96 kHz, every test below that renders at this rate uses
    // playback rate 1.0, so each identity impulse lands on a whole sample.
    constexpr double rate = 96000.0;   // the recordings' own rate: played 1:1
    // Frames rendered per clap; ClapperTest's Snap test also uses twice this as a cap on its
    // one-frame loop.
    constexpr int length = 9000;

    // Expected level of the close mic's impulse on one channel: the library's identity level times
    // the hub's close gain, the pan factor for that channel and the trigger's gain.
    float closeLevel (const KV4Settings& hub, float pan, float gain)
    {
        return probe::idLevel * hub.getCloseGain() * pan * gain;
    }
}

TEST (RoomPosition, StaysInsideTheClapperPosition)
{
    // x is the clapper's position, and expected is the room position the ambience is panned to.
    struct Case { float x, spread, pan, expected; };

    // Spread 0 pins the room position to 0 for x 0, while spread 1 lets pan move it, from 0.0875
    // at pan 0 to 0.396875 at pan 1. The last two rows check that the spread thresholds 0.75 and
    // 0.25 themselves fall on the middle side.
    const Case cases[] = {
        { 0.0f,  0.5f, 0.0f,  0.25f },
        { 1.0f,  0.5f, 0.0f,  0.75f },
        { 0.0f,  0.0f, 0.0f,  0.0f },
        { 0.0f,  1.0f, 0.0f,  0.0875f },
        { 0.0f,  1.0f, 1.0f,  0.396875f },
        { 0.0f,  1.0f, -0.5f, 0.2421875f },
        { 0.25f, 0.1f, 0.0f,  0.3f },
        { 0.5f,  1.0f, 1.0f,  0.5f },
        { 1.0f,  0.75f, 0.0f, 0.75f },    // spread 0.75 itself is not "above"
        { 1.0f,  0.25f, 0.0f, 0.75f },    // nor 0.25 "below"
    };

    for (const auto c : cases)
        EXPECT_NEAR (roomPosition (c.x, c.spread, c.pan), c.expected, 1.0e-6f)
            << "x " << c.x << " spread " << c.spread << " pan " << c.pan;

    // The expected widths grow with spread up to 0.25 and stay at 1 above it.
    EXPECT_FLOAT_EQ (roomWidth (0.1f), 0.4f);
    EXPECT_FLOAT_EQ (roomWidth (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (roomWidth (0.25f), 1.0f);
    EXPECT_FLOAT_EQ (roomWidth (0.9f), 1.0f);
}

//==============================================================================
using ClapperTest = ProbeStoreTest;

TEST_F (ClapperTest, CloseMicTypeChoosesRibbonOrCondenser)
{
    // Mic types 0 and 1 name the two close recordings; mic 2 is always the ambience.
    for (int micType : { 0, 1 })
    {
        hub->setCloseMicType ((float) micType);

        Clapper clapper;
        clapper.setSettings (hub.get());
        clapper.prepareToPlay (512, rate);
        clapper.setPosition (0.5f);
        // Arguments as the test uses them: type, velocity layer, variation, delay in samples,
        // gain; they reappear in the expected recording as type, layer, mic, variation.
        clapper.trigger (0, 3, 7, 10, 1.0f);
        clapper.setPlaybackRate (1.0f);

        const auto out = render (clapper, length);
        EXPECT_EQ (probe::firstSound (out), 10) << "the clap starts at its delay";

        const auto heard = probe::heardFrom (out, 10);
        ASSERT_EQ (heard.size(), 2u) << "close and ambience only, mic type " << micType;

        const auto* close = find (heard, { 0, 3, micType, 7 });
        const auto* room = find (heard, { 0, 3, 2, 7 });
        ASSERT_NE (close, nullptr) << "mic type " << micType;
        ASSERT_NE (room, nullptr);

        // At position 0.5 both channels get the same factor, so right must equal left.
        const float centre = panLeft (0.5f);
        EXPECT_FLOAT_EQ (close->left, closeLevel (*hub, centre, 1.0f));
        EXPECT_FLOAT_EQ (close->right, close->left);
        EXPECT_FLOAT_EQ (room->left, probe::idLevel * hub->getAmbienceGain() * centre);
    }
}

TEST_F (ClapperTest, LevelsFollowPositionSpreadPanBalanceAndGain)
{
    struct Case { float x, spread, pan, ambience, gain; };

    const Case cases[] = {
        { 0.5f,  0.75f, 0.0f,  0.5f,  1.0f },
        { 0.0f,  0.75f, 0.0f,  0.5f,  0.5f },
        { 1.0f,  1.0f,  0.0f,  0.25f, 0.3f },
        { 0.2f,  1.0f,  -0.5f, 0.8f,  1.0f },
        { 0.9f,  0.1f,  0.0f,  0.0f,  0.025f },
        { 0.3f,  0.5f,  0.4f,  1.0f,  0.7f },
    };

    for (const auto c : cases)
    {
        hub->setSpread (c.spread);
        hub->setPan (c.pan);
        hub->setAmbience (c.ambience);
        // Spread, pan and ambience only reach the gains the hub reports after update().
        update();

        Clapper clapper;
        clapper.setSettings (hub.get());
        clapper.prepareToPlay (256, rate);
        clapper.setPosition (c.x);
        clapper.trigger (1, 4, 13, 0, c.gain);
        clapper.setPlaybackRate (1.0f);
        // The clapper's stereo spread takes its width straight from roomWidth of the hub's spread.
        EXPECT_FLOAT_EQ (clapper.getStereoSpread().getWidth(), roomWidth (c.spread));

        const auto heard = probe::heardFrom (render (clapper, length, 256), 0, 0.0f);
        const float room = roomPosition (c.x, c.spread, c.pan);
        const auto trace = testing::Message() << "x " << c.x << " spread " << c.spread << " pan " << c.pan;

        // A balance can mute one mic entirely (ambience 1.0 or 0.0); a muted mic's recording need
        // not be found, so only gains above this threshold are checked.
        if (hub->getCloseGain() > 1.0e-6f)
        {
            const auto* close = find (heard, { 1, 4, 1, 13 });
            ASSERT_NE (close, nullptr) << trace;
            EXPECT_NEAR (close->left, closeLevel (*hub, panLeft (c.x), c.gain), 1.0e-7f) << trace;
            EXPECT_NEAR (close->right, closeLevel (*hub, panRight (c.x), c.gain), 1.0e-7f) << trace;
        }

        if (hub->getAmbienceGain() > 1.0e-6f)
        {
            const auto* ambience = find (heard, { 1, 4, 2, 13 });
            ASSERT_NE (ambience, nullptr) << trace;
            // Unlike the close mic, which pans by the clapper's own x, the ambience pans by the
            // room position derived from x, spread and pan.
            EXPECT_NEAR (ambience->left, probe::idLevel * hub->getAmbienceGain() * panLeft (room) * c.gain, 1.0e-7f) << trace;
            EXPECT_NEAR (ambience->right, probe::idLevel * hub->getAmbienceGain() * panRight (room) * c.gain, 1.0e-7f) << trace;
        }
    }
}

TEST_F (ClapperTest, BalanceChangesReachAClapAlreadySounding)
{
    Clapper clapper;
    clapper.setSettings (hub.get());
    clapper.prepareToPlay (16, rate);
    clapper.setPosition (0.5f);
    clapper.trigger (0, 5, 1, 0, 1.0f);
    clapper.setPlaybackRate (1.0f);

    juce::AudioBuffer<float> out (2, length);
    out.clear();
    // Only the first 16 frames render before the balance changes, so the ambience's identity
    // impulse must still lie ahead for it to be dropped.
    clapper.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 16));

    hub->setAmbience (0.0f);   // close only
    update();

    // The last call is clipped with std::min so it never writes past the buffer's end.
    for (int done = 16; done < length; done += 16)
        clapper.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, done, std::min (16, length - done)));

    const auto heard = probe::heardFrom (out, 0);
    ASSERT_EQ (heard.size(), 1u) << "the ambience was turned off before its identity impulse";
    // Mic 1 here is the default close mic type, and its level shows close gain 1.0 once ambience
    // is 0.
    EXPECT_EQ (heard[0].recording, (probe::Recording { 0, 5, 1, 1 }));
    EXPECT_FLOAT_EQ (heard[0].left, probe::idLevel * 1.0f * panLeft (0.5f));
}

TEST_F (ClapperTest, SnapPlaysItsOwnEchoAndABasicTriggerDropsIt)
{
    // The same echo level gives 0.125 in EchoChamberTest, so both paths scale the echo alike.
    hub->setEchoLevel (0.5f);   // echo gain 0.125

    Clapper clapper;
    clapper.setSettings (hub.get());
    clapper.prepareToPlay (512, rate);
    clapper.setPosition (0.5f);
    // Type 3 is Snap, the only type whose trigger loads a third, echo sample.
    clapper.trigger (3, 5, 2, 0, 1.0f);
    clapper.setPlaybackRate (1.0f);

    EXPECT_TRUE (clapper.getCloseSample().hasRecording());
    EXPECT_TRUE (clapper.getAmbienceSample().hasRecording());
    EXPECT_TRUE (clapper.getSnapEchoSample().hasRecording());

    auto heard = probe::heardFrom (render (clapper, length), 0);
    ASSERT_EQ (heard.size(), 3u);
    const auto* echo = find (heard, { 3, 5, 3, 2 });
    ASSERT_NE (echo, nullptr) << "Snap's echo comes from its own recordings (mic 3)";
    EXPECT_FLOAT_EQ (echo->left, probe::idLevel * 0.125f * panLeft (0.5f));

    // Re-triggering with type 0 must clear the Snap echo left from the previous clap, so only
    // close and ambience are heard.
    clapper.trigger (0, 2, 9, 0, 1.0f);
    EXPECT_FALSE (clapper.getSnapEchoSample().hasRecording());
    heard = probe::heardFrom (render (clapper, length), 0);
    EXPECT_EQ (heard.size(), 2u);
    EXPECT_NE (find (heard, { 0, 2, 2, 9 }), nullptr);

    // Without the Snap echo the clapper plays exactly as long as its ambience.
    clapper.trigger (0, 2, 9, 100, 1.0f);
    juce::AudioBuffer<float> block (2, 1);
    int rendered = 0;

    // One frame per block finds the exact frame where playback stops; the 2 * length cap ends the
    // loop if it never does.
    while (clapper.isPlaying() && rendered < 2 * length)
    {
        clapper.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 1));
        ++rendered;
        EXPECT_EQ (clapper.isPlaying(), clapper.getAmbienceSample().isPlaying());
    }

    // Worked count: 100 frames of delay while playing, then length + 1 frames of a recording
    // length + 4 long.
    EXPECT_EQ (rendered, 100 + probe::length + 1) << "delay, then N - 3 frames of a recording of N = length + 4";
}

TEST_F (ClapperTest, WithoutRecordingsItIsSilentAndNotPlaying)
{
    // One hub has no store at all, the other a store whose file does not exist, so neither can
    // supply a recording.
    KV4Settings noStore (nullptr);
    SampleManager failed (juce::File ("/nonexistent/VLMData.bin"));
    KV4Settings failedStore (&failed);

    for (auto* settings : { &noStore, &failedStore })
    {
        Clapper clapper;
        clapper.setSettings (settings);
        clapper.prepareToPlay (512, rate);
        clapper.setPosition (0.5f);
        clapper.trigger (3, 5, 1, 0, 1.0f);
        EXPECT_FALSE (clapper.isPlaying());

        // The block starts full of ones and must come back all zero, so a silent clapper writes
        // silence over the buffer rather than leaving it as it was.
        auto out = makeSignal (512, [] (int, int) { return 1.0f; });
        clapper.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, out.getNumSamples()));
        EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
    }
}

//==============================================================================
using EchoChamberTest = ProbeStoreTest;

TEST_F (EchoChamberTest, ToneStagesFollowTheClapType)
{
    struct Case { int sound; bool soft, brightCut, brightBoost; };

    // Type 1 (Bright) enables both the bright cut and boost, type 2 (Soft) only the soft cut;
    // retriggering type 0 checks the stages switch back off.
    const Case cases[] = {
        { 0, false, false, false },
        { 1, false, true, true },
        { 2, true, false, false },
        { 0, false, false, false },   // and off again
    };

    EchoChamber echo;
    echo.setSettings (hub.get());
    echo.prepareToPlay (512, rate);

    for (const auto c : cases)
    {
        echo.trigger (c.sound, 3, 1, 0, 1.0f);
        EXPECT_EQ (echo.getSoftCut().isEnabled(), c.soft) << "sound " << c.sound;
        EXPECT_EQ (echo.getBrightCut().isEnabled(), c.brightCut) << "sound " << c.sound;
        EXPECT_EQ (echo.getBrightBoost().isEnabled(), c.brightBoost) << "sound " << c.sound;
    }
}

TEST_F (EchoChamberTest, PlaysTheEchoSetTakeAtTheEchoLevel)
{
    hub->setEchoLevel (0.5f);
    hub->setSpread (1.0f);
    update();

    EchoChamber echo;
    echo.setSettings (hub.get());
    echo.prepareToPlay (512, rate);
    // The echo set take is recording type 4, mic 3, variation 5, whatever the clap's own layer;
    // gain 0.7 multiplies the 0.125 echo gain.
    echo.trigger (0, 4, 5, 20, 0.7f);
    echo.setPosition (0.1f);
    echo.setPlaybackRate (1.0f);

    const auto out = render (echo, length);
    EXPECT_EQ (probe::firstSound (out), 20);

    const auto heard = probe::heardFrom (out, 20);
    ASSERT_EQ (heard.size(), 1u);
    EXPECT_EQ (heard[0].recording, (probe::Recording { 4, 4, 3, 5 }));

    const float room = roomPosition (0.1f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ (heard[0].left, probe::idLevel * 0.125f * 0.7f * panLeft (room));
    EXPECT_FLOAT_EQ (heard[0].right, probe::idLevel * 0.125f * 0.7f * panRight (room));
}

TEST_F (EchoChamberTest, AtEchoLevelZeroItIsSilentButStillPlaysItsTake)
{
    hub->setEchoLevel (0.0f);

    EchoChamber echo;
    echo.setSettings (hub.get());
    echo.prepareToPlay (512, rate);
    echo.trigger (0, 1, 1, 0, 1.0f);
    echo.setPlaybackRate (1.0f);

    // Half a recording renders silent, yet the take keeps playing; a further full recording length
    // ends it, so level zero does not shorten playback.
    const auto first = render (echo, probe::length / 2);
    EXPECT_EQ (first.getMagnitude (0, first.getNumSamples()), 0.0f);
    EXPECT_TRUE (echo.isPlaying());

    render (echo, probe::length);
    EXPECT_FALSE (echo.isPlaying());
}

TEST_F (EchoChamberTest, ToneStagesMoveWithThePitch)
{
    hub->setEchoLevel (1.0f);
    hub->setPitch (5.0f);
    const double hostRate = 48000.0;

    EchoChamber echo;
    echo.setSettings (hub.get());
    echo.prepareToPlay (512, hostRate);
    echo.trigger (1, 3, 1, 0, 1.0f);
    const float r = (float) (96000.0 / hostRate) * hub->getPitchRatio();
    echo.setPlaybackRate (r);
    render (echo, 512);

    const float m = r * (float) hostRate / 96000.0f;
    EXPECT_FLOAT_EQ (m, hub->getPitchRatio());

    Biquad expected;
    // The filters run at the host rate, with centre frequencies 1800 Hz and 640 Hz scaled by the
    // pitch ratio.
    expected.set (Biquad::peaking, 6.0, (double) (1800.0f * m), hostRate, 1.5);
    EXPECT_DOUBLE_EQ (echo.getBrightBoost().getLeft().getB0(), expected.getB0());
    EXPECT_DOUBLE_EQ (echo.getBrightBoost().getLeft().getA1(), expected.getA1());

    expected.set (Biquad::peaking, -6.0, (double) (640.0f * m), hostRate, 1.5);
    EXPECT_DOUBLE_EQ (echo.getBrightCut().getRight().getB1(), expected.getB1());
}

TEST_F (ClapperTest, TriggeringAndRenderingAllocateNothing)
{
    hub->setEchoLevel (1.0f);

    Clapper clapper;
    EchoChamber echo;
    clapper.setSettings (hub.get());
    echo.setSettings (hub.get());
    clapper.prepareToPlay (64, rate);
    echo.prepareToPlay (64, rate);

    juce::AudioBuffer<float> out (2, 200);
    long allocations = 0;

    // Block sizes 1, 8, ... 197 exceed the prepared 64 up to about three times; the types cycle
    // through Snap, so the echo sample is loaded too.
    for (int n = 1; n <= 200; n += 7)
    {
        // The guard also covers trigger, setPosition and setPlaybackRate, not only rendering.
        RealtimeGuard guard;
        clapper.trigger (n % 4, 5, 1 + n % 13, n % 3, 0.5f);
        clapper.setPosition (0.3f);
        clapper.setPlaybackRate (0.9f);
        echo.trigger (n % 3, 5, 1 + n % 5, 0, 0.5f);
        echo.setPosition (0.3f);
        echo.setPlaybackRate (0.9f);
        clapper.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, n));
        echo.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, n));
        allocations += guard.allocations();
    }

    EXPECT_EQ (allocations, 0) << "blocks up to three times the prepared length";
}
