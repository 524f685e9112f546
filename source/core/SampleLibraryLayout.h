#pragma once

#include <juce_core/juce_core.h>

#include <array>

/**
    The fixed layout of the clap library: which recordings exist, the name of
    each one's archive entry and a dense slot index for each, so that lookups
    need no allocation and no hashing.

    Slots run type by type (0..4); inside a type layer by layer, inside a
    layer variation by variation and inside a variation microphone by
    microphone, all ascending - which is also the order in which a type is
    decoded.
*/
struct SampleLibraryLayout
{
    static constexpr int numRecordings = 714;
    static constexpr int numTypes = 5;          // 0..3 clap types, 4 = echo-chamber set
    static constexpr int echoSetType = 4;
    static constexpr int maxEntryNameLength = 14;

    struct Recording
    {
        int type = 0, velocityLayer = 1, microphone = 0, variation = 1;
    };

    /** Slot of a recording, or -1 when the library has no such recording. */
    static int slotIndex (int type, int velocityLayer, int microphone, int variation) noexcept;

    static Recording recordingAt (int slot) noexcept;

    /** First slot of a type and the number of slots it holds. */
    static int firstSlotOfType (int type) noexcept;
    static int numSlotsOfType (int type) noexcept;

    /** "Ba_V1_R_1.wav" and so on. */
    static juce::String entryName (const Recording&);
    static juce::String entryName (int slot);

    /** Slot of an entry name (case-sensitive), or -1. */
    static int slotForEntryName (const juce::String& name);

    /** The order in which a load that starts with firstType visits the types. */
    static std::array<int, numTypes> typeOrder (int firstType) noexcept;

    static const char* typeCode (int type) noexcept;
    static const char* microphoneCode (int microphone) noexcept;
};
