/*
 * Draws the room, its ambience box, the echo back wall and one disc per clapper, reading the
 * layout from the processor's settings and three parameters' raw values. Listener callbacks only
 * set needsRepaint, except clapperTriggered, which sets a slot's flash level. The 30 Hz timer
 * fades the flashes and turns pending marks into one repaint per tick. The constructor registers
 * the listeners and the destructor removes them, so no callback reaches a destroyed screen.
 */
#include "ClapperVisualization.h"

#include "KV4AudioProcessor.h"

namespace
{
    const char* const watchedParameters[] = { "ambience_level", "echo_level", "decay" };

    float rawValue (const std::atomic<float>* value)
    {
        // A missing parameter reads as 0 and is drawn as off.
        return value != nullptr ? value->load() : 0.0f;
    }
}

ClapperVisualization::ClapperVisualization (KV4AudioProcessor& owner, juce::AudioProcessorValueTreeState& state)
    : processor (owner), parameters (state)
{
    // Marked at construction so the first timer tick paints.
    needsRepaint.mark();

    processor.getSettings().addClapperStateListener (this);

    for (auto* id : watchedParameters)
        parameters.addParameterListener (id, this);

    ambienceLevel = parameters.getRawParameterValue ("ambience_level");
    echoLevel = parameters.getRawParameterValue ("echo_level");
    decay = parameters.getRawParameterValue ("decay");

    startTimerHz (30);
}

ClapperVisualization::~ClapperVisualization()
{
    processor.getSettings().removeClapperStateListener (this);

    for (int i = (int) std::size (watchedParameters); --i >= 0;)
        parameters.removeParameterListener (watchedParameters[i], this);
}

void ClapperVisualization::clapperTriggered (int clapperIndex, int velocity)
{
    // The notification queue delivers on the message thread, when the clapper is heard.
    JUCE_ASSERT_MESSAGE_THREAD

    if (clapperIndex < 0 || clapperIndex >= numSlots)
        return;

    const int v = juce::jlimit (1, 127, velocity);
    // Velocity is clamped to 1 to 127. A velocity of 127 gives a flash of 1.3, and a velocity of 1
    // gives about 0.51.
    flash[(size_t) clapperIndex] = 0.5f + (0.8f * (float) v) / 127.0f;
}

void ClapperVisualization::clapperLayoutChanged()
{
    needsRepaint.mark();
}

void ClapperVisualization::parameterChanged (const juce::String&, float)
{
    needsRepaint.mark();
}

void ClapperVisualization::timerCallback()
{
    for (auto& f : flash)
    {
        if (f > 0.0f)
        {
            // Each tick subtracts 1/6, so a full 1.3 flash fades in 8 ticks, about 0.27 s at 30
            // Hz.
            f -= 1.0f / 6.0f;

            if (f < 0.0f)
                f = 0.0f;

            // Also when it reaches 0: the disc is drawn once more at rest.
            needsRepaint.mark();
        }
    }

    // However many marks arrived since the last tick, this gives at most one repaint.
    if (needsRepaint.take())
        repaint();
}

