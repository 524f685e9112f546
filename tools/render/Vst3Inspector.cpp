/*
 * Queries a VST3 module and a hosted plug-in beneath JUCE's wrapper, calling the SDK interfaces
 * directly. readFactory opens its own Vst3Module from a bundle and copies the factory and class
 * records into plain structs. The other functions take the IComponent that a PluginHost exposes,
 * query further interfaces from it through a small reference holder, and turn the answers into std
 * containers and juce strings. Nothing is cached: each call asks the plug-in again, so results
 * follow its current state.
 */
#include "Vst3Inspector.h"
#include "PluginHost.h"
#include "Vst3Module.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wunused-parameter",
                                     "-Wextra", "-Wcast-align", "-Woverloaded-virtual")
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <utility>

namespace
{
    using namespace Steinberg;

    // Owns one reference to a COM-style interface and releases it on destruction. It can be moved
    // but not copied, so each reference is released exactly once.
    template <typename Interface>
    struct ComPtr
    {
        ComPtr() = default;
        explicit ComPtr (Interface* p) : ptr (p) {}
        ~ComPtr() { if (ptr != nullptr) ptr->release(); }
        ComPtr (const ComPtr&) = delete;
        ComPtr& operator= (const ComPtr&) = delete;
        // The source is left null, so its destructor releases nothing.
        ComPtr (ComPtr&& other) noexcept : ptr (std::exchange (other.ptr, nullptr)) {}

        Interface* operator->() const { return ptr; }
        Interface* get() const        { return ptr; }
        // Lets queryInterface write straight into the holder. Use it only on an empty holder,
        // because an earlier pointer would be overwritten without a release.
        Interface** out()             { return &ptr; }

        Interface* ptr = nullptr;
    };

    // Borrowed pointer: the host keeps ownership, so callers never release it.
    Vst::IComponent* componentOf (const PluginHost& host)
    {
        return static_cast<Vst::IComponent*> (host.getComponentPointer());
    }

    // Returns an empty holder when the host has no component or the component does not implement
    // IAudioProcessor.
    ComPtr<Vst::IAudioProcessor> processorOf (const PluginHost& host)
    {
        ComPtr<Vst::IAudioProcessor> processor;

        if (auto* component = componentOf (host))
            component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (processor.out()));

        return processor;
    }
}

// Works from the bundle alone, without a PluginHost or a loaded plug-in.
Vst3FactoryInfo Vst3Inspector::readFactory (const juce::File& bundle)
{
    Vst3FactoryInfo info;
    Vst3Module module (bundle);

    if (module.getError().isNotEmpty())
    {
        info.error = module.getError();
        return info;
    }

    auto* factory = module.getFactory();
    PFactoryInfo factoryInfo;

    // A failing getFactoryInfo leaves vendor, url, email and flags at their defaults; the classes
    // are still read.
    if (factory->getFactoryInfo (&factoryInfo) == kResultOk)
    {
        info.vendor = juce::String (factoryInfo.vendor);
        info.url = juce::String (factoryInfo.url);
        info.email = juce::String (factoryInfo.email);
        info.flags = factoryInfo.flags;
    }

    // IPluginFactory2 is optional. When it is absent, the holder stays empty and the loop falls
    // back to the shorter PClassInfo.
    ComPtr<IPluginFactory2> factory2;
    factory->queryInterface (IPluginFactory2::iid, reinterpret_cast<void**> (factory2.out()));

    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        Vst3ClassInfo c;

        // Only the IPluginFactory2 branch fills subCategories, vendor, version, sdkVersion and
        // classFlags; the fallback leaves them empty or zero.
        if (factory2.get() != nullptr)
        {
            PClassInfo2 ci;

            // A class whose info cannot be read is skipped, so indices in info.classes may not
            // match factory indices.
            if (factory2->getClassInfo2 (i, &ci) != kResultOk)
                continue;

            std::copy (std::begin (ci.cid), std::end (ci.cid), c.cid.begin());
            c.cardinality = ci.cardinality;
            c.category = juce::String (ci.category);
            c.name = juce::String (ci.name);
            c.classFlags = ci.classFlags;
            c.subCategories = juce::String (ci.subCategories);
            c.vendor = juce::String (ci.vendor);
            c.version = juce::String (ci.version);
            c.sdkVersion = juce::String (ci.sdkVersion);
        }
        else
        {
            PClassInfo ci;

            if (factory->getClassInfo (i, &ci) != kResultOk)
                continue;

            std::copy (std::begin (ci.cid), std::end (ci.cid), c.cid.begin());
            c.cardinality = ci.cardinality;
            c.category = juce::String (ci.category);
            c.name = juce::String (ci.name);
        }

        info.classes.push_back (c);
    }

    return info;
}

