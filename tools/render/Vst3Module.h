#pragma once

// Internal to the hosting code: the VST3 SDK's interfaces are only seen by
// the files that talk to a module directly.

#include <juce_core/juce_core.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wunused-parameter",
                                     "-Wextra", "-Wcast-align", "-Woverloaded-virtual")
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/vsttypes.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace Steinberg { namespace Vst { class IComponent; } }

/**
    A bundle's shared object opened by hand, entered, and its factory: what a
    host does before it creates anything. The destructor releases the factory,
    leaves the module and closes it, in that order; whatever was created from
    the factory must be released first.
*/
class Vst3Module
{
public:
    explicit Vst3Module (const juce::File& bundle);
    ~Vst3Module();

    /** Empty when the module is open and has a factory. */
    const juce::String& getError() const noexcept           { return error; }

    Steinberg::IPluginFactory* getFactory() const noexcept  { return factory; }

    /** A new, uninitialised instance of the first audio effect class the
        factory lists (the caller releases it), or null. */
    Steinberg::Vst::IComponent* createAudioComponent() const;

    /** createAudioComponent, then initialize (no host context). Empty when
        both worked; `component` holds whatever was created either way, for
        the caller to release (and, when this succeeded, to terminate). */
    juce::String createInitialisedAudioComponent (Steinberg::Vst::IComponent*& component) const;

    /** The shared object inside a bundle (Contents/<arch>-linux/<name>.so). */
    static juce::File findModule (const juce::File& bundle);

    static juce::String fromTChars (const Steinberg::Vst::TChar* text);

private:
    void* handle = nullptr;
    bool entered = false;
    Steinberg::IPluginFactory* factory = nullptr;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (Vst3Module)
};
