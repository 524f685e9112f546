#pragma once

// Shared by the libFuzzer targets: failed checks that libFuzzer records as
// crashes, a scratch file per process, and what a finished load may look like.

#include <juce_core/juce_core.h>

#include "SampleLibraryLayout.h"
#include "SampleManager.h"
#include "../support/ScratchFolder.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz
{
    /** A broken rule is a finding: libFuzzer keeps the input that broke it. */
    [[noreturn]] inline void fail (const char* what, const juce::String& detail = {})
    {
        std::fprintf (stderr, "\n*** fuzz check failed: %s %s\n", what, detail.toRawUTF8());
        std::fflush (stderr);
        std::abort();
    }

    inline void check (bool condition, const char* what, const juce::String& detail = {})
    {
        if (! condition)
            fail (what, detail);
    }

    /** One file per fuzzing process (libFuzzer may run several side by side),
        removed when the process ends normally. */
    inline const juce::File& scratchFile (const char* name)
    {
        static const ScratchFolder folder ("velmora-fuzz");
        static const juce::File file = folder[name];
        return file;
    }

    inline void writeFile (const juce::File& file, const void* data, size_t size)
    {
        juce::FileOutputStream out (file);
        check (out.openedOk(), "scratch file cannot be written", file.getFullPathName());
        out.setPosition (0);
        out.truncate();

        if (size > 0)
            out.write (data, size);

        out.flush();
    }

    /** The store after load(): finished, with a text that says why when it
        failed, and every buffer it holds whole (one or two channels, the
        audio plus the 4 zero frames the player reads past the end). */
    inline void checkFinishedLoad (const SampleManager& store)
    {
        const auto state = store.getState();
        const auto text = store.getErrorMessage();

        check (state == SampleManager::Loaded || state == SampleManager::Failed, "load did not finish",
               juce::String ((int) state));

        if (state == SampleManager::Failed)
            check (text == "Data file is corrupt, please reinstall plugin" || text.startsWith ("Missing sample "),
                   "unexpected error text", text);
        else
            check (text.isEmpty(), "error text while loaded", text);

        int stored = 0;

        for (int slot = 0; slot < SampleLibraryLayout::numRecordings; ++slot)
        {
            const auto r = SampleLibraryLayout::recordingAt (slot);
            auto* buffer = store.getSample (r.type, r.velocityLayer, r.microphone, r.variation);

            if (buffer == nullptr)
                continue;

            ++stored;
            check (buffer->getNumChannels() == 1 || buffer->getNumChannels() == 2, "stored channel count",
                   juce::String (buffer->getNumChannels()));
            check (buffer->getNumSamples() >= 5, "stored buffer without audio");

            for (int ch = 0; ch < buffer->getNumChannels(); ++ch)
                for (int i = buffer->getNumSamples() - 4; i < buffer->getNumSamples(); ++i)
                    check (buffer->getSample (ch, i) == 0.0f, "tail not zero", SampleLibraryLayout::entryName (slot));
        }

        check ((state == SampleManager::Loaded) == (stored == SampleLibraryLayout::numRecordings),
               "Loaded must mean every recording is stored", juce::String (stored));
        check (store.getProgress() == (float) stored / (float) SampleLibraryLayout::numRecordings,
               "progress disagrees with what is stored");
    }
}
