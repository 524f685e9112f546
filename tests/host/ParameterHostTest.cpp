/*
 * Checks the built bundle's parameters as a VST3 host sees them, through `Vst3PluginPair`, in
 * three tests. The first walks every host index: 19 sound parameters from `soundParameters`, 32
 * step parameters whose expectations are built from their index, Bypass, and the 16 x 130
 * controller-emulation parameters. The second converts values to text and text to values under
 * each host locale. The third compares a pitch-wheel message with the "Pitch" parameter. The
 * second test finds parameter IDs with `idByTitle`; the first builds each expected ID with
 * `vstIdOf`.
 */
#include "HostLocale.h"
#include "HostTestUtils.h"
#include "Vst3PluginPair.h"

#include <cmath>

// The parameters as a VST3 host sees them: the edit controller's own info
// and value texts, read through the VST3 interfaces of the built bundle.

namespace
{
    // One row of what the edit controller should report for a parameter; the step rows are made in
    // the loop with null `id` and `title`.
    struct Expected
    {
        const char* id;
        const char* title;
        int stepCount;
        // The default as the host sees it. For example, Strength's 1/1.5 is the normalised value
        // that reads "100%", since 1.0 reads "150%".
        double defaultNormalized;
        bool automatable;
    };

    // Row i is expected at host index i, so the order here must match the plug-in's order.
    // Clappers' default of 3/7 is the fourth of eight values and reads "4".
    const Expected soundParameters[] = {
        { "close_mic_balance", "Close Mic Type", 1, 0.0, true },
        { "ambience_level", "Mic Balance", 0, 0.5, true },
        { "slop", "Looseness", 0, 0.3, true },
        { "spread", "Spread", 0, 0.75, true },
        { "clappers", "Clappers", 7, 3.0 / 7.0, true },
        { "sound", "Clap Type", 3, 0.0, true },
        { "auto_rhythm", "Pulsewright On", 1, 1.0, true },
        { "auto_velocity", "Strength", 0, 1.0 / 1.5, true },
        { "tilt", "Tilt EQ", 0, 0.5, true },
        { "echo_level", "Echo Level", 0, 0.0, true },
        { "pitch", "Pitch", 0, 0.5, true },
        { "volume", "Volume", 0, 0.7, true },
        { "mid_gain", "Presence", 0, 0.0, true },
        { "slide", "Slide", 0, 0.5, true },
        { "comp", "Compression", 0, 0.33, true },
        { "pan", "Pan", 0, 0.5, true },
        { "pattern", "Pattern", 1, 0.0, true },
        { "accent", "Accent Level", 2, 0.5, false },
        { "decay", "Echo Decay", 0, 1.0, true },
    };

    /** The client's rule: JUCE's hash of the ID with the top bit cleared. */
    juce::uint32 vstIdOf (const juce::String& id)
    {
        // `hashCode()` gives a signed int. Casting it and masking bit 31 keeps the ID within 0 to
        // 0x7fffffff.
        return (juce::uint32) id.hashCode() & 0x7fffffffu;
    }


    // Step parameters have their ID string as their title, so they are found this way too. An
    // unknown title yields 0xffffffff, which matches no parameter ID that `vstIdOf` can produce.
    juce::uint32 idByTitle (const Vst3PluginPair& pair, const juce::String& title)
    {
        const int index = pair.findParameter (title);
        return index >= 0 ? pair.getParameterInfo (index).id : 0xffffffffu;
    }
}

