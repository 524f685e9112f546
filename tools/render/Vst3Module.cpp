/*
 * Opens a bundle's shared object with dlopen, calls its ModuleEntry and fetches its plug-in
 * factory. The first failure is recorded as an error string and the remaining steps are skipped.
 * The destructor undoes whichever steps succeeded, so a half-opened module is still torn down
 * correctly. The create functions build on the factory to make an audio component for code that
 * talks to the plug-in without JUCE.
 */
#include "Vst3Module.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wunused-parameter",
                                     "-Wextra", "-Wcast-align", "-Woverloaded-virtual")
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <cstring>
#include <dlfcn.h>

using namespace Steinberg;

Vst3Module::Vst3Module (const juce::File& bundle)
{
    const auto moduleFile = findModule (bundle);

    if (! moduleFile.existsAsFile())
    {
        error = "no module at " + moduleFile.getFullPathName();
        return;
    }

    // RTLD_NOW resolves every symbol at load, so unresolved symbols fail here rather than later.
    // RTLD_LOCAL keeps the module's symbols out of the global namespace.
    handle = dlopen (moduleFile.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        error = "cannot open module: " + juce::String (dlerror());
        return;
    }

    using EntryFn = bool (*) (void*);

    // A module without ModuleEntry leaves entered false and is reported as "ModuleEntry failed".
    if (auto entry = reinterpret_cast<EntryFn> (dlsym (handle, "ModuleEntry")))
        entered = entry (handle);

    if (! entered)
    {
        error = "ModuleEntry failed";
        return;
    }

    using GetFactoryFn = IPluginFactory* (PLUGIN_API*) ();
    auto getFactory = reinterpret_cast<GetFactoryFn> (dlsym (handle, "GetPluginFactory"));

    if (getFactory == nullptr)
    {
        error = "module exports no GetPluginFactory";
        return;
    }

    factory = getFactory();

    if (factory == nullptr)
        error = "GetPluginFactory returned nothing";
}

// Each step is guarded, so this also runs correctly after any early return in the constructor.
Vst3Module::~Vst3Module()
{
    if (factory != nullptr)
        factory->release();

    // ModuleExit is called only when ModuleEntry returned true, keeping entry and exit paired.
    if (entered)
        if (auto exitFn = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
            exitFn();

    if (handle != nullptr)
        dlclose (handle);
}

// A plain file is taken to be the module itself. For a directory such as Foo.vst3 on x86_64, the
// result is Foo.vst3/Contents/x86_64-linux/Foo.so.
juce::File Vst3Module::findModule (const juce::File& bundle)
{
    if (bundle.existsAsFile())
        return bundle;

    const auto contents = bundle.getChildFile ("Contents");

   #if defined (__aarch64__)
    const char* arch = "aarch64-linux";
   #else
    const char* arch = "x86_64-linux";
   #endif

    return contents.getChildFile (arch).getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}

// TChar holds UTF-16 code units, so the text is read as a null-terminated UTF-16 string.
juce::String Vst3Module::fromTChars (const Vst::TChar* text)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}

Vst::IComponent* Vst3Module::createAudioComponent() const
{
    if (factory == nullptr)
        return nullptr;

    Vst::IComponent* component = nullptr;

    // The loop stops at the first class that yields a component; later classes are only tried
    // while component is still null.
    for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
    {
        PClassInfo info;

        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
    }

    return component;
}

juce::String Vst3Module::createInitialisedAudioComponent (Vst::IComponent*& component) const
{
    component = createAudioComponent();

    if (component == nullptr)
        return "no component class";

    // On this failure, component is still set and uninitialised, so the caller must release it but
    // not terminate it.
    if (component->initialize (nullptr) != kResultOk)
        return "component refused to initialise";

    return {};
}
