#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

class PluginHost;

/** One class of a module's factory, as the module itself reports it. */
struct Vst3ClassInfo
{
    std::array<juce::uint8, 16> cid {};
    juce::String category, name, subCategories, vendor, version, sdkVersion;
    int cardinality = 0;
    juce::uint32 classFlags = 0;
};

struct Vst3FactoryInfo
{
    juce::String error;              // empty when the module was read
    juce::String vendor, url, email;
    int flags = 0;
    std::vector<Vst3ClassInfo> classes;
};

struct Vst3BusInfo
{
    juce::String name;
    int channelCount = 0;
    int busType = 0;                 // 0 main, 1 aux
    juce::uint32 flags = 0;          // 1: active by default
};

/**
    Reads what JUCE's hosting layer does not show: the raw factory data of a
    bundle's module, the event buses, and bus arrangements offered straight
    to the plug-in.
*/
class Vst3Inspector
{
public:
    static constexpr juce::uint64 mono = 1ull << 19;   // centre speaker only
    static constexpr juce::uint64 stereo = 3;          // left and right

    static constexpr int resultOk = 0;
    static constexpr int resultFalse = 1;

    /** Opens the module itself and reads its factory. */
    static Vst3FactoryInfo readFactory (const juce::File& bundle);

    static std::vector<Vst3BusInfo> getBuses (const PluginHost& host, bool audio, bool input);

    /** Offers arrangements to the plug-in's IAudioProcessor (while not prepared)
        and returns its answer. */
    static int setBusArrangements (const PluginHost& host,
                                   std::vector<juce::uint64> inputs,
                                   std::vector<juce::uint64> outputs);

    static std::vector<juce::uint64> getBusArrangements (const PluginHost& host, bool input);

    /** The programs of every program list the plug-in publishes. */
    static juce::StringArray getProgramNames (const PluginHost& host);

    static juce::String formatClassId (const std::array<juce::uint8, 16>& cid);
};
