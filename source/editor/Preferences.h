#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <unordered_set>

/**
    The editor's per-user settings (tooltips on or off, window scale), one
    instance per process through juce::SharedResourcePointer. A change is
    written at once and reaches every listener on the message thread.
    Message thread only.
*/
class Preferences : public juce::ChangeListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void preferencesChanged (Preferences& preferences) = 0;
    };

    Preferences();
    ~Preferences() override;

    static const juce::String tooltipsKey;
    static const juce::String scaleKey;

    static constexpr float minScale = 0.5f;
    static constexpr float maxScale = 2.0f;

    /** Where the file lives: the user's configuration folder (XDG on Linux)
        or ~/Library/Preferences on macOS, then "Quillfen/Velmora/VLM.prefs". */
    static juce::File getPreferencesFile();

    bool getShowTooltips() const;
    void setShowTooltips (bool show);

    /** The stored window scale, always within minScale..maxScale: a number
        outside is clamped, and text that is no number at all reads as 1. */
    float getScale() const;
    void setScale (float scale);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The warning shown when a change cannot be written. */
    juce::String getSaveFailureMessage() const;

private:
    void save();

    juce::PropertiesFile propertiesFile;
    std::unordered_set<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Preferences)
};
