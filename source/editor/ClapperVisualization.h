#pragma once

#include "ClapperStateListener.h"
#include "DisplayScreen.h"
#include "DirtyFlag.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class KV4AudioProcessor;

/**
    The display's screen once the samples are loaded: the room seen from the
    front, with its ambience box, the echo chamber's back wall and one disc
    per clapper at its stereo position, flashing when the clapper is heard.

    Layout changes and parameter changes may come on the audio thread: they
    only mark the screen. A 30 Hz timer on the message thread decays the
    flashes and repaints, at most once per tick.
*/
class ClapperVisualization : public DisplayScreen,
                             public juce::AudioProcessorValueTreeState::Listener,
                             public ClapperStateListener,
                             public juce::Timer
{
public:
    ClapperVisualization (KV4AudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters);
    ~ClapperVisualization() override;

    void paint (juce::Graphics& g) override;
    void screenShown() override {}
    void clapperTriggered (int clapperIndex, int velocity) override;
    void clapperLayoutChanged() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback() override;

    static constexpr int numSlots = 8;

    /** A clapper slot's flash level, 0 (at rest) to 1.3. */
    float getFlash (int slot) const      { return flash[(size_t) juce::jlimit (0, numSlots - 1, slot)]; }

    /** Where a clapper at stereo position p (0 to 1) is drawn. */
    float positionToX (float p) const    { return 10.0f + p * ((float) getWidth() - 20.0f); }

private:
    void drawClapper (juce::Graphics& g, float x, float level) const;

    KV4AudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    DirtyFlag needsRepaint;
    std::array<float, numSlots> flash {};   // message thread only

    std::atomic<float>* ambienceLevel = nullptr;
    std::atomic<float>* echoLevel = nullptr;
    std::atomic<float>* decay = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClapperVisualization)
};
