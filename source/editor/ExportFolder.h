#pragma once

#include <juce_core/juce_core.h>

/**
    Where the pattern export writes its file: folders that only this user
    can reach, so that nobody else can plant or pre-create the file the host
    is handed. The shared temporary folder is used only as the home of such
    a folder, never for the file itself.

    An object of this class is one plug-in instance's folder, made at its
    first export and used by every editor the instance opens, so that
    exports do not pile up a folder per editor. No instance ever writes into
    another's folder. Within its own, each export of the instance rewrites
    the same file; the last one stays after the instance.
*/
class ExportFolder
{
public:
    ExportFolder() = default;

    /** The exported file stays: the host may read it where it was dropped,
        after the drag and after the instance. Only a folder that the host
        has emptied (by moving the file away) goes. */
    ~ExportFolder();

    /** The folder, made now if there is none yet, or if the host has moved
        the last one away; an empty File when no private folder can be had.
        Message thread. */
    juce::File getFolder();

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

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (ExportFolder)
};
