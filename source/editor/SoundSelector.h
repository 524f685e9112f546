#pragma once

#include "NoteOnListener.h"
#include "DirtyFlag.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <unordered_set>
#include <vector>

class KV4AudioProcessor;

/**
    One labelled clap-type button. Glows while its type is the selected one
    and flashes when a clap of its type sounds; the selection itself lives in
    the selector, so the four buttons always agree on it.
*/
class SoundButton : public juce::Component,
                    public juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void soundButtonClicked (SoundButton* button) = 0;
    };

    SoundButton (juce::Image label, juce::Image unlit, juce::Image lit,
                 int type, const std::atomic<int>& selectedType);

    void addListener (Listener* listener);

    /** Restarts the note flash at full brightness. Message thread. */
    void flash();

    /** Any thread. */
    void markDirty() noexcept               { needsRepaint.mark(); }

    bool isSelected() const noexcept        { return selection.load() == index; }
    float getFlashLevel() const noexcept    { return flashLevel; }

    /** Opacity of the lit face over the dark one. */
    static float glowFor (bool selected, float flash) noexcept;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

private:
    juce::Image labelImage;
    juce::Image unlitImage;
    juce::Image litImage;
    const int index;
    const std::atomic<int>& selection;
    DirtyFlag needsRepaint;
    float flashLevel = 0.0f;
    std::unordered_set<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundButton)
};

/**
    The row of four clap-type buttons on "sound". A click sets the parameter
    (Ctrl-click: the first type) without a change gesture; the selection
    follows the parameter, also when the host automates it.
*/
class SoundSelector : public juce::Component,
                      public juce::AudioProcessorValueTreeState::Listener,
                      public SoundButton::Listener,
                      public NoteOnListener
{
public:
    SoundSelector (juce::AudioProcessorValueTreeState& parameters, KV4AudioProcessor& processor);
    ~SoundSelector() override;

    static constexpr int numTypes = 4;

    SoundButton& getButton (int type) const  { return *buttons[(size_t) type]; }

    /** The selected clap type, -1 for none. */
    int getSelectedType() const noexcept     { return selectedType.load(); }

    void paint (juce::Graphics&) override {}
    void resized() override;

    void soundButtonClicked (SoundButton* button) override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void noteOn (int sound) override;

private:
    void select (float rawValue) noexcept;

    juce::AudioProcessorValueTreeState& parameters;
    KV4AudioProcessor& processor;

    // One index for the group: a click racing automation can never leave
    // two buttons, or none, lit.
    std::atomic<int> selectedType { -1 };

    std::vector<std::unique_ptr<SoundButton>> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundSelector)
};
