#pragma once

#include "FilmStrip.h"
#include "DirtyFlag.h"
#include "TooltipOwner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <unordered_set>

/**
    A push button drawn from a film strip, optionally bound to a parameter.
    Tells its listeners when it is pressed and released; without a parameter
    it can be latched to keep its pressed look (the settings button while its
    menu is open).
*/
class QFButton : public TooltipOwner,
                 public juce::AudioProcessorParameter::Listener,
                 public juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void buttonPressed (QFButton*) {}
        virtual void buttonReleased (QFButton*) {}
    };

    QFButton (FilmStrip strip, juce::RangedAudioParameter* parameter, juce::UndoManager* undoManager);
    ~QFButton() override;

    void addListener (Listener* listener);
    void setLatched (bool shouldBeLatched);
    bool isLatched() const noexcept       { return latched; }

    /** The frame the button shows now. */
    int getCurrentFrame() const;

    void mouseMove (const juce::MouseEvent&) override {}
    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;

    void hidePopupDisplay() override {}

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void timerCallback() override;

private:
    void pressBoundParameter();

    FilmStrip strip;
    juce::RangedAudioParameter* parameter;
    DirtyFlag needsRepaint;
    bool isDown = false;
    bool wasOn = false;
    int frameWidth = 0;
    int frameHeight = 0;
    bool latched = false;
    juce::UndoManager* undoManager;
    std::unordered_set<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QFButton)
};
