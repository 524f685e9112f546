// libFuzzer target: the parameters' text functions, as a VST3 host reaches
// them through JUCE's client: getValueForText with whatever was typed into a
// parameter field, and getText with whatever normalised value the host asks
// about (JUCE passes both on unchecked).
//
// The input is the typed text (UTF-8 when it is valid UTF-8 without zero
// bytes, else read as the UTF-16 a VST3 host sends); its first 8 bytes are
// also the normalised value to show, as a double.

#include "FuzzSupport.h"
#include "KV4AudioProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
    struct Rig
    {
        juce::ScopedJuceInitialiser_GUI juce;
        KV4AudioProcessor processor;
    };

    Rig* rig = nullptr;

    juce::String textOf (const std::uint8_t* data, size_t size)
    {
        const auto* chars = reinterpret_cast<const char*> (data);

        if (std::memchr (data, 0, size) == nullptr && juce::CharPointer_UTF8::isValidString (chars, (int) size))
            return juce::String::fromUTF8 (chars, (int) size);

        std::vector<juce::CharPointer_UTF16::CharType> units (size / 2 + 1, 0);
        std::memcpy (units.data(), data, (size / 2) * 2);
        return juce::String (juce::CharPointer_UTF16 (units.data()));
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    rig = new Rig();   // lives as long as the process
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto text = textOf (data, size);

    double shown = 0.0;
    std::memcpy (&shown, data, juce::jmin (size, sizeof (shown)));

    for (auto* parameter : rig->processor.getParameters())
    {
        const auto name = parameter->getName (64);

        // Typed text: a value the host can use, the same each time.
        const auto v = parameter->getValueForText (text);
        fuzz::check (std::isfinite (v) && v >= 0.0f && v <= 1.0f, "text gave a value out of range",
                     name + ": '" + text + "' -> " + juce::String (v));
        fuzz::check (parameter->getValueForText (text) == v, "text-to-value is not a function", name);

        // Its own display, and the display of anything a host may ask about.
        const auto display = parameter->getText (v, 128);
        fuzz::check (display.isNotEmpty(), "empty display", name);

        parameter->getText ((float) shown, 128);

        // A display read back stays in range too.
        const auto back = parameter->getValueForText (display);
        fuzz::check (std::isfinite (back) && back >= 0.0f && back <= 1.0f, "own display reads back out of range",
                     name + ": '" + display + "'");
    }

    return 0;
}