TEST (ParameterHost, HostSeesTheFiftyOneParametersThenBypassAndTheControllerEmulation)
{
    Vst3PluginPair pair (testBundle());
    ASSERT_TRUE (pair.isOpen()) << pair.getError();
    // 51 plug-in parameters, plus Bypass, plus 16 channels x 130 controllers (2080) makes 2132.
    ASSERT_EQ (pair.getParameterCount(), 2132) << "51 + Bypass + 16 x 130 MIDI CC";

    for (int i = 0; i < 51; ++i)
    {
        Expected e;
        juce::String id;

        // Indices 0 to 18 are the sound parameters; indices 19 to 50 are two patterns of 16 steps
        // each.
        if (i < 19)
        {
            e = soundParameters[i];
            id = e.id;
        }
        else
        {
            // For example, i = 36 gives (36 - 19) / 16 = 1 and 17 % 16 = 1, so `step_1_1`.
            const int pattern = (i - 19) / 16, step = (i - 19) % 16;
            id = "step_" + juce::String (pattern) + "_" + juce::String (step);
            // A step has 3 steps, so four values 0 to 3. Steps 4 and 12 of each pattern default to
            // value 2 (normalised 2/3); all others default to 0. No step parameter is automatable.
            e = { nullptr, nullptr, 3, (step == 4 || step == 12) ? 2.0 / 3.0 : 0.0, false };
        }

        // Without a title in the table, the expected title is the ID string itself.
        const auto title = e.title != nullptr ? juce::String (e.title) : id;
        const auto info = pair.getParameterInfo (i);
        const auto where = "parameter " + std::to_string (i + 1) + " " + id.toStdString();

        EXPECT_EQ (info.id, vstIdOf (id)) << where;
        EXPECT_EQ (info.title, title) << where;
        EXPECT_EQ (info.units, title) << where << ": the label is the name";
        EXPECT_EQ (info.stepCount, e.stepCount) << where;
        EXPECT_NEAR (info.defaultNormalized, e.defaultNormalized, 1e-6) << where;
        // The flags must equal exactly `canAutomate` or nothing, so any extra flag fails.
        EXPECT_EQ (info.flags, e.automatable ? Vst3ParameterInfo::canAutomate : 0) << where;
        EXPECT_NEAR (pair.getParamNormalized (info.id), e.defaultNormalized, 1e-6) << where << ": starts at its default";
    }

    const auto bypass = pair.getParameterInfo (51);
    EXPECT_EQ (bypass.title, "Bypass");
    EXPECT_EQ (bypass.id, 0x62797073u) << "'byps'";
    EXPECT_EQ (bypass.flags, Vst3ParameterInfo::canAutomate | Vst3ParameterInfo::isBypass);
    EXPECT_EQ (bypass.stepCount, 1);

    for (int channel = 0; channel < 16; ++channel)
    {
        for (int controller = 0; controller < 130; ++controller)
        {
            // Index layout is 52 + channel x 130 + controller. For example, "MIDI CC 0|129", which
            // the last test uses for the pitch wheel, sits at index 181.
            const auto info = pair.getParameterInfo (52 + channel * 130 + controller);
            ASSERT_EQ (info.title, "MIDI CC " + juce::String (channel) + "|" + juce::String (controller));
            ASSERT_EQ (info.flags, 0) << info.title;
        }
    }

    // JUCE's hosting layer shows the same number.
    auto host = loadTestPlugin();
    ASSERT_NE (host, nullptr);
    EXPECT_EQ (host->getPlugin().getParameters().size(), 2132);
}

// The texts are the same whatever locale the host runs in.
class ParameterHostLocale : public ::testing::TestWithParam<HostLocale> {};

INSTANTIATE_TEST_SUITE_P (Locales, ParameterHostLocale, allHostLocales, hostLocaleName);

