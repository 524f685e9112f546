#include "DisplayFixtures.h"

#include <functional>
#include <thread>

using namespace display_fixtures;

namespace
{
    /** Counts the screen's real paints (through the window's peer) and keeps the last one. */
    struct PaintCounter : juce::ImageEffectFilter
    {
        explicit PaintCounter (juce::Component& c) : component (c)  { component.setComponentEffect (this); }
        ~PaintCounter() override                                    { component.setComponentEffect (nullptr); }

        void applyEffect (juce::Image& image, juce::Graphics& g, float, float alpha) override
        {
            ++count;

            if (onPaint != nullptr)
                onPaint();

            lastPaint = image.createCopy();
            g.setOpacity (alpha);
            g.drawImageAt (image, 0, 0);
        }

        juce::Component& component;
        int count = 0;
        juce::Image lastPaint;
        std::function<void()> onPaint;
    };

    /** Paints of the window's corner, which only a repaint of the whole window (another
        test's window uncovering this one on the shared display) reaches. */
    struct OutsidePaints
    {
        explicit OutsidePaints (juce::Component& window)
        {
            corner.setInterceptsMouseClicks (false, false);
            corner.setBounds (0, 0, 4, 4);
            window.addAndMakeVisible (corner);
        }

        ~OutsidePaints()
        {
            if (auto* parent = corner.getParentComponent())
                parent->removeChildComponent (&corner);
        }

        juce::Component corner;
        PaintCounter paints { corner };
    };

    constexpr int discRow = 60;
    constexpr float centreX = 138.0f;

    /** How far the drawn disc reaches right of its centre along its middle row. */
    float discReach (const juce::Image& image, float x)
    {
        const auto runs = drawnRuns (image, discRow);
        return runs.empty() ? 0.0f : (float) runs.back().getEnd() - x;
    }

    /** Discs across the middle row; the echo wall's dashed edges there are a pixel or two wide. */
    int countDiscs (const juce::Image& image)
    {
        const auto runs = drawnRuns (image, discRow);
        return (int) std::count_if (runs.begin(), runs.end(), [] (juce::Range<int> r) { return r.getLength() >= 8; });
    }

    /** The outer edge of a disc at flash level f: the thick inner circle or the thin ring. */
    float expectedReach (float f)
    {
        return std::max (5.0f + 2.0f * f + 1.0f, 5.0f + 8.0f * f + 0.5f);
    }
}

/** An editor on a loaded library, the room drawn empty unless a test turns it on. */
class ClapperScreenTest : public GuiTest
{
protected:
    static void SetUpTestSuite()
    {
        store = std::make_unique<SampleManager> (writeLibrary ("complete.bin"));
        store->load (0);
    }

    static void TearDownTestSuite()   { store.reset(); }

    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_EQ (store->getState(), SampleManager::Loaded) << store->getErrorMessage();

        owner = std::make_unique<KV4AudioProcessor> (*store);
        owner->prepareToPlay (48000.0, 512);
        editor = std::make_unique<EditorHarness> (*owner);
        editor->open();

        set ("ambience_level", 0.0f);
        set ("echo_level", 0.0f);
        set ("slop", 0.0f);
        runBlocks (*owner);
        ASSERT_TRUE (showsOnly (editor->getPanel().getDisplay(), Visualization));
    }

    void TearDown() override
    {
        editor->close();
        editor.reset();
        owner->releaseResources();
        owner.reset();
        GuiTest::TearDown();
    }

    ClapperVisualization& screen()      { return editor->getPanel().getDisplay().getVisualization(); }
    KV4Settings& hub()                  { return owner->getSettings(); }
    void set (const char* id, float v)  { setParameter (*owner, id, v); }

    void layout (int clappers, float spread, float pan)
    {
        set ("clappers", (float) clappers);
        set ("spread", spread);
        set ("pan", pan);
        runBlocks (*owner);
    }

    static inline std::unique_ptr<SampleManager> store;
    std::unique_ptr<KV4AudioProcessor> owner;
    std::unique_ptr<EditorHarness> editor;
};

//==============================================================================
TEST_F (ClapperScreenTest, DrawsInTheAccentAndRoomColours)
{
    EXPECT_EQ (accentColour, juce::Colour (224, 133, 51));

    const auto room = accentColour.withMultipliedBrightness (0.6f);
    EXPECT_EQ (room.getRed(), 134);
    EXPECT_EQ (room.getGreen(), 80);
    EXPECT_EQ (room.getBlue(), 31);
}

