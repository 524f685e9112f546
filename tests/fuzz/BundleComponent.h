#pragma once

// The built bundle's audio component, opened the way a VST3 host opens it
// (no edit controller), so that a fuzzer's input reaches the plug-in through
// JUCE's VST3 client: its chunk framing first, then the processor.

#include <juce_core/juce_core.h>

#include <memory>

class BundleComponent
{
public:
    explicit BundleComponent (const juce::File& bundle);
    ~BundleComponent();

    /** Empty once the component is created and initialised. */
    const juce::String& getError() const noexcept { return error; }

    /** IComponent::setState with these bytes; the component's answer. */
    bool setState (const void* data, size_t size);

    /** IComponent::getState. */
    juce::MemoryBlock getState() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (BundleComponent)
};
