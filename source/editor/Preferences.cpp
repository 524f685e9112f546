#include "Preferences.h"

#include "NumberText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>

const juce::String Preferences::tooltipsKey ("tooltips");
const juce::String Preferences::scaleKey ("scale");

Preferences::Preferences()
    : propertiesFile (getPreferencesFile(), juce::PropertiesFile::Options())
{
    propertiesFile.addChangeListener (this);
}

Preferences::~Preferences()
{
    propertiesFile.removeChangeListener (this);
}

juce::File Preferences::getPreferencesFile()
{
   #if JUCE_MAC
    return juce::File ("~/Library/Preferences/Quillfen/Velmora/VLM.prefs");
   #else
    // JUCE's user data folder ignores XDG_CONFIG_HOME; the convention says
    // to follow it when it names an absolute path.
    juce::File base = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

    if (const char* xdg = std::getenv ("XDG_CONFIG_HOME"))
    {
        const auto path = juce::String::fromUTF8 (xdg);

        if (juce::File::isAbsolutePath (path))
            base = juce::File (path);
    }

    return base.getChildFile ("Quillfen/Velmora/VLM.prefs");
   #endif
}

bool Preferences::getShowTooltips() const
{
    return propertiesFile.getBoolValue (tooltipsKey, true);
}

void Preferences::setShowTooltips (bool show)
{
    propertiesFile.setValue (tooltipsKey, show);
    save();
}

float Preferences::getScale() const
{
    // JUCE reads text that is no number as 0, which would make a window of
    // no size with no way back to the settings menu. The number is read in
    // the classic locale, as it is written, whatever locale the host set.
    double value = 0.0;

    if (! NumberText::readWhole (propertiesFile.getValue (scaleKey), value) || std::isnan (value))
        return 1.0f;

    return (float) juce::jlimit ((double) minScale, (double) maxScale, value);
}

void Preferences::setScale (float scale)
{
    propertiesFile.setValue (scaleKey, NumberText::forStorage (scale));
    save();
}

void Preferences::addListener (Listener* listener)      { listeners.insert (listener); }
void Preferences::removeListener (Listener* listener)   { listeners.erase (listener); }

void Preferences::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A listener may unregister while being told (an editor closing).
    const auto toCall = listeners;

    for (auto* listener : toCall)
        if (listeners.count (listener) != 0)
            listener->preferencesChanged (*this);
}

juce::String Preferences::getSaveFailureMessage() const
{
    return "Something prevented us from writing your preferences to disk. "
           "Your changes might not be remembered the next session."
           "\n\n"
           "Please check the read/write permissions for the file \""
         + propertiesFile.getFile().getFullPathName()
         + "\" or its parent directory.";
}

void Preferences::save()
{
    if (propertiesFile.needsToBeSaved() && ! propertiesFile.save())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                                "Unable to save preferences",
                                                getSaveFailureMessage());
}