TEST_F (ClapperScreenTest, DiscsStandAtTheClappersPositions)
{
    struct Case { int clappers; float spread, pan; std::vector<float> x; };
    const Case cases[] = {
        { 1, 0.75f,  0.0f, { 138.0f } },                                 // one clapper stands in the middle
        { 4, 0.75f,  0.0f, { 10.0f, 95.33f, 180.67f, 266.0f } },         // across the width
        { 3, 0.5f,   0.0f, { 74.0f, 138.0f, 202.0f } },                   // half the width
        { 8, 1.0f,   0.0f, { 10.0f, 266.0f } },                           // full spread: four at each side
        { 2, 0.5f,  -0.5f, { 42.0f, 106.0f } },                           // panned left
        { 4, 0.0f,   1.0f, { 266.0f } },                                  // one spot, panned right
    };

    for (const auto& c : cases)
    {
        layout (c.clappers, c.spread, c.pan);
        const auto runs = drawnRuns (grab (screen()), discRow);
        const auto what = juce::String (c.clappers) + " clappers, spread " + juce::String (c.spread) + ", pan " + juce::String (c.pan);

        ASSERT_EQ (runs.size(), c.x.size()) << what;

        for (size_t i = 0; i < runs.size(); ++i)
        {
            // At rest each disc is 12 pixels across: a radius of 5 drawn 2 pixels thick.
            EXPECT_NEAR ((float) (runs[i].getStart() + runs[i].getEnd()) / 2.0f, c.x[i], 1.0f) << what << ", disc " << i;
            EXPECT_NEAR (runs[i].getLength(), 12, 1) << what << ", disc " << i;
        }
    }
}

TEST_F (ClapperScreenTest, EchoWallLiesAtItsDepthBehindTheRoom)
{
    struct Case
    {
        const char* what;
        int clappers; float spread, pan, decay;
        int wallRow;                                   // the back wall's top edge
        juce::Range<int> dashes;                        // where its dashes must show on that row
        std::vector<juce::Range<int>> allowed;          // the only columns drawn on that row
    };

    const Case cases[] = {
        { "full room, longest decay: 30 pixels back", 4, 0.75f, 0.0f, 1.0f, 46, { 70, 205 }, { { 0, 3 }, { 58, 218 }, { 273, 276 } } },
        { "full room, shortest decay: 3 pixels back", 4, 0.75f, 0.0f, 0.0f, 19, { 40, 235 }, { { 0, 3 }, { 22, 254 }, { 273, 276 } } },
        { "one spot in the middle, 20-pixel room",    1, 0.0f,  0.0f, 0.0f, 19, { 131, 147 }, { { 127, 152 } } },
        { "one spot panned right: wall to its left",  4, 0.0f,  1.0f, 1.0f, 46, { 205, 215 }, { { 202, 218 }, { 253, 276 } } },
    };

    set ("echo_level", 1.0f);

    for (const auto& c : cases)
    {
        set ("decay", c.decay);
        layout (c.clappers, c.spread, c.pan);
        const auto image = grab (screen());

        EXPECT_GE (countDrawn (image, c.wallRow, c.dashes), c.dashes.getLength() / 4) << c.what;

        for (const auto& run : drawnRuns (image, c.wallRow))
        {
            const bool inside = std::any_of (c.allowed.begin(), c.allowed.end(),
                                             [&] (juce::Range<int> a) { return a.contains (run); });
            EXPECT_TRUE (inside) << c.what << ": drawn at " << run.getStart() << ".." << run.getEnd() - 1;
        }
    }

    // The other depth's row stays clear in the middle.
    set ("decay", 1.0f);
    layout (4, 0.75f, 0.0f);
    EXPECT_EQ (countDrawn (grab (screen()), 19, { 70, 205 }), 0);
    set ("decay", 0.0f);
    runBlocks (*owner);
    EXPECT_EQ (countDrawn (grab (screen()), 46, { 70, 205 }), 0);
}

