/*
 * Tests the test host's own pieces before they are used against the plug-in. HostPlayHead turns
 * samples into quarter notes from the tempo and sample rate, but only while playing, and folds the
 * position back inside a loop. It also works out bar starts from the metre. PluginHost renders in
 * blocks, keeps a running sample position and moves the transport as it goes. Transport values
 * that make no sense must still leave the plug-in putting out finite samples.
 */
#include "HostTestUtils.h"

#include <limits>

TEST (HostPlayHead, MovesWithTheTempoAndWrapsAtTheLoopEnd)
{
    HostPlayHead head;
    auto& t = head.transport;

    head.advance (24000, 48000.0);
    EXPECT_EQ (t.ppq, 0.0) << "a stopped transport stays";
    EXPECT_EQ (head.getTimeInSamples(), 0);

    t.playing = true;
    // 24000 samples at 48000 Hz is half a second, which is one beat at 120 bpm, so ppq goes from 0
    // to 1.
    head.advance (24000, 48000.0);
    EXPECT_DOUBLE_EQ (t.ppq, 1.0) << "half a second at 120 bpm";
    EXPECT_EQ (head.getTimeInSamples(), 24000);

    t.bpm = 90.0;
    // One second at 90 bpm is 1.5 beats, so ppq goes from 1.0 to 2.5.
    head.advance (44100, 44100.0);
    EXPECT_DOUBLE_EQ (t.ppq, 2.5);

    t.looping = true;
    t.loopStart = 4.0;
    t.loopEnd = 8.0;
    t.ppq = 7.5;
    t.bpm = 120.0;
    // The wrap subtracts the loop's length of 4 beats once: 7.5 + 2 = 9.5, then 9.5 - 4 = 5.5.
    head.advance (48000, 48000.0);   // two beats: 9.5 wraps to 5.5
    EXPECT_DOUBLE_EQ (t.ppq, 5.5);

    const auto position = head.getPosition();
    ASSERT_TRUE (position.hasValue());
    EXPECT_TRUE (position->getIsPlaying());
    EXPECT_TRUE (position->getIsLooping());
    EXPECT_DOUBLE_EQ (*position->getPpqPosition(), 5.5);
    EXPECT_DOUBLE_EQ (*position->getPpqPositionOfLastBarStart(), 4.0);
    EXPECT_DOUBLE_EQ (position->getLoopPoints()->ppqEnd, 8.0);

    head.available = false;
    EXPECT_FALSE (head.getPosition().hasValue());
}

TEST (HostPlayHead, BarStartFollowsTheMetre)
{
    HostPlayHead head;
    auto& t = head.transport;

    struct Case { int num, den; double ppq, barStart; };

    // The bar length is numerator × 4 / denominator quarter notes. A 7/8 bar is 3.5, so 5.0 falls
    // in the bar starting at 3.5. Negative positions round down, so -2.5 in 4/4 gives -4.0. A zero
    // numerator is expected to give 0.0.
    const Case cases[] = {
        { 4, 4, 3.99, 0.0 }, { 4, 4, 4.0, 4.0 }, { 7, 8, 5.0, 3.5 }, { 3, 4, 6.1, 6.0 },
        { 4, 4, -2.5, -4.0 }, { 5, 4, 10.0, 10.0 }, { 0, 4, 9.0, 0.0 },
    };

    for (const auto c : cases)
    {
        t.numerator = c.num;
        t.denominator = c.den;
        EXPECT_DOUBLE_EQ (head.barStartFor (c.ppq), c.barStart) << c.num << "/" << c.den << " at " << c.ppq;
    }
}

TEST (PluginHost, RendersInBlocksAndKeepsTheTransportMoving)
{
    auto host = loadTestPlugin();
    ASSERT_NE (host, nullptr);
    host->getPlayHead().transport.playing = true;
    host->prepare (48000.0, 512);

    host->addNote (60, 100, 700, 100);
    host->addNote (62, 90, 5000, 100);

    const auto out = host->render (1000);
    EXPECT_EQ (out.getNumChannels(), 2);
    EXPECT_EQ (out.getNumSamples(), 1000);
    EXPECT_EQ (host->getRenderPosition(), 1000);
    // 1000 samples at 48000 Hz, at two beats a second.
    EXPECT_DOUBLE_EQ (host->getPlayHead().transport.ppq, 1000.0 * 2.0 / 48000.0);

    host->render (5000);
    EXPECT_EQ (host->getRenderPosition(), 6000);
    host->release();
}

TEST (PluginHost, NonsenseTransportKeepsThePluginRunning)
{
    auto host = loadTestPlugin();
    ASSERT_NE (host, nullptr);

    auto& t = host->getPlayHead().transport;
    t.playing = true;
    t.bpm = std::numeric_limits<double>::quiet_NaN();
    t.numerator = 0;
    t.denominator = 0;
    t.ppq = std::numeric_limits<double>::infinity();
    t.looping = true;
    t.loopStart = std::numeric_limits<double>::quiet_NaN();
    t.loopEnd = -1.0e300;

    host->prepare (44100.0, 256);
    host->addNote (60, 127, 10, 10);
    auto out = host->render (4096);

    t.bpm = -1.0;
    t.numerator = -7;
    t.ppq = -1.0e300;
    out = host->render (4096);

    t.bpm = 0.0;
    out = host->render (4096);

    // Only the last render's output is checked; the earlier renders only have to return.
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (ch, i)));

    host->release();
}
