/*
 * Unit tests that build a KV4AudioProcessor and check its 51 parameters against KV4Parameters.
 * They cover the order, ranges, flags and defaults of the 19 named parameters and the 32 step
 * parameters, and whether those defaults match the engine's starting state. They also test the
 * static value-to-text and text-to-value converters on their own and through each parameter's
 * getText and getValueForText. Further tests check that no typed text yields NaN or leaves the
 * parameter range, and how step parameter IDs are parsed and rebuilt. The helpers below work in
 * real units and convert through each parameter's NormalisableRange.
 */
#include <gtest/gtest.h>

#include "KV4AudioProcessor.h"
#include "KV4Parameters.h"

#include <cmath>
#include <limits>

namespace
{
    using P = KV4Parameters;

    // NaN and infinity are fed to the converters and clamping helpers to check that values no
    // table holds still give a valid result.
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    // The cast result is dereferenced directly, so the index must lie inside getParameters() and
    // that parameter must be a RangedAudioParameter.
    juce::RangedAudioParameter& parameterAt (KV4AudioProcessor& p, int index)
    {
        return *dynamic_cast<juce::RangedAudioParameter*> (p.getParameters()[index]);
    }

    /** What the host's generic view shows for a parameter value. */
    juce::String textOf (juce::RangedAudioParameter& parameter, float value)
    {
        // getText takes a normalised value, so the real value is mapped into 0..1 first; 128 is
        // the longest text allowed.
        return parameter.getText (parameter.convertTo0to1 (value), 128);
    }

    /** The value a parameter takes from a typed text. */
    float valueOf (juce::RangedAudioParameter& parameter, const juce::String& text)
    {
        // getValueForText answers in 0..1, and convertFrom0to1 maps that back into the range,
        // snapping to a non-zero interval, so 1.234 typed into pitch comes back as 1.23.
        return parameter.convertFrom0to1 (parameter.getValueForText (text));
    }

    // Linear search by paramID that gives nullptr when nothing matches; the range checks after the
    // round-trip loop dereference the result without checking it.
    juce::RangedAudioParameter* find (KV4AudioProcessor& p, const juce::String& id)
    {
        for (auto* q : p.getParameters())
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (q); r != nullptr && r->paramID == id)
                return r;

        return nullptr;
    }
}

