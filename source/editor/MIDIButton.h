#pragma once

#include "PatternMidiFile.h"
#include "Preferences.h"
#include "DirtyFlag.h"
#include "Tooltip.h"
#include "TooltipOwner.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

class ExportFolder;
class KV4AudioProcessor;
class KV4Settings;

/**
    The invisible area over the MIDI button of the panel's picture. A press
    writes the pattern being edited as a MIDI file and drags it out to the
    host. Enabled only while the sequencer is on; its help bubble shows
    either way.
*/
class MIDIButton : public TooltipOwner,
                   public juce::AudioProcessorValueTreeState::Listener,
                   private juce::Timer
{
public:
    MIDIButton (juce::AudioProcessorValueTreeState& parameters, KV4AudioProcessor& processor);
    ~MIDIButton() override;

    static const juce::String popupText;
    static const juce::String fileName;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    void hidePopupDisplay() override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** The pattern, its clap type and slide, and the host's tempo and metre, as they stand. */
    PatternMidiFile::Pattern readPattern() const;

    /** Writes the file from the current pattern; false when it could not be
        written whole (nothing is dragged then). */
    bool writeFile();

    /** The file this button writes: in its plug-in instance's folder, made at
        the instance's first export. Empty before this button's first export,
        or when no private folder could be had. */
    const juce::File& getExportFile() const noexcept   { return exportFile; }

    /** Starts the drag of the files (as URIs or paths) out of the editor from
        the source; true when a drag is under way. Replaceable, so that tests
        need no system drag. */
    using DragFunction = std::function<bool (const juce::StringArray& files, juce::Component& source)>;
    void setDragFunction (DragFunction f)   { dragFunction = std::move (f); }

    Tooltip* getPopup() const noexcept      { return popup.get(); }

private:
    void showPopupDisplay();
    void startDrag();
    void timerCallback() override;

    juce::AudioProcessorValueTreeState& parameters;
    KV4Settings& settings;
    ExportFolder& exportFolder;
    juce::File exportFile;
    std::unique_ptr<Tooltip> popup;
    bool pressWasEnabled = false;
    bool writtenAtPress = false;
    bool dragUnderWay = false;
    juce::SharedResourcePointer<Preferences> preferences;
    DragFunction dragFunction;

    // "auto_rhythm" as last seen, from any thread; the timer applies it.
    std::atomic<bool> sequencerOn { false };
    DirtyFlag enablementDue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MIDIButton)
};