TEST_P (ParameterHostLocale, ValueTextsThroughTheEditController)
{
    // The locale is applied before the bundle is opened, so the module is loaded under it.
    APPLY_HOST_LOCALE (GetParam());
    Vst3PluginPair pair (testBundle());
    ASSERT_TRUE (pair.isOpen()) << pair.getError();

    // Value to text: the title, the normalised value the host passes, the text.
    struct ToText { const char* title; double normalized; const char* text; };

    // Pitch spans -7 to +7 over 0 to 1, so 0.75 gives +3.5 and 0.5 + 0.01/14 gives +0.01. Slide
    // spans 240 ticks around 0.5: (0.55 - 0.5) x 240 = +12. Pan at 0.498 is slightly negative and
    // keeps its minus sign even though it rounds to 0%.
    const ToText toText[] = {
        { "Mic Balance", 0.5, "50%" },          { "Tilt EQ", 0.0, "-100%" },
        { "Strength", 1.0, "150%" },            { "Mic Balance", 0.125, "13%" },
        { "Tilt EQ", 0.4375, "-13%" },          { "Pan", 0.498, "-0%" },
        { "Pitch", 0.75, "+3.5" },              { "Pitch", 0.5, "0" },
        { "Pitch", 0.0, "-7" },                 { "Pitch", 0.5 + 0.01 / 14.0, "+0.01" },
        { "Pitch", 0.5 - 0.01 / 14.0, "-0.01" },
        { "Volume", 0.7, "0.00 dB" },           { "Volume", 1.0, "9.29 dB" },
        { "Volume", 0.5, "-8.77 dB" },          { "Volume", 0.0, "-inf dB" },
        { "Slide", 0.55, "+12 Ticks" },         { "Slide", 115.0 / 240.0, "-5 Ticks" },
        { "Slide", 0.5, "0 Ticks" },
        { "Echo Decay", 0.0, "0.10 s" },        { "Echo Decay", 0.5, "1.33 s" },
        { "Echo Decay", 1.0, "5.00 s" },
        { "Close Mic Type", 0.0, "Condenser" }, { "Close Mic Type", 1.0, "Ribbon" },
        { "Clappers", 3.0 / 7.0, "4" },         { "Clap Type", 1.0, "Snap" },
        { "Clap Type", 1.0 / 3.0, "Bright" },   { "Pulsewright On", 0.0, "Off" },
        { "Pulsewright On", 1.0, "On" },        { "Pattern", 0.0, "A" },
        { "Pattern", 1.0, "B" },                { "Accent Level", 1.0, "Hard" },
        { "Accent Level", 0.5, "Mid" },         { "step_0_0", 0.0, "0" },
        { "step_1_15", 1.0, "3" },              { "step_0_4", 2.0 / 3.0, "2" },
    };

    for (const auto& c : toText)
    {
        const auto id = idByTitle (pair, c.title);
        EXPECT_EQ (pair.getParamString (id, c.normalized), juce::String (c.text)) << c.title << " at " << c.normalized;
    }

    // Text to value: the title, the text the user types, the normalised value.
    struct ToValue { const char* title; const char* text; double normalized; };

    // Text that cannot be read falls back to a fixed value per parameter (for example, Volume to
    // 0.7 and Pitch to 0.5). Exact-case "On" and "A" are the only lower values for their
    // parameters, while Clap Type and Accent Level names match in any case.
    const ToValue toValue[] = {
        { "Mic Balance", "50%", 0.5 },          { "Mic Balance", "50", 0.05 },
        { "Mic Balance", "abc", 0.0 },          { "Tilt EQ", "-13%", 0.435 },
        { "Volume", "0.00 dB", 0.7 },           { "Volume", "-inf dB", 0.0 },
        { "Slide", "+12 Ticks", 0.55 },         { "Slide", "12", 0.5 },
        { "Echo Decay", "5.00 s", 1.0 },        { "Echo Decay", "1.00 s", 0.428571 },
        { "Echo Decay", "0.05 s", 0.0 },
        { "Close Mic Type", "Condenser", 0.0 }, { "Close Mic Type", "Ribbon", 1.0 },
        { "Close Mic Type", "anything", 1.0 },
        { "Clap Type", "Snap", 1.0 },           { "Clap Type", "snap", 1.0 },
        { "Clap Type", "Soft", 2.0 / 3.0 },
        { "Accent Level", "hard", 1.0 },        { "Accent Level", "loud", 0.0 },
        { "Accent Level", "MID", 0.5 },         { "Accent Level", "mId", 0.5 },
        { "Pulsewright On", "Off", 0.0 },       { "Pulsewright On", "On", 1.0 },
        { "Pulsewright On", "off", 1.0 },
        { "Pattern", "A", 0.0 },                { "Pattern", "B", 1.0 },
        { "Pattern", "a", 1.0 },
        { "Clappers", "6", 5.0 / 7.0 },         { "Pitch", "+3.5", 0.75 },
        { "step_1_3", "2", 2.0 / 3.0 },
        // A decimal comma, as typed where numbers are written so, reads as a point.
        { "Volume", "2,5 dB", 0.770486 },       { "Echo Decay", "2,5 s", 0.699854 },
        { "Pitch", "+3,25", 0.732143 },         { "Mic Balance", "12,5%", 0.125 },
        { "Tilt EQ", "-12,5%", 0.4375 },        { "Slide", "+12,6 Ticks", 133.0 / 240.0 },
        { "Volume", "2.5 dB", 0.770486 },       { "Echo Decay", "2.5 s", 0.699854 },
        { "Pitch", "+3.25", 0.732143 },         { "Mic Balance", "12.5%", 0.125 },
        { "Volume", ",5 dB", 0.713561 },        { "Clappers", "6,7", 6.0 / 7.0 },
        // Only ASCII blanks before a number: others are no blanks in every locale.
        { "Volume", " \t2.5 dB", 0.770486 },    { "Volume", "\xe2\x80\x83" "2.5 dB", 0.7 },
        { "Echo Decay", "\xe2\x80\x83" "2.5 s", 0.0 },
        // Texts that are not numbers never come back as NaN.
        { "Mic Balance", "nan%", 0.0 },         { "Volume", "nan dB", 0.7 },
        { "Pitch", "nan", 0.5 },                { "Echo Decay", "nan s", 0.0 },
        { "Slide", "nan Ticks", 0.5 },          { "step_0_0", "nan", 0.0 },
    };

    // Each text, even one that is not a number, must still be accepted. The 1e-5 tolerance allows
    // for table values rounded to six digits.
    for (const auto& c : toValue)
    {
        const auto id = idByTitle (pair, c.title);
        // Starts out of range, so an output that is never written fails the comparison.
        double normalized = -1.0;
        ASSERT_TRUE (pair.getParamValue (id, juce::String::fromUTF8 (c.text), normalized)) << c.title << " \"" << c.text << "\"";
        EXPECT_NEAR (normalized, c.normalized, 1e-5) << c.title << " \"" << c.text << "\"";
    }
}

