#pragma once

#include <juce_core/juce_core.h>

#include <fstream>
#include <sstream>
#include <vector>

/** A /proc file's text (their sizes read as 0, so JUCE's file reading sees nothing). */
inline juce::String readProcFile (const juce::String& path)
{
    std::ifstream in (path.toStdString());
    std::stringstream text;
    text << in.rdbuf();
    return juce::String (text.str());
}

/** Threads of this process as /proc names them (at most 15 characters). */
struct TaskInfo
{
    juce::String id, name;
};

/** A thread of this process as the scheduler sees it: 'R' running or ready,
    'S' asleep (on a lock or a wait), and so on. */
inline char taskState (const juce::String& id)
{
    const auto stat = readProcFile ("/proc/self/task/" + id + "/stat");
    const auto nameEnd = stat.lastIndexOfChar (')');
    return nameEnd < 0 || nameEnd + 2 >= stat.length() ? '?' : (char) stat[nameEnd + 2];
}

inline std::vector<TaskInfo> processTasks()
{
    std::vector<TaskInfo> tasks;

    for (const auto& dir : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        tasks.push_back ({ dir.getFileName(), readProcFile (dir.getChildFile ("comm").getFullPathName()).trim() });

    return tasks;
}