TEST_F (ClapperScreenTest, AmbienceRoomNarrowsAroundOneSpotBelowAQuarterSpread)
{
    struct Case { float spread, pan; int left, right; };
    const Case cases[] = {
        { 0.75f, 0.0f, 0, 275 },     // the full width, 1..275
        { 0.0f,  0.0f, 128, 149 },   // 20 pixels round the middle
        { 0.0f,  1.0f, 237, 275 },   // clamped to the right edge; the box leans out left, toward the centre
    };

    set ("ambience_level", 1.0f);

    for (const auto& c : cases)
    {
        layout (1, c.spread, c.pan);
        const auto runs = drawnRuns (grab (screen()), discRow);
        ASSERT_FALSE (runs.empty());
        EXPECT_NEAR (runs.front().getStart(), c.left, 1) << c.spread << ", " << c.pan;
        EXPECT_NEAR (runs.back().getEnd() - 1, c.right, 1) << c.spread << ", " << c.pan;
    }
}

TEST_F (ClapperScreenTest, FlashRingGrowsWithVelocityAndShrinksBackTickByTick)
{
    struct Case { int velocity, ticks; };
    const Case cases[] = { { 127, 8 }, { 64, 6 }, { 1, 4 } };

    layout (1, 0.75f, 0.0f);
    screen().stopTimer();   // the test ticks

    for (const auto& c : cases)
    {
        hub().notifyClapperTriggered (0, c.velocity);
        float level = 0.5f + (0.8f * (float) c.velocity) / 127.0f;

        for (int tick = 1; tick <= c.ticks; ++tick)
        {
            screen().timerCallback();
            level = std::max (0.0f, level - 1.0f / 6.0f);

            EXPECT_EQ (screen().getFlash (0), level) << "velocity " << c.velocity << ", tick " << tick;
            EXPECT_NEAR (discReach (grab (screen()), centreX), expectedReach (level), 1.0f)
                << "velocity " << c.velocity << ", tick " << tick;
        }

        EXPECT_EQ (screen().getFlash (0), 0.0f) << "at rest after " << c.ticks << " ticks, velocity " << c.velocity;
        EXPECT_NEAR (discReach (grab (screen()), centreX), 6.0f, 1.0f);
    }

    // After a velocity-127 trigger the first drawn ring reaches about 14 pixels out.
    hub().notifyClapperTriggered (0, 127);
    screen().timerCallback();
    EXPECT_NEAR (discReach (grab (screen()), centreX), 14.57f, 1.0f);

    // A trigger during a flash replaces its level.
    screen().timerCallback();
    hub().notifyClapperTriggered (0, 1);
    EXPECT_EQ (screen().getFlash (0), 0.5f + 0.8f / 127.0f);
}

TEST_F (ClapperScreenTest, ClapperIndexOutsideTheEightSlotsIsIgnored)
{
    for (const int index : { -1, 8, 9, 1000, -1000 })
        screen().clapperTriggered (index, 127);

    for (int slot = 0; slot < ClapperVisualization::numSlots; ++slot)
        EXPECT_EQ (screen().getFlash (slot), 0.0f) << slot;
}

TEST_F (ClapperScreenTest, FlashOfASlotBeyondTheClapperCountIsNeverDrawn)
{
    layout (1, 0.75f, 0.0f);
    hub().notifyClapperTriggered (5, 127);
    screen().stopTimer();
    screen().timerCallback();

    EXPECT_GT (screen().getFlash (5), 1.0f);
    const auto runs = drawnRuns (grab (screen()), discRow);
    ASSERT_EQ (runs.size(), 1u);
    EXPECT_NEAR (discReach (grab (screen()), centreX), 6.0f, 1.0f);
}

TEST_F (ClapperScreenTest, ALayoutChangeAParameterChangeAndAFlashInOneTickGiveOnePaint)
{
    screen().stopTimer();
    PaintCounter paints (screen());
    OutsidePaints outside (editor->getWindow());
    pumpMessages (100);

    int marksOnly = -1, oneTick = -1;

    for (int attempt = 0; attempt < 5; ++attempt)
    {
        paints.count = outside.paints.count = 0;

        set ("echo_level", 0.5f + 0.1f * (float) attempt);
        set ("clappers", (float) (3 + attempt % 2));
        runBlocks (*owner);
        hub().notifyClapperTriggered (1, 127);

        // Marks alone paint nothing: the tick does.
        pumpMessages (100);
        marksOnly = paints.count;

        screen().timerCallback();
        pumpUntil ([&] { return paints.count > marksOnly; });
        pumpMessages (100);
        oneTick = paints.count - marksOnly;

        if (outside.paints.count == 0)
            break;
    }

    EXPECT_EQ (marksOnly, 0);
    EXPECT_EQ (oneTick, 1);

    // Once the flash has died away, ticks with nothing to show paint nothing.
    screen().startTimerHz (30);
    ASSERT_TRUE (pumpUntil ([&] { return screen().getFlash (1) == 0.0f; }));
    pumpMessages (100);

    for (int attempt = 0; attempt < 5; ++attempt)
    {
        paints.count = outside.paints.count = 0;
        pumpMessages (500);

        if (outside.paints.count == 0)
            break;
    }

    EXPECT_EQ (paints.count, 0);
}

