/*
 * Opens a built plug-in bundle, creates and initialises its audio component, and exposes that
 * component's setState and getState as plain byte buffers. Impl owns the module and the component
 * pointer. The constructor stores whatever open reports in error, and both state calls answer
 * false or empty when no component exists. Teardown runs in a fixed order: terminate only after a
 * successful initialise, release whenever a pointer was set, and unload the module last.
 */
#include "BundleComponent.h"
#include "Vst3Module.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wunused-parameter",
                                     "-Wextra", "-Wcast-align", "-Woverloaded-virtual")
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <public.sdk/source/common/memorystream.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <cstring>

using namespace Steinberg;

struct BundleComponent::Impl
{
    std::unique_ptr<Vst3Module> module;
    Vst::IComponent* component = nullptr;
    bool initialised = false;

    juce::String open (const juce::File& bundle)
    {
        module = std::make_unique<Vst3Module> (bundle);

        if (module->getError().isNotEmpty())
            return module->getError();

        // On failure, initialised stays false, so the destructor skips terminate but still
        // releases any component pointer that was set.
        if (const auto failure = module->createInitialisedAudioComponent (component); failure.isNotEmpty())
            return failure;

        initialised = true;
        return {};
    }

    ~Impl()
    {
        if (initialised)
            component->terminate();

        if (component != nullptr)
            component->release();

        module.reset();
    }
};

BundleComponent::BundleComponent (const juce::File& bundle)
    : impl (std::make_unique<Impl>())
{
    error = impl->open (bundle);
}

BundleComponent::~BundleComponent() = default;

bool BundleComponent::setState (const void* data, size_t size)
{
    if (impl->component == nullptr)
        return false;

    // MemoryStream reads a buffer it does not own; it never writes to it here.
    MemoryStream stream (const_cast<void*> (data), (TSize) size);
    return impl->component->setState (&stream) == kResultOk;
}

juce::MemoryBlock BundleComponent::getState() const
{
    if (impl->component == nullptr)
        return {};

    MemoryStream stream;

    if (impl->component->getState (&stream) != kResultOk)
        return {};

    // The bytes are copied out before the local stream goes out of scope.
    return juce::MemoryBlock (stream.getData(), (size_t) stream.getSize());
}
