/*
 * Builds the plug-in's parameters from one table and supplies the texts hosts show for them and
 * the readings of texts typed back. create takes a row of the table and makeParameter turns its
 * range, text functions and flags into JUCE value-tree-state attributes; createStep does the same
 * for step parameters, whose IDs stepParameterID writes and parseStepParameterID reads back. The
 * value-to-text functions clamp or truncate a value before it indexes a name table. The
 * text-to-value functions pass numbers through numberStart or readDecimalPrefix, so blanks are
 * ASCII only, a decimal comma reads as a point, and NaN becomes 0 or no number.
 */
#include "KV4Parameters.h"
#include "NumberText.h"

#include <cmath>

namespace
{
    using P = KV4Parameters;

    // Columns: ID, name and label, range, value to text, text to value, automatable, discrete.
    const P::Spec specs[P::numSoundParameters] = {
        { "close_mic_balance", "Close Mic Type", 0.0f,    1.0f,   1.0f,  P::closeMicToText, P::textToCloseMic, true,  true  },
        { "ambience_level",    "Mic Balance",    0.0f,    1.0f,   0.0f,  P::percentToText,  P::textToPercent,  true,  false },
        { "slop",              "Looseness",      0.0f,    1.0f,   0.0f,  P::percentToText,  P::textToPercent,  true,  false },
        { "spread",            "Spread",         0.0f,    1.0f,   0.0f,  P::percentToText,  P::textToPercent,  true,  false },
        { "clappers",          "Clappers",       1.0f,    8.0f,   1.0f,  P::clappersToText, P::textToNumber,   true,  true  },
        { "sound",             "Clap Type",      0.0f,    3.0f,   1.0f,  P::soundToText,    P::textToSound,    true,  true  },
        { "auto_rhythm",       "Pulsewright On", 0.0f,    1.0f,   1.0f,  P::onOffToText,    P::textToOnOff,    true,  true  },
        { "auto_velocity",     "Strength",       0.0f,    1.5f,   0.0f,  P::percentToText,  P::textToPercent,  true,  false },
        { "tilt",              "Tilt EQ",        -1.0f,   1.0f,   0.0f,  P::percentToText,  P::textToPercent,  true,  false },
        { "echo_level",        "Echo Level",     0.0f,    1.0f,   0.0f,  P::percentToText,  P::textToPercent,  true,  false },
        { "pitch",             "Pitch",          -7.0f,   7.0f,   0.01f, P::pitchToText,    P::textToNumber,   true,  false },
        { "volume",            "Volume",         0.0f,    1.0f,   0.0f,  P::volumeToText,   P::textToVolume,   true,  false },
        { "mid_gain",          "Presence",       0.0f,    1.0f,   0.01f, P::percentToText,  P::textToPercent,  true,  false },
        { "slide",             "Slide",          -120.0f, 120.0f, 1.0f,  P::slideToText,    P::textToSlide,    true,  false },
        { "comp",              "Compression",    0.0f,    1.0f,   0.0f,  P::percentToText,  P::textToPercent,  true,  false },
        { "pan",               "Pan",            -1.0f,   1.0f,   0.0f,  P::percentToText,  P::textToPercent,  true,  false },
        { "pattern",           "Pattern",        0.0f,    1.0f,   1.0f,  P::patternToText,  P::textToPattern,  true,  true  },
        { "accent",            "Accent Level",   0.0f,    2.0f,   1.0f,  P::accentToText,   P::textToAccent,   false, true  },
        { "decay",             "Echo Decay",     0.0f,    1.0f,   0.0f,  P::decayToText,    P::textToDecay,    true,  false },
    };

    // std::isnan on a double; a float widens to double exactly, so a float NaN stays NaN here.
    bool isNaN (double x) noexcept { return std::isnan (x); }

    // Hosts set their process's locale from the user's (GTK hosts do), and
    // the C library's and the C++ streams' number conversions follow it. The
    // texts here must not: what the plug-in writes, and a project's texts,
    // read the same in every locale. So numbers are written in the classic
    // locale, blanks and letter case are plain ASCII, and a decimal comma
    // typed by the user reads as a point (no value of these parameters is
    // large enough to carry a thousands separator).

    bool isAsciiBlank (juce::juce_wchar c) noexcept
    {
        // Space and the codes from tab to carriage return (9 to 13), the blanks of the classic
        // locale.
        return c == ' ' || (c >= '\t' && c <= '\r');
    }

    bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