// Checks each position in host order: the 19 named parameters come first, then 16 steps of pattern
// 0, then 16 of pattern 1.
TEST (KV4Parameters, FiftyOneParametersInTheirOrderWithTheirFlags)
{
    KV4AudioProcessor p;
    // ASSERT rather than EXPECT, because the index-based checks below would read past the array if
    // the count were different.
    ASSERT_EQ (p.getParameters().size(), 51);

    // start, end and interval describe the NormalisableRange, and an interval of 0 means a
    // continuous range; def is the default in real units, not in 0..1.
    struct Row { const char* id; const char* name; float start, end, interval, def; bool automatable, discrete; };

    const Row rows[] = {
        { "close_mic_balance", "Close Mic Type", 0, 1, 1, 0, true, true },
        { "ambience_level", "Mic Balance", 0, 1, 0, 0.5f, true, false },
        { "slop", "Looseness", 0, 1, 0, 0.3f, true, false },
        { "spread", "Spread", 0, 1, 0, 0.75f, true, false },
        { "clappers", "Clappers", 1, 8, 1, 4, true, true },
        { "sound", "Clap Type", 0, 3, 1, 0, true, true },
        { "auto_rhythm", "Pulsewright On", 0, 1, 1, 1, true, true },
        { "auto_velocity", "Strength", 0, 1.5f, 0, 1, true, false },
        { "tilt", "Tilt EQ", -1, 1, 0, 0, true, false },
        { "echo_level", "Echo Level", 0, 1, 0, 0, true, false },
        { "pitch", "Pitch", -7, 7, 0.01f, 0, true, false },
        { "volume", "Volume", 0, 1, 0, 0.7f, true, false },
        { "mid_gain", "Presence", 0, 1, 0.01f, 0, true, false },
        { "slide", "Slide", -120, 120, 1, 0, true, false },
        { "comp", "Compression", 0, 1, 0, 0.33f, true, false },
        { "pan", "Pan", -1, 1, 0, 0, true, false },
        { "pattern", "Pattern", 0, 1, 1, 0, true, true },
        { "accent", "Accent Level", 0, 2, 1, 1, false, true },
        { "decay", "Echo Decay", 0, 1, 0, 1, true, false },
    };

    auto check = [&p] (int index, const juce::String& id, const juce::String& name, float start, float end,
                       float interval, float def, bool automatable, bool discrete)
    {
        auto& parameter = parameterAt (p, index);
        // The position in the failure text counts from 1, so index 0 is reported as "parameter 1".
        const auto where = "parameter " + std::to_string (index + 1) + " " + id.toStdString();

        EXPECT_EQ (parameter.paramID, id) << where;
        EXPECT_EQ (parameter.getName (100), name) << where;
        EXPECT_EQ (parameter.getLabel(), name) << where << ": the label is the name";
        EXPECT_EQ (parameter.getNormalisableRange().start, start) << where;
        EXPECT_EQ (parameter.getNormalisableRange().end, end) << where;
        EXPECT_EQ (parameter.getNormalisableRange().interval, interval) << where;
        // A skew of 1 means every range is linear, which the round-trip values in later tests
        // depend on.
        EXPECT_EQ (parameter.getNormalisableRange().skew, 1.0f) << where;
        EXPECT_FLOAT_EQ (parameter.convertFrom0to1 (parameter.getDefaultValue()), def) << where;
        // The current value must equal the default, so building the processor must not move any
        // parameter.
        EXPECT_FLOAT_EQ (parameter.convertFrom0to1 (parameter.getValue()), def) << where << ": starts at its default";
        EXPECT_EQ (parameter.isAutomatable(), automatable) << where;
        EXPECT_EQ (parameter.isDiscrete(), discrete) << where;
        EXPECT_FALSE (parameter.isBoolean()) << where;
        EXPECT_FALSE (parameter.isMetaParameter()) << where;
        EXPECT_EQ (parameter.getCategory(), juce::AudioProcessorParameter::genericParameter) << where;
        // Each parameter must be an AudioProcessorValueTreeState parameter, not only some
        // RangedAudioParameter.
        EXPECT_NE (dynamic_cast<juce::AudioProcessorValueTreeState::Parameter*> (&parameter), nullptr) << where;
    };

    // 19 is the number of entries in rows and the index of the first step parameter.
    for (int i = 0; i < 19; ++i)
    {
        const auto& r = rows[i];
        check (i, r.id, r.name, r.start, r.end, r.interval, r.def, r.automatable, r.discrete);
    }

    // Pattern 0 then pattern 1, both starting from the default pattern.
    for (int pattern = 0; pattern < 2; ++pattern)
    {
        for (int step = 0; step < 16; ++step)
        {
            // The ID doubles as the expected name, so step parameters show their ID to the host.
            const juce::String id ("step_" + juce::String (pattern) + "_" + juce::String (step));
            // Each pattern starts with the value 2 on steps 4 and 12 and 0 on every other step;
            // step values run 0..3 in whole numbers and are not automatable.
            const float def = (step == 4 || step == 12) ? 2.0f : 0.0f;
            // The index is 19 + pattern * 16 + step; for example pattern 1, step 3 sits at 19 + 16
            // + 3 = 38.
            check (19 + pattern * 16 + step, id, id, 0, 3, 1, def, false, true);
        }
    }

    EXPECT_EQ (parameterAt (p, 0).paramID, "close_mic_balance");
    EXPECT_EQ (parameterAt (p, 18).paramID, "decay");
    EXPECT_EQ (parameterAt (p, 19).paramID, "step_0_0");
    // 50 = 19 + 16 + 15, the last index, since the size check passed with 51.
    EXPECT_EQ (parameterAt (p, 50).paramID, "step_1_15");
}

