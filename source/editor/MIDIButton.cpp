#include "MIDIButton.h"

#include "ExportFolder.h"
#include "KV4AudioProcessor.h"
#include "KV4Parameters.h"

const juce::String MIDIButton::popupText ("Drag MIDI file to host sequencer.");
const juce::String MIDIButton::fileName ("VLM Pattern.mid");

namespace
{
    const juce::String sequencerSwitchID ("auto_rhythm");

    bool externalDrag (const juce::StringArray& files, juce::Component& source)
    {
        return juce::DragAndDropContainer::performExternalDragDropOfFiles (files, true, &source);
    }

    int rawValue (const juce::AudioProcessorValueTreeState& parameters, const juce::String& id)
    {
        const auto* value = parameters.getRawParameterValue (id);
        return value != nullptr ? (int) value->load() : 0;
    }
}

MIDIButton::MIDIButton (juce::AudioProcessorValueTreeState& state, KV4AudioProcessor& processor)
    : parameters (state),
      settings (processor.getSettings()),
      exportFolder (processor.getExportFolder()),
      dragFunction (externalDrag)
{
    parameters.addParameterListener (sequencerSwitchID, this);

    const bool on = rawValue (parameters, sequencerSwitchID) > 0;
    sequencerOn = on;
    setEnabled (on);

    startTimerHz (30);
}

MIDIButton::~MIDIButton()
{
    // The file stays: the host may still read it where it was dropped, and
    // the folder is the instance's (ExportFolder).
    parameters.removeParameterListener (sequencerSwitchID, this);
}

//==============================================================================
void MIDIButton::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID != sequencerSwitchID)
        return;

    // Host automation arrives on the audio thread: only note it there.
    sequencerOn = newValue > 0.0f;
    enablementDue.mark();

    if (juce::MessageManager::existsAndIsCurrentThread())
        timerCallback();
}

void MIDIButton::timerCallback()
{
    if (enablementDue.take())
        setEnabled (sequencerOn.load());
}

//==============================================================================
void MIDIButton::showPopupDisplay()
{
    if (popup != nullptr || ! preferences->getShowTooltips())
        return;

    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MIDIButton> (this)]
    {
        // The mouse may have left (or a bubble come) since this was posted.
        if (auto* button = safe.getComponent())
            if (button->popup == nullptr && button->isMouseOverOrDragging())
                Tooltip::show (button->popup, *button, Tooltip::right, popupText);
    });
}

void MIDIButton::hidePopupDisplay()
{
    popup.reset();
}

void MIDIButton::mouseMove (const juce::MouseEvent& e)
{
    if (! isPointerMove (e))
        return;

    if (popup == nullptr)
        showPopupDisplay();
    else
        popup->startTimer (2000);
}

void MIDIButton::mouseEnter (const juce::MouseEvent& e)
{
    mouseMove (e);
}

void MIDIButton::mouseExit (const juce::MouseEvent&)
{
    pointerLeft();
    hidePopupDisplay();
}

void MIDIButton::mouseDown (const juce::MouseEvent& e)
{
    notePointer (e);
    pressWasEnabled = isEnabled();
    writtenAtPress = false;
    dragUnderWay = false;

    if (! pressWasEnabled)
        return;

    hidePopupDisplay();
    writtenAtPress = writeFile();
    startDrag();
}

void MIDIButton::mouseDrag (const juce::MouseEvent& e)
{
    notePointer (e);

    // Where the system could not start the drag at the press, the drag of
    // the mouse tries again with the file already written.
    if (pressWasEnabled && ! dragUnderWay)
        startDrag();
}

void MIDIButton::startDrag()
{
    // A file that was not written now is stale, or not ours: never hand it over.
    if (! writtenAtPress || dragFunction == nullptr)
        return;

   #if JUCE_LINUX || JUCE_BSD
    // The X11 drag passes strings that look like URIs through and makes
    // the others into unescaped ones.
    const auto item = juce::URL (exportFile).toString (false);
   #else
    const auto item = exportFile.getFullPathName();
   #endif

    dragUnderWay = dragFunction (juce::StringArray (item), *this);
}

//==============================================================================
PatternMidiFile::Pattern MIDIButton::readPattern() const
{
    PatternMidiFile::Pattern p;
    p.pattern = juce::jlimit (0, 1, rawValue (parameters, "pattern"));
    p.sound = rawValue (parameters, "sound");
    p.slide = rawValue (parameters, "slide");
    p.bpm = settings.bpm.get();
    p.timeSigNumerator = settings.timeSigNumerator.get();
    p.timeSigDenominator = settings.timeSigDenominator.get();

    for (int step = 0; step < PatternMidiFile::numPatternSteps; ++step)
        p.levels[(size_t) step] = rawValue (parameters, KV4Parameters::stepParameterID (p.pattern, step));

    return p;
}

bool MIDIButton::writeFile()
{
    // The instance's folder: made at its first export, and again when the
    // host has moved the last one away with the file.
    const auto folder = exportFolder.getFolder();
    exportFile = folder == juce::File() ? juce::File() : folder.getChildFile (fileName);

    if (exportFile == juce::File())
        return false;

    const auto bytes = PatternMidiFile::createFile (readPattern());

    // Closed before the drag starts: the host reads the file whole.
    juce::FileOutputStream out (exportFile, 16384);

    return out.openedOk()
        && out.setPosition (0)
        && out.truncate().wasOk()
        && out.write (bytes.getData(), bytes.getSize())
        && (out.flush(), out.getStatus().wasOk());
}
