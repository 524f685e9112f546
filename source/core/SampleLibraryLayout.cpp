/*
 * Maps each recording of the sample library, given by type, velocity layer, microphone and
 * variation, to one slot in 0..numRecordings-1 and back, and turns slots into file names and names
 * back into slots. The slot range is three equal blocks for types 0 to 2, then the snap block,
 * then the echo-set block; slotIndex and recordingAt undo each other over it, and slotForEntryName
 * searches a sorted table built from entryName.
 */
#include "SampleLibraryLayout.h"

namespace
{
    // Types 0..2 hold layers 1..5 x variations 1..13 x microphones 0..2.
    constexpr int clapTypeSlots = 5 * 13 * 3;
    // Snap holds layers 3 and 5 x variations 1..13 x microphones 0..3.
    constexpr int snapSlots = 2 * 13 * 4;
    // The echo-chamber set holds layers 1..5 x variations 1..5, microphone 3 only.
    constexpr int echoSlots = 5 * 5;

    constexpr int snapStart = 3 * clapTypeSlots;
    constexpr int echoStart = snapStart + snapSlots;

    static_assert (echoStart + echoSlots == SampleLibraryLayout::numRecordings, "library layout");

    const char* const typeCodes[] = { "Ba", "Cl", "So", "Sn", "Ec" };
    const char* const micCodes[] = { "R", "C", "A", "E" };
}

int SampleLibraryLayout::slotIndex (int type, int layer, int mic, int variation) noexcept
{
    if (type >= 0 && type <= 2)
    {
        if (layer < 1 || layer > 5 || mic < 0 || mic > 2 || variation < 1 || variation > 13)
            return -1;

        // Within a type, each layer spans 39 slots (13 variations x 3 microphones) and each
        // variation 3: type 1, layer 2, mic 1, variation 4 gives 195 + 39 + 9 + 1 = 244.
        return type * clapTypeSlots + (layer - 1) * 39 + (variation - 1) * 3 + mic;
    }

    if (type == 3)
    {
        if ((layer != 3 && layer != 5) || mic < 0 || mic > 3 || variation < 1 || variation > 13)
            return -1;

        // Layer 3 takes the first 52 snap slots (13 variations x 4 microphones), layer 5 the next
        // 52: layer 5, variation 1, mic 2 gives 585 + 52 + 0 + 2 = 639.
        return snapStart + (layer == 5 ? 52 : 0) + (variation - 1) * 4 + mic;
    }

    if (type == echoSetType)
    {
        if (layer < 1 || layer > 5 || mic != 3 || variation < 1 || variation > 5)
            return -1;

        // The microphone is fixed, so only layer and variation count: layer 2, variation 3 gives
        // 689 + 5 + 2 = 696.
        return echoStart + (layer - 1) * 5 + (variation - 1);
    }

    return -1;
}

SampleLibraryLayout::Recording SampleLibraryLayout::recordingAt (int slot) noexcept
{
    jassert (slot >= 0 && slot < numRecordings);
    Recording r;

    // Undoes slotIndex block by block: slot 244 gives type 1, remainder 49, layer 2, variation 4,
    // microphone 1.
    if (slot < snapStart)
    {
        r.type = slot / clapTypeSlots;
        const int inType = slot % clapTypeSlots;
        r.velocityLayer = inType / 39 + 1;
        r.variation = (inType % 39) / 3 + 1;
        r.microphone = inType % 3;
    }
    else if (slot < echoStart)
    {
        const int inType = slot - snapStart;
        r.type = 3;
        r.velocityLayer = inType < 52 ? 3 : 5;
        r.variation = (inType % 52) / 4 + 1;
        r.microphone = inType % 4;
    }
    else
    {
        const int inType = slot - echoStart;
        r.type = echoSetType;
        r.velocityLayer = inType / 5 + 1;
        r.variation = inType % 5 + 1;
        r.microphone = 3;
    }

    return r;
}

int SampleLibraryLayout::firstSlotOfType (int type) noexcept
{
    if (type >= 0 && type <= 2)   return type * clapTypeSlots;
    if (type == 3)                return snapStart;
    if (type == echoSetType)      return echoStart;
    // An unknown type starts at slot 0, and numSlotsOfType gives it 0, so a loop over that range
    // visits nothing.
    return 0;
}

int SampleLibraryLayout::numSlotsOfType (int type) noexcept
{
    if (type >= 0 && type <= 2)   return clapTypeSlots;
    if (type == 3)                return snapSlots;
    if (type == echoSetType)      return echoSlots;
    return 0;
}

const char* SampleLibraryLayout::typeCode (int type) noexcept
{
    // Unknown types and microphones give an empty code, which entryName writes as an empty field.
    return type >= 0 && type < numTypes ? typeCodes[type] : "";
}

const char* SampleLibraryLayout::microphoneCode (int mic) noexcept
{
    return mic >= 0 && mic < 4 ? micCodes[mic] : "";
}

juce::String SampleLibraryLayout::entryName (const Recording& r)
{
    char name[32];
    std::snprintf (name, sizeof (name), "%s_V%d_%s_%d.wav",
                   typeCode (r.type), r.velocityLayer, microphoneCode (r.microphone), r.variation);
    return juce::String (name);
}

juce::String SampleLibraryLayout::entryName (int slot)
{
    return entryName (recordingAt (slot));
}

int SampleLibraryLayout::slotForEntryName (const juce::String& name)
{
    // Built once; a name list of 714 is small enough to search as a sorted array.
    static const auto sorted = []
    {
        // C++ runs the initialisation of this local static once, even when several threads make
        // the first call together.
        std::vector<std::pair<juce::String, int>> names;
        names.reserve ((size_t) numRecordings);

        for (int slot = 0; slot < numRecordings; ++slot)
            names.emplace_back (entryName (slot), slot);

        std::sort (names.begin(), names.end(),
                   [] (const auto& a, const auto& b) { return a.first.compare (b.first) < 0; });
        return names;
    }();

    if (name.length() > maxEntryNameLength)
        return -1;

    auto it = std::lower_bound (sorted.begin(), sorted.end(), name,
                                [] (const auto& entry, const juce::String& n) { return entry.first.compare (n) < 0; });

    // lower_bound finds the first entry not less than the name; only an exact, case-sensitive
    // match yields its slot.
    return it != sorted.end() && it->first == name ? it->second : -1;
}

std::array<int, SampleLibraryLayout::numTypes> SampleLibraryLayout::typeOrder (int firstType) noexcept
{
    // The selected type sounds first; the echo set follows because every clap
    // of types 0-2 needs it.
    if (firstType < 0 || firstType > 3)
        firstType = 0;

    std::array<int, numTypes> order {};
    int n = 0;
    order[(size_t) n++] = firstType;
    order[(size_t) n++] = echoSetType;

    // Appends the types of 0..3 other than the first: firstType 2 gives 2, the echo set, then 0, 1
    // and 3.
    for (int t = 0; t <= 3; ++t)
        if (t != firstType)
            order[(size_t) n++] = t;

    return order;
}