TEST (KV4Parameters, DefaultsMatchTheEnginesStartingState)
{
    // Nothing is routed at construction: the engine's own values must equal
    // what the parameters show.
    KV4AudioProcessor p;
    // Both are references into the processor, so they show the values the processor was built
    // with.
    auto& hub = p.getSettings();
    auto& sequencer = p.getSequencer();

    // The mapping is reversed: parameter value 0 corresponds to hub type 1.
    EXPECT_EQ (hub.getCloseMicType(), 1) << "close_mic_balance 0 is the condenser";
    EXPECT_FLOAT_EQ (hub.getAmbience(), 0.5f);
    EXPECT_FLOAT_EQ (hub.slop, 0.3f);
    EXPECT_FLOAT_EQ (hub.getSpread(), 0.75f);
    EXPECT_EQ (hub.getClappers(), 4);
    EXPECT_EQ (hub.soundType.get(), 0);
    EXPECT_TRUE (sequencer.isEnabled());
    EXPECT_FLOAT_EQ (hub.strength, 1.0f);
    EXPECT_FLOAT_EQ (hub.tilt, 0.0f);
    EXPECT_FLOAT_EQ (hub.getEchoGain(), 0.0f);
    EXPECT_FLOAT_EQ (hub.getPitch(), 0.0f);
    EXPECT_FLOAT_EQ (hub.midGain, 0.0f);
    EXPECT_FLOAT_EQ (sequencer.getSlide(), 0.0f);
    EXPECT_FLOAT_EQ (hub.compression, 0.33f);
    EXPECT_FLOAT_EQ (hub.getPan(), 0.0f);
    EXPECT_EQ (sequencer.getPattern(), 0);
    EXPECT_FLOAT_EQ (hub.getDecayStep(), 0.0f) << "decay 1 is the 5 s decay, which never steps";

    // The sequencer's steps must match the step parameters' defaults: 2 on steps 4 and 12, 0
    // elsewhere.
    for (int pattern = 0; pattern < 2; ++pattern)
        for (int step = 0; step < 16; ++step)
            EXPECT_EQ (sequencer.getStep (pattern, step), (step == 4 || step == 12) ? 2 : 0) << pattern << "/" << step;
}

