#pragma once

#include "FilmStrip.h"
#include "DirtyFlag.h"
#include "Tooltip.h"
#include "TooltipOwner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

/**
    A rotary control drawn from a film strip and bound straight to one
    parameter. A vertical drag changes the value (Shift for fine steps),
    Ctrl-click (Command on macOS) restores the default, and snap values hold
    the value over a short stretch of the drag so that they are easy to hit.
    A bubble can show the parameter's name and value while hovering or
    dragging.
*/
class QFKnob : public TooltipOwner,
               public juce::AudioProcessorParameter::Listener,
               public juce::Timer
{
public:
    QFKnob (FilmStrip strip, juce::RangedAudioParameter* parameter, juce::UndoManager* undoManager = nullptr);
    ~QFKnob() override;

    /** Units of vertical drag for the whole range. */
    void setDragSensitivity (int pixels);

    /** A hide delay of -1 keeps a bubble until the pointer leaves. */
    void setPopupDisplay (bool showOnDrag, bool showOnHover, int hideDelayMs);

    /** A normalised value that the drag holds on over a dead zone. */
    void addSnapValue (double normalisedValue);

    /** The value the knob shows: a discrete parameter shows its whole step. */
    double getDisplayValue() const;

    /** The frame that paint draws. */
    int getCurrentFrame() const;

    juce::String getPopupText() const;
    void showPopupDisplay();

    juce::RangedAudioParameter* getParameter() const noexcept  { return parameter; }
    Tooltip* getPopup() const noexcept                          { return popup.get(); }
    bool isRepaintPending() const noexcept                      { return needsRepaint.isSet(); }

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    void hidePopupDisplay() override;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void timerCallback() override;
    void parameterGestureChanged (int, bool) override {}

    static constexpr int popupPlacement = Tooltip::left | Tooltip::right;

private:
    /** The value for a position in drag space, where each snap's dead zone
        adds snapZoneWidth to the travel. */
    double valueForDragPosition (double position) const;
    double dragPositionForValue (double v) const;

    /** Whether a value the parameter reported is this snap, at the
        parameter's precision. */
    static bool isOnSnap (double snap, double v) noexcept;

    FilmStrip strip;
    int frameWidth = 0;
    int frameHeight = 0;
    juce::Point<int> pressScreenPosition;
    juce::NormalisableRange<double> displayRange { 0.0, 1.0 };
    juce::RangedAudioParameter* parameter;
    bool showPopupOnDrag = false;
    bool showPopupOnHover = false;
    int popupHideDelay = 2000;
    int dragSensitivity = 70;
    std::atomic<double> value { 0.0 };
    double dragPosition = 0.0;
    juce::Point<float> lastMousePosition;
    std::vector<double> snapValues;
    const double snapZoneWidth = 0.1;
    bool resetClick = false;

    // Whether the current press opened a change gesture: a press that the
    // knob ignores must not end one on release.
    bool gestureOpen = false;

    juce::UndoManager* undoManager;
    DirtyFlag needsRepaint;
    std::unique_ptr<Tooltip> popup;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QFKnob)
};
