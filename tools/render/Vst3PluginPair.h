#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** One parameter as the edit controller reports it (Steinberg::Vst::ParameterInfo). */
struct Vst3ParameterInfo
{
    juce::uint32 id = 0;
    juce::String title, shortTitle, units;
    int stepCount = 0;
    double defaultNormalized = 0.0;
    int unitId = 0;
    juce::int32 flags = 0;

    static constexpr juce::int32 canAutomate = 1 << 0;
    static constexpr juce::int32 isReadOnly = 1 << 1;
    static constexpr juce::int32 isList = 1 << 3;
    static constexpr juce::int32 isHidden = 1 << 4;
    static constexpr juce::int32 isProgramChange = 1 << 15;
    static constexpr juce::int32 isBypass = 1 << 16;
};

/**
    A component and its edit controller, created straight from a bundle's
    module factory and connected to each other the way a VST3 host connects
    them, for what JUCE's hosting layer does not show: the raw parameter
    info, the controller's own value texts, and the component's state.
    Message thread only.
*/
class Vst3PluginPair
{
public:
    explicit Vst3PluginPair (const juce::File& bundle);
    ~Vst3PluginPair();

    Vst3PluginPair (const Vst3PluginPair&) = delete;
    Vst3PluginPair& operator= (const Vst3PluginPair&) = delete;

    bool isOpen() const noexcept                  { return error.isEmpty(); }
    const juce::String& getError() const noexcept { return error; }

    int getParameterCount() const;
    Vst3ParameterInfo getParameterInfo (int index) const;

    /** The index of the parameter with this title, or -1. */
    int findParameter (const juce::String& title) const;

    /** getParamStringByValue; an empty text when the controller refuses. */
    juce::String getParamString (juce::uint32 id, double normalized) const;

    /** getParamValueByString; false when the controller refuses. */
    bool getParamValue (juce::uint32 id, const juce::String& text, double& normalized) const;

    double getParamNormalized (juce::uint32 id) const;

    /** As a host's edit: the controller passes it to the processor. */
    bool setParamNormalized (juce::uint32 id, double normalized);

    /** The component's state chunk (IComponent::getState). */
    juce::MemoryBlock getState() const;

    /** IMidiMapping::getMidiControllerAssignment on bus 0; false when the
        controller refuses or has no MIDI mapping. */
    bool getMidiControllerAssignment (int channel, int controller, juce::uint32& id) const;

    /** IComponent::setState, then the controller's setComponentState with the
        same bytes, as hosts do. Returns the component's answer. */
    bool setState (const juce::MemoryBlock& chunk);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    juce::String error;
};
