/*
 * Provides an export folder inside a per-user folder. On POSIX, each folder must be a real
 * directory owned by the effective user, with no group or other permissions; on Windows, only
 * being a directory is checked. getUserFolder prefers XDG_RUNTIME_DIR when it is absolute and
 * private, and otherwise uses the temporary directory. createPrivateFolder makes a uniquely named
 * child, getFolder replaces the current folder whenever it fails the check, and the destructor
 * removes it.
 */
#include "ExportFolder.h"

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <cstdlib>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

bool ExportFolder::isPrivateDirectory (const juce::File& directory)
{
   #if JUCE_WINDOWS
    return directory.isDirectory();
   #else
    struct stat info {};

    // lstat does not follow links, so a symlink to a directory fails S_ISDIR. An empty File never
    // counts as private.
    if (directory == juce::File() || lstat (directory.getFullPathName().toRawUTF8(), &info) != 0)
        return false;

    // The mask 077 lets mode 0700 pass and fails 0750.
    return S_ISDIR (info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
   #endif
}

ExportFolder::~ExportFolder()
{
    // A directory is only removed empty: a file in it keeps it.
    if (isPrivateDirectory (folder))
        folder.deleteFile();
}

juce::File ExportFolder::getFolder()
{
    // Checked on every call, so a folder removed or altered since is replaced. The result is empty
    // when the user folder is not private.
    if (folder == juce::File() || ! isPrivateDirectory (folder))
        folder = createPrivateFolder (getUserFolder());

    return folder;
}

namespace
{
    /** The folder, made private if it is new; empty unless it is private now. */
    juce::File privateFolderAt (const juce::File& folder)
    {
       #if JUCE_WINDOWS
        return folder.createDirectory().wasOk() ? folder : juce::File();
       #else
        // mkdir neither follows a planted link nor touches an existing folder.
        if (mkdir (folder.getFullPathName().toRawUTF8(), 0700) != 0 && errno != EEXIST)
            return {};

        // An existing folder (EEXIST) is accepted only if it passes the same private check.
        return ExportFolder::isPrivateDirectory (folder) ? folder : juce::File();
       #endif
    }
}

juce::File ExportFolder::getUserFolder()
{
    return getUserFolder (juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {}),
                          juce::File::getSpecialLocation (juce::File::tempDirectory));
}

juce::File ExportFolder::getUserFolder (const juce::String& runtimeDirectory, const juce::File& temporaryDirectory)
{
    if (juce::File::isAbsolutePath (runtimeDirectory) && isPrivateDirectory (juce::File (runtimeDirectory)))
        return privateFolderAt (juce::File (runtimeDirectory).getChildFile ("Velmora"));

   #if JUCE_WINDOWS
    return privateFolderAt (temporaryDirectory.getChildFile ("Velmora"));
   #else
    // The effective uid in the name keeps each user's folder apart in a shared temporary
    // directory.
    return privateFolderAt (temporaryDirectory.getChildFile ("velmora-" + juce::String ((juce::int64) geteuid())));
   #endif
}

juce::File ExportFolder::createPrivateFolder (const juce::File& userFolder)
{
    if (! isPrivateDirectory (userFolder))
        return {};

   #if JUCE_WINDOWS
    auto folder = userFolder.getNonexistentChildFile ("export", {}, false);
    return folder.createDirectory().wasOk() ? folder : juce::File();
   #else
    auto pattern = userFolder.getChildFile ("export-XXXXXX").getFullPathName().toStdString();
    // mkdtemp fills in the XXXXXX in pattern's own buffer and creates the folder with mode 0700,
    // so pattern then holds the final path.
    return mkdtemp (pattern.data()) != nullptr ? juce::File (juce::String (pattern)) : juce::File();
   #endif
}
