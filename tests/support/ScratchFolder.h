#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <stdexcept>
#include <stdlib.h>

/** A new folder in the temporary folder, open to this user only, removed
    with everything in it when this goes: at the end of the test, after a
    failed assertion too, or at the end of the process for a static one.
    The name is unique across the test processes that ctest runs side by
    side. Removed without JUCE, so that a static one may outlive it. */
class ScratchFolder
{
public:
    explicit ScratchFolder (const char* prefix = "velmora-test") : dir (create (prefix)) {}

    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }

    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    juce::File operator[] (const juce::String& name) const { return dir.getChildFile (name); }

    const juce::File dir;

private:
    static juce::File create (const char* prefix)
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile (juce::String (prefix) + "-XXXXXX")
                           .getFullPathName().toStdString();

        if (mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("cannot create a folder like " + pattern);

        return juce::File (juce::String (pattern));
    }

    const std::string path { dir.getFullPathName().toStdString() };
};
