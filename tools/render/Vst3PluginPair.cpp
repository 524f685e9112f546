/*
 * Hosts a plug-in's processor component and its edit controller side by side without JUCE, wired
 * the way a VST3 host does it. The component is created and initialised, then the controller it
 * names is created and initialised, their connection points are joined both ways, and the
 * controller receives the component's state. Impl owns the module and every interface pointer;
 * open records which steps succeeded and close undoes them in reverse, even after a partial open.
 * The public methods wrap the controller or component and return 0, empty or false when the needed
 * interface is missing.
 */
#include "Vst3PluginPair.h"
#include "Vst3Module.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wunused-parameter",
                                     "-Wextra", "-Wcast-align", "-Woverloaded-virtual")
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <public.sdk/source/common/memorystream.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <cstring>

namespace
{
    using namespace Steinberg;

    template <typename Interface>
    void releaseAndClear (Interface*& p)
    {
        if (p != nullptr)
            p->release();

        p = nullptr;
    }

    // Copies at most 127 UTF-16 units and always writes a terminator. A 200-unit string is cut to
    // 127 units, with 0 at index 127.
    void toTChars (const juce::String& text, Vst::String128 dest)
    {
        const auto utf16 = text.toUTF16();
        size_t i = 0;

        for (; i < 127 && utf16[(int) i] != 0; ++i)
            dest[i] = (Vst::TChar) utf16[(int) i];

        dest[i] = 0;
    }
}

struct Vst3PluginPair::Impl
{
    std::unique_ptr<Vst3Module> module;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    bool componentInitialised = false, controllerInitialised = false;

    // Every early return leaves the steps already done recorded in the members, so close can undo
    // exactly those.
    juce::String open (const juce::File& bundle)
    {
        module = std::make_unique<Vst3Module> (bundle);

        if (module->getError().isNotEmpty())
            return module->getError();

        auto* factory = module->getFactory();
        if (const auto failure = module->createInitialisedAudioComponent (component); failure.isNotEmpty())
            return failure;

        // Set only after initialize succeeded, so close terminates only a component that was
        // initialised.
        componentInitialised = true;

        TUID controllerId {};

        if (component->getControllerClassId (controllerId) != kResultOk
            || factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) != kResultOk
            || controller == nullptr)
            return "no edit controller";

        if (controller->initialize (nullptr) != kResultOk)
            return "controller refused to initialise";

        controllerInitialised = true;

        component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint));
        controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint));

        if (componentPoint == nullptr || controllerPoint == nullptr)
            return "no connection points";

        // Both directions are connected so each side can send messages to the other.
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);

        // A host hands the component's state to the controller once connected.
        const auto state = getState();

        // An empty state is skipped. This also covers a component whose getState failed.
        if (state.getSize() > 0)
        {
            // MemoryStream wraps a writable buffer, so the const state is copied first.
            juce::MemoryBlock copy (state);
            MemoryStream stream (copy.getData(), (TSize) copy.getSize());
            controller->setComponentState (&stream);
        }

        return {};
    }

    // Order matters. Disconnect before releasing the points, terminate before releasing the
    // objects, and reset the module last, because its destructor releases the factory and exits
    // the module.
    void close()
    {
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }

        releaseAndClear (componentPoint);
        releaseAndClear (controllerPoint);

        if (controllerInitialised)
            controller->terminate();

        if (componentInitialised)
            component->terminate();

        releaseAndClear (controller);
        releaseAndClear (component);
        module.reset();
    }

    // Returns an empty block when there is no component or getState fails, so an empty result
    // cannot be told apart from a failure.
    juce::MemoryBlock getState() const
    {
        if (component == nullptr)
            return {};

        MemoryStream stream;

        if (component->getState (&stream) != kResultOk)
            return {};

        return juce::MemoryBlock (stream.getData(), (size_t) stream.getSize());
    }
};

Vst3PluginPair::Vst3PluginPair (const juce::File& bundle)
    : impl (std::make_unique<Impl>())
{
    // A non-empty error means open stopped partway. The destructor still cleans up whatever was
    // created.
    error = impl->open (bundle);
}

