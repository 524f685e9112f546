#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/**
    The plug-in's 51 parameters: the table of the 19 sound and pattern
    parameters, the 32 step parameters, the name tables and the value-text
    functions that hosts show and parse.

    The functions are pure and may run on any thread. The text-to-value
    functions never return NaN: a number text of "nan" counts as no number.
    None of them depends on the process's locale: numbers are written with
    a decimal point, and read with a point or a decimal comma.
*/
class KV4Parameters
{
public:
    using Parameter = juce::AudioProcessorValueTreeState::Parameter;
    using ValueToText = juce::String (*) (float);
    using TextToValue = float (*) (const juce::String&);

    struct Spec
    {
        const char* id;
        const char* name;              // also the label
        float start, end, interval;    // linear; interval 0 = continuous
        ValueToText valueToText;       // nullptr: the framework's
        TextToValue textToValue;
        bool automatable, discrete;
    };

    /** The sound and pattern parameters in creation order. */
    enum Index
    {
        closeMicBalance, ambienceLevel, slop, spread, clappers, sound, autoRhythm, autoVelocity,
        tilt, echoLevel, pitch, volume, midGain, slide, comp, pan, pattern, accent, decay,
        numSoundParameters
    };

    static constexpr int numPatterns = 2;
    static constexpr int numSteps = 16;
    static constexpr int numStepParameters = numPatterns * numSteps;
    static constexpr int numParameters = numSoundParameters + numStepParameters;
    static constexpr int numStepLevels = 4;

    static const Spec& getSpec (Index index) noexcept;

    /** Type of the parameter tree and of the saved state's root element. */
    static constexpr const char* treeType = "KV-4";

    static constexpr const char* soundNames[] = { "Basic", "Bright", "Soft", "Snap" };
    static constexpr const char* accentNames[] = { "Soft", "Mid", "Hard" };
    static constexpr int numSounds = 4;
    static constexpr int numAccents = 3;

    static std::unique_ptr<Parameter> create (Index index, float defaultValue);
    static std::unique_ptr<Parameter> createStep (int pattern, int step, float defaultValue);

    /** "step_" + pattern + "_" + step. */
    static juce::String stepParameterID (int pattern, int step);

    /** Reads pattern and step from a step ID without allocating (audio thread);
        false for anything that is not one of the 32 step IDs. */
    static bool parseStepParameterID (const juce::String& id, int& pattern, int& step) noexcept;

    /** v truncated towards zero and kept in lo..hi; lo for NaN. Used before
        any value indexes a table. */
    static int truncatedIn (float v, int lo, int hi) noexcept;

    /** v rounded (halves away from zero) and kept in lo..hi; lo for NaN. */
    static int roundedIn (float v, int lo, int hi) noexcept;

    // Value to text
    static juce::String closeMicToText (float v);
    static juce::String percentToText (float v);
    static juce::String clappersToText (float v);
    static juce::String soundToText (float v);
    static juce::String onOffToText (float v);
    static juce::String pitchToText (float v);
    static juce::String volumeToText (float v);
    static juce::String slideToText (float v);
    static juce::String patternToText (float v);
    static juce::String accentToText (float v);
    static juce::String decayToText (float v);

    // Text to value
    static float textToCloseMic (const juce::String& t);
    static float textToPercent (const juce::String& t);
    static float textToSound (const juce::String& t);
    static float textToOnOff (const juce::String& t);
    static float textToVolume (const juce::String& t);
    static float textToSlide (const juce::String& t);
    static float textToPattern (const juce::String& t);
    static float textToAccent (const juce::String& t);
    static float textToDecay (const juce::String& t);

    /** The framework's reading, the leading number of the text (0 for none),
        except that "nan" counts as no number and a decimal comma reads as a point. */
    static float textToNumber (const juce::String& t);

    /** A plain decimal number at the start of the text (ASCII blanks skipped,
        an optional sign, the longest valid number, a point or a decimal comma);
        false when there is none. Words such as "inf" or "nan" and hexadecimal
        forms are not numbers here. */
    static bool readDecimalPrefix (const juce::String& t, double& result);

private:
    KV4Parameters() = delete;
};