// audio picks kAudio or kEvent buses, and input picks the direction. Without a component, the
// result is empty.
std::vector<Vst3BusInfo> Vst3Inspector::getBuses (const PluginHost& host, bool audio, bool input)
{
    std::vector<Vst3BusInfo> buses;
    auto* component = componentOf (host);

    if (component == nullptr)
        return buses;

    const auto type = audio ? Vst::kAudio : Vst::kEvent;
    const auto dir = input ? Vst::kInput : Vst::kOutput;

    for (int32 i = 0; i < component->getBusCount (type, dir); ++i)
    {
        Vst::BusInfo bus {};

        // Buses whose info fails are left out rather than reported with default fields.
        if (component->getBusInfo (type, dir, i, bus) != kResultOk)
            continue;

        buses.push_back ({ Vst3Module::fromTChars (bus.name), bus.channelCount, bus.busType, bus.flags });
    }

    return buses;
}

// Takes the vectors by value so their data can be passed as the plug-in's non-const arrays. The
// return value is the plug-in's own tresult, or resultFalse when there is no IAudioProcessor.
int Vst3Inspector::setBusArrangements (const PluginHost& host,
                                       std::vector<juce::uint64> inputs,
                                       std::vector<juce::uint64> outputs)
{
    auto processor = processorOf (host);

    if (processor.get() == nullptr)
        return resultFalse;

    // Some plug-ins read the first element even for an empty list.
    Vst::SpeakerArrangement none = 0;
    // The uint64 elements are reinterpreted as SpeakerArrangement, which is also a 64-bit bitmask,
    // so no conversion happens.
    auto* ins = inputs.empty() ? &none : reinterpret_cast<Vst::SpeakerArrangement*> (inputs.data());
    auto* outs = outputs.empty() ? &none : reinterpret_cast<Vst::SpeakerArrangement*> (outputs.data());

    return (int) processor->setBusArrangements (ins, (int32) inputs.size(), outs, (int32) outputs.size());
}

// Needs both interfaces: the component supplies the audio bus count, and the processor supplies
// each bus's arrangement.
std::vector<juce::uint64> Vst3Inspector::getBusArrangements (const PluginHost& host, bool input)
{
    std::vector<juce::uint64> result;
    auto processor = processorOf (host);
    auto* component = componentOf (host);

    if (processor.get() == nullptr || component == nullptr)
        return result;

    const auto dir = input ? Vst::kInput : Vst::kOutput;

    for (int32 i = 0; i < component->getBusCount (Vst::kAudio, dir); ++i)
    {
        Vst::SpeakerArrangement arrangement = 0;

        // A bus whose query fails is dropped, so the result can be shorter than the bus count.
        if (processor->getBusArrangement (dir, i, arrangement) == kResultOk)
            result.push_back ((juce::uint64) arrangement);
    }

    return result;
}

// Program lists come from IUnitInfo. A plug-in without it yields an empty array.
juce::StringArray Vst3Inspector::getProgramNames (const PluginHost& host)
{
    juce::StringArray names;
    ComPtr<Vst::IUnitInfo> units;

    if (auto* component = componentOf (host))
        component->queryInterface (Vst::IUnitInfo::iid, reinterpret_cast<void**> (units.out()));

    if (units.get() == nullptr)
        return names;

    for (int32 list = 0; list < units->getProgramListCount(); ++list)
    {
        Vst::ProgramListInfo info {};

        if (units->getProgramListInfo (list, info) != kResultOk)
            continue;

        // Names from all lists go into one flat array, in list order, with no marker for where one
        // list ends.
        for (int32 i = 0; i < info.programCount; ++i)
        {
            Vst::String128 name {};

            if (units->getProgramName (info.id, i, name) == kResultOk)
                names.add (Vst3Module::fromTChars (name));
        }
    }

    return names;
}

// Each byte becomes two uppercase hex digits, joined by single spaces. For example, byte 10 gives
// "0A", and the full 16 bytes give 47 characters.
juce::String Vst3Inspector::formatClassId (const std::array<juce::uint8, 16>& cid)
{
    juce::StringArray bytes;

    for (auto b : cid)
        bytes.add (juce::String::toHexString ((int) b).paddedLeft ('0', 2).toUpperCase());

    return bytes.joinIntoString (" ");
}