    /** The text from its first character that is not an ASCII blank, with a
        decimal comma in its leading number turned into a point. Other
        blanks stop the reading, as they do in the classic locale. */
    juce::String numberStart (const juce::String& t)
    {
        auto start = t.getCharPointer();

        while (isAsciiBlank (*start))
            ++start;

        // A first character outside ASCII, such as a non-breaking space or a full-width digit,
        // gives an empty text, which holds no number.
        if (*start >= 0x80)
            return {};

        juce::String rest (start);
        auto p = rest.getCharPointer();
        int index = 0;

        // index counts the sign and the integer digits, so that it lands on the character after
        // them.
        if (*p == '+' || *p == '-')
        {
            ++p;
            ++index;
        }

        while (isDigit (*p))
        {
            ++p;
            ++index;
        }

        // Only a comma right after the integer part with a digit after it turns into a point:
        // "1,5%" becomes "1.5%" and ",5" becomes ".5", while "1,x" stays as it is.
        if (*p == ',' && isDigit (p[1]))
            return rest.substring (0, index) + "." + rest.substring (index + 1);

        return rest;
    }

    /** JUCE's reading of a leading number, with "nan" taken as no number. */
    float leadingNumber (const juce::String& t)
    {
        const double x = numberStart (t).getDoubleValue();
        // NaN becomes 0, so that no text-to-value function built on this returns NaN.
        return isNaN (x) ? 0.0f : (float) x;
    }