void ClapperVisualization::paint (juce::Graphics& g)
{
    auto& hub = processor.getSettings();
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    // The count is clamped to 1 to numSlots, so flash is always indexed in range.
    const int n = juce::jlimit (1, numSlots, hub.getClappers());
    const float s = hub.getSpread();

    // The room: below 0.25 spread every clapper stands on one spot and the
    // room narrows around it, pan included.
    float cx = w / 2.0f;
    float bw = w - 2.0f;

    if (s < 0.25f)
    {
        cx = positionToX (hub.getClapperPosition (0));
        const float e = 5.0f + (4.0f * s) * 15.0f;
        // At spread 0, e is 5 and bw is 20: a narrow room around the first clapper. At spread
        // 0.25, e is 20 and bw reaches w - 2, the full width, so the two branches meet.
        bw = (10.0f + 2.0f * e) + ((w - 2.0f) - 10.0f - 2.0f * e) * s * 4.0f;
    }

    float x0 = 1.0f + cx - bw / 2.0f;
    float x1 = x0 + bw;

    // A room pushed past an edge is shifted back inside and keeps its width.
    if (x0 < 1.0f)
    {
        x0 = 1.0f;
        x1 = 1.0f + bw;
    }
    else if (x1 > w - 1.0f)
    {
        x0 = w - bw - 1.0f;
        x1 = w - 1.0f;
    }

    const juce::Rectangle<float> room (x0, 1.0f, bw, h - 2.0f);

    // Perspective: the inner edges lean toward the screen's centre.
    const float sl = 20.0f - (x0 / w) * 40.0f;
    const float sr = (x1 / w) * 40.0f - 20.0f;
    const juce::Rectangle<float> ambienceBox (x0 + sl, 16.0f, bw - sl - sr, h - 32.0f);

    // Decay 0 gives a depth of 3 and decay 1 gives 30.
    const float depth = (rawValue (decay) * 0.9f + 0.1f) * 30.0f;
    const float hl = depth * (sl / 15.0f);
    const float hr = depth * (sr / 15.0f);
    const juce::Rectangle<float> backWall (x0 + sl + hl, depth + 16.0f, bw - sl - sr - hl - hr, h - 32.0f - 2.0f * depth);

    const auto roomColour = accentColour.withMultipliedBrightness (0.6f);

    auto cornerLines = [&room] (const juce::Rectangle<float>& inner)
    {
        return std::array<juce::Line<float>, 4> { juce::Line<float> (room.getTopLeft(), inner.getTopLeft()),
                                                  juce::Line<float> (room.getTopRight(), inner.getTopRight()),
                                                  juce::Line<float> (room.getBottomLeft(), inner.getBottomLeft()),
                                                  juce::Line<float> (room.getBottomRight(), inner.getBottomRight()) };
    };

    // The echo level sets the opacity of the dashed outline; at 0 nothing is drawn.
    if (const float echo = rawValue (echoLevel); echo > 0.0f)
    {
        g.setColour (roomColour);
        g.setOpacity (echo);

        const float dashes[] = { 1.0f, 2.0f };
        juce::Path outline;
        outline.addRoundedRectangle (room, 2.0f);
        outline.addRectangle (backWall);

        juce::Path dashed;
        // The dashed stroke becomes a filled path: 1 unit on, 2 off.
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
        g.fillPath (dashed);

        for (auto& line : cornerLines (backWall))
            g.drawDashedLine (line, dashes, 2, 1.0f);
    }

    if (const float ambience = rawValue (ambienceLevel); ambience > 0.0f)
    {
        g.setColour (roomColour);
        g.setOpacity (ambience);
        g.drawRoundedRectangle (room, 2.0f, 2.0f);
        g.drawRoundedRectangle (ambienceBox, 1.0f, 1.0f);

        for (auto& line : cornerLines (ambienceBox))
            g.drawLine (line, 1.0f);
    }

    // Discs are drawn last, over the room lines; drawClapper sets its own opacities.
    g.setColour (accentColour);

    for (int i = 0; i < n; ++i)
        drawClapper (g, positionToX (hub.getClapperPosition (i)), flash[(size_t) i]);
}

void ClapperVisualization::drawClapper (juce::Graphics& g, float x, float level) const
{
    const float cy = (float) (getHeight() / 2);
    // At rest both rings have radius 5. At a flash of 1.3 the inner ring is 7.6 and the outer ring
    // 15.4.
    const float r1 = 5.0f + 2.0f * level;
    const float r2 = 5.0f + 8.0f * level;

    g.setOpacity (0.1f);
    g.fillEllipse (x - r1, cy - r1, 2.0f * r1, 2.0f * r1);

    g.setOpacity (0.75f);
    g.drawEllipse (x - r1, cy - r1, 2.0f * r1, 2.0f * r1, 2.0f);
    g.drawEllipse (x - r2, cy - r2, 2.0f * r2, 2.0f * r2, 1.0f);
}
