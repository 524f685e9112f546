#pragma once

#include <juce_core/juce_core.h>

/**
    Where the pattern export writes its file: folders that only this user
    can reach, so that nobody else can plant or pre-create the file the host
    is handed. The shared temporary folder is used only as the home of such
    a folder, never for the file itself.
*/
class ExportFolder
{
public:
    /** This user's folder for exports: "Velmora" in $XDG_RUNTIME_DIR where
        that is set and private, else "velmora-<uid>" in the temporary
        folder, made with mode 0700. An empty File when the folder there is
        not a real directory of this user's closed to everyone else. */
    static juce::File getUserFolder();
    static juce::File getUserFolder (const juce::String& runtimeDirectory, const juce::File& temporaryDirectory);

    /** A new, uniquely named folder inside the user's folder, for one
        exporter alone; an empty File when it cannot be made. */
    static juce::File createPrivateFolder (const juce::File& userFolder);

    /** A directory (not a link to one) owned by this user, with no access
        for the group or others. */
    static bool isPrivateDirectory (const juce::File& directory);
};