TEST_F (ClapperScreenTest, AutomationFromTheAudioThreadShowsWithinTwoTicks)
{
    struct Case { float echo; int clappers; };
    const Case cases[] = { { 1.0f, 4 }, { 0.0f, 2 }, { 0.8f, 8 }, { 0.0f, 1 } };

    set ("decay", 1.0f);
    layout (1, 0.75f, 0.0f);
    pumpMessages (100);
    PaintCounter paints (screen());

    for (const auto& c : cases)
    {
        std::thread audio ([&]
        {
            setParameter (*owner, "echo_level", c.echo);
            setParameter (*owner, "clappers", (float) c.clappers);
            runBlocks (*owner);
        });
        audio.join();
        paints.count = 0;

        // Counted in ticks of a timer like the screen's, so that a loaded
        // machine, which delays every timer alike, does not count against it.
        // The ticks are read as the paint comes, not when the loop looks next.
        TickCounter ticks;
        int ticksAtPaint = -1;
        paints.onPaint = [&] { if (ticksAtPaint < 0) ticksAtPaint = ticks.ticks; };
        ASSERT_TRUE (pumpUntil ([&] { return paints.count > 0; })) << c.echo << ", " << c.clappers;
        paints.onPaint = nullptr;
        EXPECT_LE (ticksAtPaint, 2) << c.echo << ", " << c.clappers;
        pumpMessages (20);

        const auto& painted = paints.lastPaint;
        ASSERT_EQ (painted.getWidth(), 276);
        EXPECT_EQ (countDrawn (painted, 46, { 70, 205 }) > 0, c.echo > 0.0f) << c.echo;
        EXPECT_EQ (countDiscs (painted), c.clappers) << c.clappers;
    }
}

TEST_F (ClapperScreenTest, FlashesComeWhenTheClappersAreHeardNotWhenTheBlockRan)
{
    // Every clapper sounds with the note, 100 ms into a 200 ms block.
    constexpr int blockSize = 9600, noteOffset = 4800;
    constexpr double heardAfterMs = 100.0;

    set ("ambience_level", 0.5f);
    set ("echo_level", 0.6f);
    set ("decay", 0.5f);
    owner->prepareToPlay (48000.0, blockSize);
    layout (4, 0.75f, 0.0f);

    double before = 0.0, after = 0.0;
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        buffer.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), noteOffset);

        before = juce::Time::getMillisecondCounterHiRes();
        owner->processBlock (buffer, midi);
        after = juce::Time::getMillisecondCounterHiRes();
    });
    audio.join();

    // How late a flash may come is counted in ticks of a timer like the
    // screen's: a loaded machine delays those as it delays the flashes.
    // 100 ms until the clappers are heard and 500 ms more are 18 ticks.
    TickCounter ticks;
    std::array<double, 4> seen {};
    std::array<int, 4> ticksWhenSeen {};

    const bool allSeen = pumpUntil ([&]
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();

        for (int i = 0; i < 4; ++i)
        {
            if (seen[(size_t) i] == 0.0 && screen().getFlash (i) > 0.0f)
            {
                seen[(size_t) i] = now;
                ticksWhenSeen[(size_t) i] = ticks.ticks;
            }
        }

        return std::none_of (seen.begin(), seen.end(), [] (double t) { return t == 0.0; });
    });
    EXPECT_TRUE (allSeen) << "a clapper never flashed";

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_GE (seen[(size_t) i], before + heardAfterMs) << "clapper " << i;
        EXPECT_LE (ticksWhenSeen[(size_t) i], 18) << "clapper " << i;
    }

    pumpMessages (30);
    writeDisplayGrab (*editor, "display-visualisation.png");
}
