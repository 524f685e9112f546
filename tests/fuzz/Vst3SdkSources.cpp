// The VST3 SDK's base classes and interface IDs, compiled once for the
// programs that open the bundle themselves (BundleComponent).
#include <juce_core/juce_core.h>
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