    /** Equal but for the case of ASCII letters (other letters fold by locale). */
    bool equalsIgnoringAsciiCase (const juce::String& a, const char* b) noexcept
    {
        // Only A to Z fold; every other character must match exactly.
        auto lower = [] (juce::juce_wchar c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
        auto p = a.getCharPointer();

        for (;; ++b)
        {
            const auto c = p.getAndAdvance();

            // Through unsigned char, so that a byte above 127 does not become a negative code.
            if (lower (c) != lower ((juce::juce_wchar) (unsigned char) *b))
                return false;

            // The terminators are compared too: reaching here with c at 0 means both texts ended
            // together; if one is shorter, the comparison above fails first.
            if (c == 0)
                return true;
        }
    }

    std::unique_ptr<P::Parameter> makeParameter (const juce::String& id, const juce::String& name,
                                                 juce::NormalisableRange<float> range, float defaultValue,
                                                 P::ValueToText valueToText, P::TextToValue textToValue,
                                                 bool automatable, bool discrete)
    {
        // The name doubles as the label, and every parameter gets a text-to-value function.
        auto attributes = juce::AudioProcessorValueTreeStateParameterAttributes()
                              .withLabel (name)
                              .withCategory (juce::AudioProcessorParameter::genericParameter)
                              .withMeta (false)
                              .withAutomatable (automatable)
                              .withDiscrete (discrete)
                              .withBoolean (false)
                              .withValueFromStringFunction (textToValue);

        // Without a value-to-text function (the step parameters), the framework's own text stays;
        // the lambda drops the length argument JUCE passes.
        if (valueToText != nullptr)
            attributes = attributes.withStringFromValueFunction ([valueToText] (float v, int) { return valueToText (v); });

        return std::make_unique<P::Parameter> (juce::ParameterID { id }, name, range, defaultValue, attributes);
    }
}

const KV4Parameters::Spec& KV4Parameters::getSpec (Index index) noexcept
{
    jassert (index >= 0 && index < numSoundParameters);
    // In a release build an index out of range is clamped instead of reading past the table: 25
    // gives the last row.
    return specs[juce::jlimit (0, (int) numSoundParameters - 1, (int) index)];
}

std::unique_ptr<KV4Parameters::Parameter> KV4Parameters::create (Index index, float defaultValue)
{
    // The table has no default column: the default is the caller's, while the range comes from
    // start, end and interval.
    const auto& s = getSpec (index);
    return makeParameter (s.id, s.name, { s.start, s.end, s.interval }, defaultValue,
                          s.valueToText, s.textToValue, s.automatable, s.discrete);
}

std::unique_ptr<KV4Parameters::Parameter> KV4Parameters::createStep (int pattern, int step, float defaultValue)
{
    const auto id = stepParameterID (pattern, step);
    // Levels 0 to 3 in steps of 1; the ID is also the name, and the step parameters are not
    // automatable.
    return makeParameter (id, id, { 0.0f, (float) (numStepLevels - 1), 1.0f }, defaultValue,
                          nullptr, textToNumber, false, true);
}

juce::String KV4Parameters::stepParameterID (int pattern, int step)
{
    // Pattern 1, step 12 gives "step_1_12".
    return "step_" + juce::String (pattern) + "_" + juce::String (step);
}

bool KV4Parameters::parseStepParameterID (const juce::String& id, int& pattern, int& step) noexcept
{
    // "step_P_S" or "step_P_SS"
    auto p = id.getCharPointer();

    // A shorter ID meets its terminator here, which matches no expected character.
    for (const char expected : { 's', 't', 'e', 'p', '_' })
        if (p.getAndAdvance() != (juce::juce_wchar) expected)
            return false;

    const auto patternDigit = p.getAndAdvance();

    // The pattern is one digit below numPatterns, so 0 or 1, and "_" must follow; an ID ending
    // after "step_" fails on the terminator.
    if (patternDigit < '0' || patternDigit >= '0' + numPatterns || p.getAndAdvance() != '_')
        return false;

    int value = 0, digits = 0;

    // One or two step digits: "step_0_05" reads as step 5, while a third digit or any non-digit
    // fails.
    for (auto c = p.getAndAdvance(); c != 0; c = p.getAndAdvance())
    {
        if (c < '0' || c > '9' || ++digits > 2)
            return false;

        value = value * 10 + (int) (c - '0');
    }

    // Steps run 0 to 15; pattern and step are written only when the whole ID is valid.
    if (digits == 0 || value >= numSteps)
        return false;

    pattern = (int) (patternDigit - '0');
    step = value;
    return true;
}

// The cast truncates towards zero after clamping: 8.7 gives 8 and -0.5 with lo 0 gives 0.
int KV4Parameters::truncatedIn (float v, int lo, int hi) noexcept
{
    if (isNaN (v))
        return lo;

    // Limit before converting: a float beyond int's range does not convert.
    return (int) juce::jlimit ((float) lo, (float) hi, v);
}

int KV4Parameters::roundedIn (float v, int lo, int hi) noexcept
{
    if (isNaN (v))
        return lo;

    // std::round takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    return (int) std::round (juce::jlimit ((float) lo, (float) hi, v));
}

//==============================================================================
juce::String KV4Parameters::closeMicToText (float v)
{
    // Values below 0.5 are the condenser.
    return v < 0.5f ? "Condenser" : "Ribbon";
}

juce::String KV4Parameters::percentToText (float v)
{
    // The value is scaled and rounded before writing: 0.256 gives 26 and -0.5 gives -50, each
    // followed by "%".
    return NumberText::write (std::round (v * 100.0f)) + "%";
}

juce::String KV4Parameters::clappersToText (float v)
{
    // Clamped into 1 to 8, the range of clappers.
    return juce::String (truncatedIn (v, 1, 8));
}

juce::String KV4Parameters::soundToText (float v)
{
    // Any value, NaN included, lands on a valid index of soundNames.
    return soundNames[truncatedIn (v, 0, numSounds - 1)];
}

juce::String KV4Parameters::onOffToText (float v)
{
    return v < 0.5f ? "Off" : "On";
}

juce::String KV4Parameters::pitchToText (float v)
{
    // Small negative values would show as "-0".
    if (v > -0.01f && v <= 0.0f)
        v = 0.0f;

    // 1.234 gives 123.4, rounded to 123, back to 1.23, written with a plus sign.
    return (v > 0.0f ? "+" : "") + NumberText::write (std::round (v * 100.0f) / 100.0f);
}

juce::String KV4Parameters::volumeToText (float v)
{
    // A cubed gain in decibels, with 0.7 as unity: 0.7 gives 0 dB, 0.35 gives 0.125 and about
    // -18.06 dB, and 1 gives about 9.29 dB.
    const float g = v / 0.7f;
    return NumberText::write (20.0f * std::log10 (g * g * g), 2) + " dB";
}

juce::String KV4Parameters::slideToText (float v)
{
    // Rounded to whole ticks, with a plus sign for positive values.
    return (v > 0.0f ? "+" : "") + NumberText::write (std::round (v)) + " Ticks";
}

juce::String KV4Parameters::patternToText (float v)
{
    // Only exactly 0 is "A"; every other value, NaN included, is "B".
    return v == 0.0f ? "A" : "B";
}

juce::String KV4Parameters::accentToText (float v)
{
    // Clamped into 0 to 2 before indexing accentNames.
    return accentNames[truncatedIn (v, 0, numAccents - 1)];
}

juce::String KV4Parameters::decayToText (float v)
{
    // Seconds from 0.1 at 0 to 5 at 1, rising with the square: 0.5 gives 1.325.
    return NumberText::write (0.1f + 4.9f * v * v, 2) + " s";
}

//==============================================================================
float KV4Parameters::textToCloseMic (const juce::String& t)
{
    // Only exactly "Condenser" reads as 0; any other text is the ribbon.
    return t == "Condenser" ? 0.0f : 1.0f;
}

float KV4Parameters::textToPercent (const juce::String& t)
{
    // The last character is taken as the "%": "26%" gives 0.26 and "1,5%" gives 0.015.
    return leadingNumber (t.dropLastCharacters (1)) / 100.0f;
}

float KV4Parameters::textToSound (const juce::String& t)
{
    for (int i = 0; i < numSounds; ++i)
        if (t == soundNames[i])
            return (float) i;

    return (float) numSounds;   // limited to the last type by the range
}

float KV4Parameters::textToOnOff (const juce::String& t)
{
    // Only exactly "Off" reads as 0; any other text is on.
    return t == "Off" ? 0.0f : 1.0f;
}

float KV4Parameters::textToVolume (const juce::String& t)
{
    const float dB = leadingNumber (t.dropLastCharacters (2));
    // The inverse of volumeToText: "0.00 dB" gives 0.7, and "-18.06 dB" gives an amplitude near
    // 0.125, a cube root of about 0.5 and about 0.35.
    return 0.7f * std::pow (std::pow (10.0f, dB / 20.0f), 0.33333334f);
}

float KV4Parameters::textToSlide (const juce::String& t)
{
    // Without "Ticks", or without a number before it, the slide is 0: "+12 Ticks" gives 12.
    const int end = t.indexOf ("Ticks");
    double ticks = 0.0;

    if (end < 0 || ! readDecimalPrefix (t.substring (0, end), ticks))
        return 0.0f;

    return (float) ticks;
}

float KV4Parameters::textToPattern (const juce::String& t)
{
    // Only exactly "A" reads as 0; any other text is pattern B.
    return t == "A" ? 0.0f : 1.0f;
}

float KV4Parameters::textToAccent (const juce::String& t)
{
    // ASCII case is ignored, so "hard" gives 2; an unknown text gives 0, the first accent.
    for (int i = 0; i < numAccents; ++i)
        if (equalsIgnoringAsciiCase (t, accentNames[i]))
            return (float) i;

    return 0.0f;
}

float KV4Parameters::textToDecay (const juce::String& t)
{
    double seconds = 0.0;

    // The number before the first "s": "1.33 s" gives 1.33, then sqrt(1.23) / sqrt(4.9), about
    // 0.501, the inverse of decayToText.
    if (! readDecimalPrefix (t.upToFirstOccurrenceOf ("s", false, false), seconds))
        return 0.0f;

    const float sec = (float) seconds;

    // Below the shortest decay there is no square root to take.
    if (! (sec >= 0.1f))
        return 0.0f;

    return std::sqrt (sec - 0.1f) / std::sqrt (4.9f);
}

float KV4Parameters::textToNumber (const juce::String& t)
{
    // Same reading as the other texts: an ASCII blank start, a decimal comma as a point, NaN as 0.
    return leadingNumber (t);
}

bool KV4Parameters::readDecimalPrefix (const juce::String& t, double& result)
{
    // Only a sign, digits, a point, digits and an exponent are copied into number, so words such
    // as "inf" or "nan" and hexadecimal forms never reach getDoubleValue.
    const auto text = numberStart (t);
    auto p = text.getCharPointer();
    juce::String number;

    if (*p == '+' || *p == '-')
        number += (juce::juce_wchar) p.getAndAdvance();

    int mantissaDigits = 0;

    while (isDigit (*p))
    {
        number += (juce::juce_wchar) p.getAndAdvance();
        ++mantissaDigits;
    }

    if (*p == '.')
    {
        number += (juce::juce_wchar) p.getAndAdvance();

        while (isDigit (*p))
        {
            number += (juce::juce_wchar) p.getAndAdvance();
            ++mantissaDigits;
        }
    }

    // Digits on either side of the point count: ".5" is a number, while "-", "." or "+." alone are
    // not.
    if (mantissaDigits == 0)
        return false;

    // An exponent counts only when digits follow it.
    if (*p == 'e' || *p == 'E')
    {
        // The exponent is read through a copy of the pointer, so "2e Ticks" reads as 2 while "2e3
        // Ticks" reads as 2000.
        auto q = p;
        juce::String exponent ("e");
        ++q;

        if (*q == '+' || *q == '-')
            exponent += (juce::juce_wchar) q.getAndAdvance();

        if (isDigit (*q))
        {
            while (isDigit (*q))
                exponent += (juce::juce_wchar) q.getAndAdvance();

            number += exponent;
        }
    }

    result = number.getDoubleValue();
    return ! isNaN (result);
}