// Each case feeds a real value to a static converter. Percent rounds to whole numbers (0.125 gives
// "13%") and keeps the sign of small negatives ("-0%"). Pitch and slide put "+" before positive
// values and show zero without a sign. Volume 0 gives "-inf dB". The discrete converters turn an
// index into a name from a fixed list.
TEST (KV4Parameters, ValueTexts)
{
    // ValueToText is a plain function pointer, so one table can mix converters.
    struct Case { P::ValueToText fn; float v; const char* text; };

    const Case cases[] = {
        { P::percentToText, 0.5f, "50%" },     { P::percentToText, -1.0f, "-100%" },
        { P::percentToText, 1.5f, "150%" },    { P::percentToText, 0.125f, "13%" },
        { P::percentToText, -0.125f, "-13%" }, { P::percentToText, -0.004f, "-0%" },
        { P::percentToText, 0.33f, "33%" },    { P::percentToText, 0.0f, "0%" },
        { P::pitchToText, 3.5f, "+3.5" },      { P::pitchToText, -0.005f, "0" },
        { P::pitchToText, 0.0f, "0" },         { P::pitchToText, -0.0f, "0" },
        { P::pitchToText, -7.0f, "-7" },       { P::pitchToText, 0.01f, "+0.01" },
        { P::pitchToText, -0.01f, "-0.01" },   { P::pitchToText, 6.99f, "+6.99" },
        { P::volumeToText, 0.7f, "0.00 dB" },  { P::volumeToText, 1.0f, "9.29 dB" },
        { P::volumeToText, 0.5f, "-8.77 dB" }, { P::volumeToText, 0.0f, "-inf dB" },
        { P::volumeToText, 0.35f, "-18.06 dB" },
        { P::slideToText, 12.0f, "+12 Ticks" }, { P::slideToText, -5.0f, "-5 Ticks" },
        { P::slideToText, 0.0f, "0 Ticks" },    { P::slideToText, 120.0f, "+120 Ticks" },
        { P::decayToText, 0.0f, "0.10 s" },    { P::decayToText, 0.5f, "1.33 s" },
        { P::decayToText, 1.0f, "5.00 s" },
        { P::closeMicToText, 0.0f, "Condenser" }, { P::closeMicToText, 1.0f, "Ribbon" },
        { P::clappersToText, 4.0f, "4" },      { P::clappersToText, 8.0f, "8" },
        { P::soundToText, 0.0f, "Basic" },     { P::soundToText, 1.0f, "Bright" },
        { P::soundToText, 2.0f, "Soft" },      { P::soundToText, 3.0f, "Snap" },
        { P::onOffToText, 0.0f, "Off" },       { P::onOffToText, 1.0f, "On" },
        { P::patternToText, 0.0f, "A" },       { P::patternToText, 1.0f, "B" },
        { P::accentToText, 0.0f, "Soft" },     { P::accentToText, 1.0f, "Mid" },
        { P::accentToText, 2.0f, "Hard" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.fn (c.v), c.text) << "value " << c.v;
}

// Parsing rules vary by converter. Names for close mic, on/off and pattern must match case
// exactly, and any other text gives 1. Sound gives 4 for unknown text, one past "Snap". Accent
// accepts any case and gives 0 for unknown text. Volume falls back to 0.7, its "0.00 dB" value.
// Slide needs the "Ticks" suffix, and a bare "12" gives 0. textToNumber reads a leading number and
// ignores what follows.
TEST (KV4Parameters, TextValues)
{
    struct Case { P::TextToValue fn; const char* text; float v; };

    const Case cases[] = {
        { P::textToPercent, "50%", 0.5f },      { P::textToPercent, "50", 0.05f },
        { P::textToPercent, "abc", 0.0f },      { P::textToPercent, "-13%", -0.13f },
        { P::textToPercent, " 150 %", 1.5f },
        { P::textToVolume, "0.00 dB", 0.7f },   { P::textToVolume, "9.29 dB", 0.999842f },
        { P::textToVolume, "-inf dB", 0.0f },   { P::textToVolume, "dB", 0.7f },
        { P::textToSlide, "+12 Ticks", 12.0f }, { P::textToSlide, "12", 0.0f },
        { P::textToSlide, "-5 Ticks", -5.0f },  { P::textToSlide, "  7.5e1Ticks", 75.0f },
        { P::textToSlide, "x12 Ticks", 0.0f },  { P::textToSlide, "3e Ticks", 3.0f },
        { P::textToDecay, "5.00 s", 1.0f },     { P::textToDecay, "1.00 s", 0.4285714f },
        { P::textToDecay, "0.05 s", 0.0f },     { P::textToDecay, "0.10 s", 0.0f },
        { P::textToDecay, "1.33 s", 0.5010193f }, { P::textToDecay, "-3 s", 0.0f },
        { P::textToCloseMic, "Condenser", 0.0f }, { P::textToCloseMic, "Ribbon", 1.0f },
        { P::textToCloseMic, "condenser", 1.0f },
        { P::textToSound, "Snap", 3.0f },       { P::textToSound, "Basic", 0.0f },
        { P::textToSound, "snap", 4.0f },       { P::textToSound, "", 4.0f },
        { P::textToAccent, "hard", 2.0f },      { P::textToAccent, "MID", 1.0f },
        { P::textToAccent, "loud", 0.0f },
        { P::textToOnOff, "Off", 0.0f },        { P::textToOnOff, "On", 1.0f },
        { P::textToOnOff, "off", 1.0f },
        { P::textToPattern, "A", 0.0f },        { P::textToPattern, "B", 1.0f },
        { P::textToPattern, "a", 1.0f },
        { P::textToNumber, "3", 3.0f },         { P::textToNumber, " 2.5 st", 2.5f },
        { P::textToNumber, "two", 0.0f },
    };

    // The tolerance covers expected values written as rounded decimals, such as 0.999842 for "9.29
    // dB".
    for (const auto& c : cases)
        EXPECT_NEAR (c.fn (c.text), c.v, 1e-5f) << "text \"" << c.text << "\"";
}

// Each case needs value→text to match exactly and text→value to read back within 1e-4, both
// through the parameter's own range.
TEST (KV4Parameters, TextsRoundTripThroughTheParameters)
{
    KV4AudioProcessor p;

    struct Case { const char* id; float value; const char* text; float readBack; };

    const Case cases[] = {
        { "close_mic_balance", 0, "Condenser", 0 }, { "close_mic_balance", 1, "Ribbon", 1 },
        { "sound", 3, "Snap", 3 },                  { "sound", 1, "Bright", 1 },
        { "clappers", 4, "4", 4 },                  { "auto_rhythm", 0, "Off", 0 },
        { "pattern", 1, "B", 1 },                   { "accent", 2, "Hard", 2 },
        { "volume", 0.7f, "0.00 dB", 0.7f },        { "volume", 0, "-inf dB", 0 },
        { "decay", 1, "5.00 s", 1 },                { "slide", -5, "-5 Ticks", -5 },
        { "pitch", 3.5f, "+3.5", 3.5f },            { "pitch", -7, "-7", -7 },
        { "tilt", -1, "-100%", -1 },                { "auto_velocity", 1.5f, "150%", 1.5f },
        { "step_0_4", 2, "2", 2 },                  { "step_1_15", 3, "3", 3 },
        { "step_0_0", 0, "0", 0 },
    };

    for (const auto& c : cases)
    {
        auto* parameter = find (p, c.id);
        // ASSERT stops the test before a missing ID is dereferenced.
        ASSERT_NE (parameter, nullptr) << c.id;
        EXPECT_EQ (textOf (*parameter, c.value), c.text) << c.id << " " << c.value;
        EXPECT_NEAR (valueOf (*parameter, c.text), c.readBack, 1e-4f) << c.id << " \"" << c.text << "\"";
    }

    // Texts that name nothing are limited by the range.
    EXPECT_EQ (valueOf (*find (p, "sound"), "snap"), 3.0f);
    // Slide parses to 500, and the range then limits it to its end of 120.
    EXPECT_EQ (valueOf (*find (p, "slide"), "+500 Ticks"), 120.0f);
    // Clappers starts at 1, so a typed 0 is raised to the minimum.
    EXPECT_EQ (valueOf (*find (p, "clappers"), "0"), 1.0f);
    // Step parameters end at 3, so 7 is lowered to 3.
    EXPECT_EQ (valueOf (*find (p, "step_0_3"), "7"), 3.0f);
    EXPECT_FLOAT_EQ (valueOf (*find (p, "pitch"), "1.234"), 1.23f) << "snapped to the interval";
}

// Every text parser must handle NaN and infinity spellings, overflowing exponents, hex, empty or
// punctuation-only text, a bare unit and non-ASCII bytes.
TEST (KV4Parameters, NoTextGivesNaNAndNoValueBreaksATable)
{
    // Texts a host may pass on from a user's typing; none may give NaN.
    const char* texts[] = {
        "nan", "nan%", "NaN dB", "-nan s", "nan Ticks", "inf", "-inf%", "inf dB", "1e999 s",
        "1e999 Ticks", "-1e999%", "0x10 Ticks", "", "%", " ", "Ticks", "s", "e5 s", ".", "-.",
        "+.e3 Ticks", "\xc3\xa9t\xc3\xa9", "999999999999999999999999999999%",
    };

    // All ten TextToValue converters, each run on every text above.
    const P::TextToValue functions[] = {
        P::textToCloseMic, P::textToPercent, P::textToSound, P::textToOnOff, P::textToVolume,
        P::textToSlide, P::textToPattern, P::textToAccent, P::textToDecay, P::textToNumber,
    };

    for (auto* fn : functions)
        for (const char* text : texts)
            EXPECT_FALSE (std::isnan (fn (juce::String::fromUTF8 (text)))) << "\"" << text << "\"";

    EXPECT_EQ (P::textToPercent ("nan%"), 0.0f) << "read as a text without a number";
    // Volume treats "nan dB" like text without a number and falls back to 0.7, as it does for a
    // bare "dB".
    EXPECT_EQ (P::textToVolume ("nan dB"), 0.7f);
    EXPECT_EQ (P::textToSlide ("nan Ticks"), 0.0f);
    EXPECT_EQ (P::textToSlide ("inf Ticks"), 0.0f) << "not a decimal number";
    EXPECT_EQ (P::textToDecay ("nan s"), 0.0f);

    // Through the parameters every one of them lands inside the range.
    KV4AudioProcessor p;

    // getParameters() holds all 51 parameters, so this checks every parameter against every text;
    // the normalised result must stay within [0, 1].
    for (auto* q : p.getParameters())
    {
        auto& parameter = *dynamic_cast<juce::RangedAudioParameter*> (q);

        for (const char* text : texts)
        {
            const float normalised = parameter.getValueForText (juce::String::fromUTF8 (text));
            EXPECT_TRUE (normalised >= 0.0f && normalised <= 1.0f) << parameter.paramID << " \"" << text << "\"";
        }
    }

    // Values outside the tables never index past them.
    for (float v : { notANumber, inf, -inf, -1.0f, 3.9f, 4.0f, 1.0e9f, -1.0e9f })
    {
        // The index-based converters must clamp before indexing, so NaN, ±inf and large values
        // still give a name from the list.
        EXPECT_TRUE (juce::StringArray ({ "Basic", "Bright", "Soft", "Snap" }).contains (P::soundToText (v))) << v;
        EXPECT_TRUE (juce::StringArray ({ "Soft", "Mid", "Hard" }).contains (P::accentToText (v))) << v;
        // Clapper text is parsed back to a number, which must stay within the 1..8 range.
        const int clappers = P::clappersToText (v).getIntValue();
        EXPECT_TRUE (clappers >= 1 && clappers <= 8) << v;
    }

    // truncatedIn sends NaN to the low bound, +inf to the high bound, cuts 2.99 down to 2 and
    // raises -0.5 to the low bound.
    EXPECT_EQ (P::truncatedIn (notANumber, 0, 3), 0);
    EXPECT_EQ (P::truncatedIn (inf, 0, 3), 3);
    EXPECT_EQ (P::truncatedIn (2.99f, 0, 3), 2);
    EXPECT_EQ (P::truncatedIn (-0.5f, 0, 3), 0);
    // roundedIn rounds 0.5 up to 1 and 0.49 down to 0; NaN goes to the low bound.
    EXPECT_EQ (P::roundedIn (0.5f, 0, 1), 1);
    EXPECT_EQ (P::roundedIn (0.49f, 0, 1), 0);
    EXPECT_EQ (P::roundedIn (notANumber, 0, 1), 0);
}

// Only "step_<p>_<s>" is accepted, with p in 0..1 and s in 0..15, no leading zeros, no sign and
// nothing after the number.
TEST (KV4Parameters, StepIDsAreReadWithoutGuessing)
{
    struct Case { const char* id; bool ok; int pattern, step; };

    const Case cases[] = {
        { "step_0_0", true, 0, 0 },   { "step_1_12", true, 1, 12 }, { "step_0_15", true, 0, 15 },
        { "step_1_3", true, 1, 3 },   { "step_2_0", false, 0, 0 },  { "step_0_16", false, 0, 0 },
        { "step_0_", false, 0, 0 },   { "step_0", false, 0, 0 },    { "step_", false, 0, 0 },
        { "step_0_1x", false, 0, 0 }, { "step_0_001", false, 0, 0 }, { "stepX0_1", false, 0, 0 },
        { "step_-1_3", false, 0, 0 }, { "", false, 0, 0 },          { "slide", false, 0, 0 },
    };

    for (const auto& c : cases)
    {
        // Both outputs start at -1, so a successful parse must write each of them.
        int pattern = -1, step = -1;
        EXPECT_EQ (P::parseStepParameterID (c.id, pattern, step), c.ok) << c.id;

        if (c.ok)
        {
            EXPECT_EQ (pattern, c.pattern) << c.id;
            EXPECT_EQ (step, c.step) << c.id;
            // Rebuilding from the parsed numbers must give the same ID back, so every accepted ID
            // is in canonical form.
            EXPECT_EQ (P::stepParameterID (pattern, step), c.id);
        }
    }
}