Vst3PluginPair::~Vst3PluginPair()
{
    impl->close();
}

int Vst3PluginPair::getParameterCount() const
{
    return impl->controller != nullptr ? (int) impl->controller->getParameterCount() : 0;
}

Vst3ParameterInfo Vst3PluginPair::getParameterInfo (int index) const
{
    Vst3ParameterInfo result;
    Vst::ParameterInfo info {};

    if (impl->controller == nullptr || impl->controller->getParameterInfo ((int32) index, info) != kResultOk)
        return result;

    result.id = info.id;
    result.title = Vst3Module::fromTChars (info.title);
    result.shortTitle = Vst3Module::fromTChars (info.shortTitle);
    result.units = Vst3Module::fromTChars (info.units);
    result.stepCount = (int) info.stepCount;
    result.defaultNormalized = info.defaultNormalizedValue;
    result.unitId = (int) info.unitId;
    result.flags = info.flags;
    return result;
}

// A linear scan for an exact title match that returns the first matching index, or -1. Each step
// queries the controller again.
int Vst3PluginPair::findParameter (const juce::String& title) const
{
    for (int i = 0; i < getParameterCount(); ++i)
        if (getParameterInfo (i).title == title)
            return i;

    return -1;
}

juce::String Vst3PluginPair::getParamString (juce::uint32 id, double normalized) const
{
    Vst::String128 text {};

    // On failure this returns an empty string, the same as a parameter whose text is genuinely
    // empty.
    if (impl->controller == nullptr || impl->controller->getParamStringByValue (id, normalized, text) != kResultOk)
        return {};

    return Vst3Module::fromTChars (text);
}

bool Vst3PluginPair::getParamValue (juce::uint32 id, const juce::String& text, double& normalized) const
{
    Vst::String128 chars {};
    toTChars (text, chars);

    return impl->controller != nullptr
        && impl->controller->getParamValueByString (id, chars, normalized) == kResultOk;
}

double Vst3PluginPair::getParamNormalized (juce::uint32 id) const
{
    return impl->controller != nullptr ? impl->controller->getParamNormalized (id) : 0.0;
}

bool Vst3PluginPair::setParamNormalized (juce::uint32 id, double normalized)
{
    return impl->controller != nullptr && impl->controller->setParamNormalized (id, normalized) == kResultOk;
}

bool Vst3PluginPair::getMidiControllerAssignment (int channel, int controller, juce::uint32& id) const
{
    if (impl->controller == nullptr)
        return false;

    Vst::IMidiMapping* mapping = nullptr;

    // IMidiMapping is queried on every call and released before returning. id is left untouched
    // when no assignment is found.
    if (impl->controller->queryInterface (Vst::IMidiMapping::iid, reinterpret_cast<void**> (&mapping)) != kResultOk
        || mapping == nullptr)
        return false;

    Vst::ParamID result = 0;
    // Bus index 0 is the only event bus asked about.
    const bool ok = mapping->getMidiControllerAssignment (0, (int16) channel, (Vst::CtrlNumber) controller, result) == kResultTrue;
    mapping->release();

    if (ok)
        id = result;

    return ok;
}

juce::MemoryBlock Vst3PluginPair::getState() const
{
    return impl->getState();
}

bool Vst3PluginPair::setState (const juce::MemoryBlock& chunk)
{
    if (impl->component == nullptr)
        return false;

    // The component's stream reads from its own copy of the chunk.
    juce::MemoryBlock copy (chunk);
    MemoryStream stream (copy.getData(), (TSize) copy.getSize());
    const bool ok = impl->component->setState (&stream) == kResultOk;

    if (impl->controller != nullptr)
    {
        // A second, fresh copy gives the controller a stream that starts at the beginning, since
        // the component has already read the first one. Only the component's result is returned.
        juce::MemoryBlock again (chunk);
        MemoryStream controllerStream (again.getData(), (TSize) again.getSize());
        impl->controller->setComponentState (&controllerStream);
    }

    return ok;
}