TEST (ParameterHost, HostPitchBendReachesThePluginThroughTheControllerEmulation)
{
    // The host's pitch wheel travels as the "MIDI CC 0|129" parameter and
    // comes out of the client as a wheel message: wheel 12288 bends by half
    // the range, +3.5 semitones, so a clap with it sounds exactly like one
    // with "Pitch" at +3.5 and unlike one without either.
    auto renderClap = [] (int wheel, float pitch)
    {
        auto host = loadTestPlugin();

        if (host == nullptr)
            return juce::AudioBuffer<float>();

        // Maps semitones to the parameter's 0 to 1 range: +3.5 gives 10.5 / 14 = 0.75, the same
        // value the text table reads as "+3.5".
        if (pitch != 0.0f)
            for (auto* parameter : host->getPlugin().getParameters())
                if (parameter->getName (100) == "Pitch")
                    parameter->setValueNotifyingHost ((pitch + 7.0f) / 14.0f);

        host->prepare (96000.0, 512);
        // Waited for after prepare, so the note finds the decoded library and sounds.
        waitForLibrary();

        // A negative wheel means no wheel message at all, unlike 8192, which sends the centre.
        if (wheel >= 0)
            host->addMidi (juce::MidiMessage::pitchWheel (1, wheel), 0);

        // The note comes 1024 samples after the wheel message at sample 0, so the bend is already
        // in place when it starts.
        host->addMidi (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 1024);
        auto out = host->render (8192);
        host->release();
        return out;
    };

    // 12288 is 8192 + 4096, half of the upward wheel travel from the centre.
    const auto bent = renderClap (12288, 0.0f);
    const auto pitched = renderClap (-1, 3.5f);
    const auto plain = renderClap (-1, 0.0f);
    const auto centred = renderClap (8192, 0.0f);

    ASSERT_EQ (bent.getNumSamples(), 8192);
    ASSERT_GT (plain.getMagnitude (0, 8192), 0.0f) << "the clap sounds";

    // Counts samples that differ exactly, over two channels. Identical processing must give a
    // count of 0.
    auto differences = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        int n = 0;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                n += a.getSample (ch, i) != b.getSample (ch, i) ? 1 : 0;

        return n;
    };

    EXPECT_EQ (differences (bent, pitched), 0) << "the bend is the hub's pitch bend";
    EXPECT_GT (differences (bent, plain), 1000) << "and it changed the clap";
    EXPECT_EQ (differences (centred, plain), 0) << "the centre (8192) bends nothing";
}
