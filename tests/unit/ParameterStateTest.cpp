/*
 * Tests how KV4AudioProcessor routes parameter values into the KV4Settings hub and the sequencer,
 * and how it saves and restores its state as JUCE binary XML of the parameter tree. engineState
 * snapshots every value the routing can write, so a test can require that an action left the
 * engine untouched. set goes through the parameter object, as a host or editor would, while other
 * tests call parameterChanged directly to feed values no parameter would hold. ChangeCounter
 * records which parameters a restore routes, and restoreState's boolean result shows whether a
 * block was taken.
 */
#include <gtest/gtest.h>

#include "KV4AudioProcessor.h"
#include "KV4AudioProcessorProbe.h"
#include "BinaryXml.h"
#include "Waiting.h"

#include <cmath>
#include <limits>
#include <map>
#include <vector>

// Parameter routing into the engine and the processor's saved state.

namespace
{
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    /** Everything the routing can write, read back from the engine. */
    std::map<std::string, float> engineState (KV4AudioProcessor& p)
    {
        KV4AudioProcessorProbe probe (p);
        auto& hub = p.getSettings();
        auto& seq = p.getSequencer();

        std::map<std::string, float> s {
            { "closeMicType", (float) hub.getCloseMicType() }, { "ambience", hub.getAmbience() },
            { "slop", hub.slop },                  { "spread", hub.getSpread() },
            { "clappers", (float) hub.getClappers() }, { "soundType", (float) hub.soundType.get() },
            { "enabled", seq.isEnabled() ? 1.0f : 0.0f }, { "strength", hub.strength },
            { "tilt", hub.tilt },                  { "echoGain", hub.getEchoGain() },
            { "pitch", hub.getPitch() },           { "pitchRatio", hub.getPitchRatio() },
            { "midGain", hub.midGain },            { "slide", seq.getSlide() },
            { "compression", hub.compression },    { "pan", hub.getPan() },
            { "pattern", (float) seq.getPattern() }, { "decayStep", hub.getDecayStep() },
            { "decayCurve", hub.getDecayCurve() }, { "volume", probe.getRequestedVolumeGain() },
        };

        // Both patterns' 16 steps are added under keys such as "step 1/12", so a change to any
        // step shows up alongside the 20 named values.
        for (int pattern = 0; pattern < 2; ++pattern)
            for (int step = 0; step < 16; ++step)
                s["step " + std::to_string (pattern) + "/" + std::to_string (step)] = (float) seq.getStep (pattern, step);

        return s;
    }

    // Compares exact floats over before's keys, so even a rounding change fails. after.at throws
    // if a key is missing, which cannot happen when both maps come from engineState.
    void expectSameEngine (const std::map<std::string, float>& before, const std::map<std::string, float>& after,
                           const std::string& what)
    {
        for (const auto& [name, value] : before)
            EXPECT_EQ (after.at (name), value) << what << ": " << name;
    }

    juce::RangedAudioParameter& param (KV4AudioProcessor& p, const juce::String& id)
    {
        auto* parameter = KV4AudioProcessorProbe (p).getParameterState().getParameter (id);

        // An unknown id throws instead of yielding a null reference, and gtest reports the
        // exception as a test failure.
        if (parameter == nullptr)
            throw std::runtime_error ("no parameter " + id.toStdString());

        return *parameter;
    }

    float valueOf (KV4AudioProcessor& p, const juce::String& id)
    {
        auto& q = param (p, id);
        // Parameters store a normalised 0..1 value; this converts it back to the parameter's own
        // units, the units set takes.
        return q.convertFrom0to1 (q.getValue());
    }

    /** As an edit or a host's change: through the parameter object to parameterChanged. */
    void set (KV4AudioProcessor& p, const juce::String& id, float value)
    {
        auto& q = param (p, id);
        q.setValueNotifyingHost (q.convertTo0to1 (value));
    }

    /** The decay time the hub was given, from its per-sample step at 44.1 kHz. */
    float decaySeconds (KV4AudioProcessor& p)
    {
        const float step = p.getSettings().getDecayStep();
        // The hub holds one over the decay time in samples at 44.1 kHz, with 0 standing for the 5
        // s end. For example, a step of 1/4410 gives 4410 / 44100 = 0.1 s.
        return step == 0.0f ? 5.0f : 1.0f / (step * 44100.0f);
    }

    /** Counts the parameter changes that reach the processor's listeners. */
    struct ChangeCounter : juce::AudioProcessorValueTreeState::Listener
    {
        explicit ChangeCounter (KV4AudioProcessor& p) : state (KV4AudioProcessorProbe (p).getParameterState())
        {
            // Listens to every parameter by id; the cast assumes each of the processor's
            // parameters is a RangedAudioParameter.
            for (auto* q : p.getParameters())
                state.addParameterListener (dynamic_cast<juce::RangedAudioParameter*> (q)->paramID, this);
        }

        ~ChangeCounter() override
        {
            for (const auto& id : ids())
                state.removeParameterListener (id, this);
        }

        juce::StringArray ids() const
        {
            juce::StringArray all;

            for (auto* q : state.processor.getParameters())
                all.add (dynamic_cast<juce::RangedAudioParameter*> (q)->paramID);

            return all;
        }

        // Ids are appended in call order, so a restore's routing order can be compared with the
        // processor's parameter order.
        void parameterChanged (const juce::String& id, float) override { changed.add (id); }

        juce::AudioProcessorValueTreeState& state;
        juce::StringArray changed;
    };

    juce::MemoryBlock save (KV4AudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    /** Restores a state the plug-in must take (as the host's wrapper asks it). */
    void restore (KV4AudioProcessor& p, const juce::MemoryBlock& block)
    {
        // Fails the test when a block is refused, unlike the broken-block tests, which call
        // restoreState themselves and expect false.
        EXPECT_TRUE (p.restoreState (block.getData(), (int) block.getSize())) << "a readable state was refused";
    }

    /** A non-default value for every parameter, inside its range and on its grid. */
    std::map<juce::String, float> changedValues (KV4AudioProcessor& p)
    {
        std::map<juce::String, float> values;
        int k = 0;

        for (auto* q : p.getParameters())
        {
            auto& r = *dynamic_cast<juce::RangedAudioParameter*> (q);
            const float def = r.getDefaultValue();
            // k cycles through 0..6, so offsets run from 0.25 to 0.31. A default above 0.5 moves
            // down and one at or below 0.5 moves up, which keeps the normalised result between
            // 0.19 and 0.81.
            const float offset = 0.25f + 0.01f * (float) (k++ % 7);

            // Whole-number parameters go to the far end of their range.
            if (r.getNormalisableRange().interval >= 1.0f)
                values[r.paramID] = r.convertFrom0to1 (def > 0.5f ? 0.0f : 1.0f);
            else
                values[r.paramID] = r.convertFrom0to1 (def > 0.5f ? def - offset : def + offset);
        }

        return values;
    }
}

//==============================================================================
TEST (ParameterRouting, EachValueReachesWhereTheEngineReadsIt)
{
    KV4AudioProcessor p;
    KV4AudioProcessorProbe probe (p);
    auto& hub = p.getSettings();
    auto& seq = p.getSequencer();

    // Volume becomes a linear gain: 0.35 gives 0.125 and 0.7 gives unity. The gain is read from
    // what the processor requested.
    set (p, "volume", 1.0f);
    EXPECT_NEAR (probe.getRequestedVolumeGain(), 2.9155f, 1e-4f) << "+9.29 dB";
    set (p, "volume", 0.35f);
    EXPECT_NEAR (probe.getRequestedVolumeGain(), 0.125f, 1e-6f) << "-18.06 dB";
    set (p, "volume", 0.7f);
    EXPECT_NEAR (probe.getRequestedVolumeGain(), 1.0f, 1e-6f);

    // Only the two ends are checked: a balance of 1 selects type 0 and a balance of 0 selects type
    // 1.
    set (p, "close_mic_balance", 1.0f);
    EXPECT_EQ (hub.getCloseMicType(), 0) << "ribbon";
    set (p, "close_mic_balance", 0.0f);
    EXPECT_EQ (hub.getCloseMicType(), 1) << "condenser";

    set (p, "decay", 0.5f);
    // Read back through decaySeconds: 0.5 lands at 1.325 s and 0 at 0.1 s. A value of 1 is the 5 s
    // end, which the hub holds as a step of exactly 0.
    EXPECT_NEAR (decaySeconds (p), 1.325f, 1e-4f);
    set (p, "decay", 0.0f);
    EXPECT_NEAR (decaySeconds (p), 0.1f, 1e-5f);
    set (p, "decay", 1.0f);
    EXPECT_EQ (hub.getDecayStep(), 0.0f) << "5 s";

    // Slide is divided by 120 on its way to the sequencer: -60 / 120 = -0.5 and 120 / 120 = 1.
    set (p, "slide", -60.0f);
    EXPECT_FLOAT_EQ (seq.getSlide(), -0.5f);
    set (p, "slide", 120.0f);
    EXPECT_FLOAT_EQ (seq.getSlide(), 1.0f);

    // Step ids name the pattern, then the step. So step_1_12 writes pattern 1, step 12, and leaves
    // pattern 0's step 12 at 2.
    set (p, "step_0_15", 3.0f);
    EXPECT_EQ (seq.getStep (0, 15), 3);
    set (p, "step_1_12", 1.0f);
    EXPECT_EQ (seq.getStep (1, 12), 1);
    EXPECT_EQ (seq.getStep (0, 12), 2) << "the other pattern keeps its step";

    set (p, "ambience_level", 0.8f);
    EXPECT_FLOAT_EQ (hub.getAmbience(), 0.8f);
    set (p, "slop", 0.9f);
    EXPECT_FLOAT_EQ (hub.slop, 0.9f);
    set (p, "spread", 0.2f);
    EXPECT_FLOAT_EQ (hub.getSpread(), 0.2f);
    set (p, "clappers", 7.0f);
    EXPECT_EQ (hub.getClappers(), 7);
    set (p, "sound", 2.0f);
    EXPECT_EQ (hub.soundType.get(), 2);
    set (p, "auto_rhythm", 0.0f);
    EXPECT_FALSE (seq.isEnabled());
    set (p, "auto_rhythm", 1.0f);
    EXPECT_TRUE (seq.isEnabled());
    set (p, "auto_velocity", 1.2f);
    EXPECT_FLOAT_EQ (hub.strength, 1.2f);
    set (p, "tilt", -0.4f);
    EXPECT_FLOAT_EQ (hub.tilt, -0.4f);
    // An echo level of 0.5 arrives as a gain of 0.125, not as the level itself.
    set (p, "echo_level", 0.5f);
    EXPECT_FLOAT_EQ (hub.getEchoGain(), 0.125f);
    set (p, "pitch", 3.5f);
    EXPECT_FLOAT_EQ (hub.getPitch(), 3.5f);
    hub.updateForBlock();   // the ratio follows in the next block
    // 2^(3.5/12) ≈ 1.224, the frequency ratio of 3.5 semitones.
    EXPECT_FLOAT_EQ (hub.getPitchRatio(), std::pow (2.0f, 3.5f / 12.0f));
    set (p, "mid_gain", 0.6f);
    EXPECT_FLOAT_EQ (hub.midGain, 0.6f);
    set (p, "comp", 0.8f);
    EXPECT_FLOAT_EQ (hub.compression, 0.8f);
    set (p, "pan", -0.3f);
    EXPECT_FLOAT_EQ (hub.getPan(), -0.3f);
    set (p, "pattern", 1.0f);
    EXPECT_EQ (seq.getPattern(), 1);
}

TEST (ParameterRouting, AccentRoutesNothing)
{
    KV4AudioProcessor p;
    const auto before = engineState (p);

    // The values are set in the order 0, 2, 1, so each set is a change from the one before.
    for (float accent : { 0.0f, 2.0f, 1.0f })
    {
        set (p, "accent", accent);
        // The parameter keeps the exact value, while the engine must still match the snapshot
        // taken before any accent change.
        EXPECT_EQ (valueOf (p, "accent"), accent);
        expectSameEngine (before, engineState (p), "accent " + std::to_string (accent));
    }
}

TEST (ParameterRouting, SoundBeforeTheFirstPrepareReachesOnlyTheHub)
{
    KV4AudioProcessor p;
    KV4AudioProcessorProbe probe (p);

    set (p, "sound", 2.0f);
    EXPECT_EQ (p.getSettings().soundType.get(), 2);
    // Before the first prepare there is no init thread, so a sound change can land only in the
    // hub.
    EXPECT_EQ (probe.getInitThread(), nullptr) << "no loader to tell yet";
}

TEST (ParameterRouting, ValuesThatAreNotFiniteNeverReachTheEngine)
{
    KV4AudioProcessor p;

    // Move everything off its default first, so that a stray reset shows.
    for (const auto& [id, value] : changedValues (p))
        set (p, id, value);

    // The snapshot holds the moved values, so a bad value that reset anything to its default would
    // show.
    const auto before = engineState (p);

    for (auto* q : p.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (q)->paramID;

        // Called directly, with no parameter object limiting the value first, so the routing
        // itself must reject non-finite input.
        for (float bad : { notANumber, inf, -inf })
            p.parameterChanged (id, bad);
    }

    expectSameEngine (before, engineState (p), "direct");

    // A host that sends a normalised NaN: the parameter holds it, the engine does not.
    for (auto* q : p.getParameters())
        q->setValueNotifyingHost (notANumber);

    expectSameEngine (before, engineState (p), "through the parameters");
}

TEST (ParameterRouting, IntegerValuesStayInTheirRanges)
{
    KV4AudioProcessor p;
    auto& hub = p.getSettings();
    auto& seq = p.getSequencer();

    struct Case { const char* id; float value; };

    // The cases mix values beyond the range, negative values, a fraction just under a bound, and
    // values too large for an int.
    const Case cases[] = {
        { "sound", 7.0f }, { "sound", -2.0f }, { "sound", 3.999f }, { "sound", 1.0e20f },
        { "clappers", 100.0f }, { "clappers", 0.0f }, { "clappers", -1.0e20f },
        { "pattern", 5.0f }, { "pattern", -3.0f }, { "step_1_2", 9.0f }, { "step_1_2", -4.0f },
        { "close_mic_balance", 6.0f },
    };

    for (const auto& c : cases)
    {
        // Called directly, so these values reach the routing without any parameter clamping them
        // first.
        p.parameterChanged (c.id, c.value);
        const auto where = std::string (c.id) + " = " + std::to_string (c.value);

        // All four ranges are checked after every case, not just the one set, so a value leaking
        // into another field also fails. The ranges are sound 0..3, clappers 1..8, pattern 0..1
        // and steps 0..3.
        EXPECT_GE (hub.soundType.get(), 0) << where;
        EXPECT_LE (hub.soundType.get(), 3) << where;
        EXPECT_GE (hub.getClappers(), 1) << where;
        EXPECT_LE (hub.getClappers(), 8) << where;
        EXPECT_GE (seq.getPattern(), 0) << where;
        EXPECT_LE (seq.getPattern(), 1) << where;
        EXPECT_GE (seq.getStep (1, 2), 0) << where;
        EXPECT_LE (seq.getStep (1, 2), 3) << where;
    }

    // Out-of-range values go to the nearest end, so sound 7 becomes 3 and step 9 becomes 3. Sound
    // drops its fraction, so 2.9 gives 2, while pattern rounds, so 0.5 gives 1.
    p.parameterChanged ("sound", 7.0f);
    EXPECT_EQ (hub.soundType.get(), 3);
    p.parameterChanged ("sound", 2.9f);
    EXPECT_EQ (hub.soundType.get(), 2) << "truncated";
    p.parameterChanged ("step_1_2", 9.0f);
    EXPECT_EQ (seq.getStep (1, 2), 3);
    p.parameterChanged ("pattern", 0.5f);
    EXPECT_EQ (seq.getPattern(), 1) << "rounded, halves away from zero";
}

//==============================================================================
TEST (ParameterState, SavedBlockIsJuceBinaryXmlOfTheParameterTree)
{
    KV4AudioProcessor p;
    const auto block = save (p);

    ASSERT_GT (block.getSize(), 8u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (block.getData()), 0x21324356u) << "\"VC2!\"";
    // The second word is the text length: the block size less the 8-byte header and the
    // terminating zero byte. A 1000-byte block, for example, would declare 991.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4), (juce::uint32) block.getSize() - 9);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KV-4");
    EXPECT_EQ (xml->getNumAttributes(), 0);
    ASSERT_EQ (xml->getNumChildElements(), 51);

    int i = 0;

    // Children follow the order of getParameters, each with id and then value. The value is the
    // default in the parameter's own units, not normalised.
    for (auto* child : xml->getChildIterator())
    {
        auto& q = *dynamic_cast<juce::RangedAudioParameter*> (p.getParameters()[i++]);
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getNumAttributes(), 2);
        EXPECT_EQ (child->getAttributeName (0), "id");
        EXPECT_EQ (child->getAttributeName (1), "value");
        EXPECT_EQ (child->getStringAttribute ("id"), q.paramID);
        EXPECT_FLOAT_EQ ((float) child->getDoubleAttribute ("value"), q.convertFrom0to1 (q.getDefaultValue())) << q.paramID;
    }

    // JUCE's own tree, once its timer has filled it, holds the same values.
    auto& state = KV4AudioProcessorProbe (p).getParameterState().state;
    // JUCE's AudioProcessorValueTreeState copies parameter values into its tree on a timer, so
    // messages are pumped until the tree has all 51 children before comparing.
    EXPECT_TRUE (pumpUntil ([&] { return state.getNumChildren() == 51; })) << "JUCE's timer never filled its tree";
    EXPECT_EQ (state.getType().toString(), "KV-4");
    EXPECT_EQ (state.getNumChildren(), 51);

    for (const auto& child : state)
        EXPECT_FLOAT_EQ ((float) child.getProperty ("value"), (float) xml->getChildByAttribute ("id", child.getProperty ("id").toString())->getDoubleAttribute ("value"));
}

TEST (ParameterState, AChangeJustBeforeTheSaveIsSaved)
{
    KV4AudioProcessor p;

    // No message loop runs in between: JUCE's timer has not copied these
    // values into its tree yet.
    set (p, "step_1_3", 3.0f);
    set (p, "pitch", -2.5f);
    set (p, "volume", 0.25f);

    // Nothing was pumped after the sets, so these values must have been read from the parameters
    // themselves.
    const auto block = save (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "step_1_3")->getDoubleAttribute ("value"), 3.0);
    EXPECT_FLOAT_EQ ((float) xml->getChildByAttribute ("id", "pitch")->getDoubleAttribute ("value"), -2.5f);
    EXPECT_FLOAT_EQ ((float) xml->getChildByAttribute ("id", "volume")->getDoubleAttribute ("value"), 0.25f);
}

TEST (ParameterState, RoundTripIntoAFreshInstanceRestoresEveryValue)
{
    const auto values = [] { KV4AudioProcessor p; return changedValues (p); }();

    KV4AudioProcessor first;

    // Half of them keep their defaults, so that only the others are routed.
    std::map<juce::String, float> expected;
    int k = 0;

    for (auto* q : first.getParameters())
    {
        auto& r = *dynamic_cast<juce::RangedAudioParameter*> (q);
        // Even positions take a changed value and odd ones keep their default, so 26 of the 51
        // parameters differ from their defaults.
        expected[r.paramID] = (k++ % 2 == 0) ? values.at (r.paramID) : r.convertFrom0to1 (r.getDefaultValue());
        set (first, r.paramID, expected[r.paramID]);
    }

    const auto block = save (first);
    const auto engineOfFirst = engineState (first);

    KV4AudioProcessor second;
    // The counter is attached before the restore, so every parameter the restore routes gets
    // recorded.
    ChangeCounter counter (second);
    restore (second, block);

    for (const auto& [id, value] : expected)
        EXPECT_EQ (valueOf (second, id), value) << id;

    juce::StringArray routed;

    // The ids at positions 0, 2, …, 50, in parameter order: the 26 that were changed.
    for (int i = 0; i < 51; i += 2)
        routed.add (dynamic_cast<juce::RangedAudioParameter*> (first.getParameters()[i])->paramID);

    // A restore routes only the parameters whose restored value differs from the current one, and
    // routes them in parameter order.
    EXPECT_EQ (counter.changed, routed) << "only the values that differ from the defaults are routed";
    expectSameEngine (engineOfFirst, engineState (second), "restored engine");

    // Restoring the same block again changes nothing and routes nothing.
    counter.changed.clear();
    // Every value already matches the block, so none is routed.
    restore (second, block);
    EXPECT_TRUE (counter.changed.isEmpty());
}

TEST (ParameterState, ARestoreLeavesParametersWithoutAChildAlone)
{
    KV4AudioProcessor p;
    // These four are moved off their defaults first, so the restore's effect on each one can be
    // seen.
    set (p, "step_1_3", 3.0f);
    set (p, "pitch", 2.0f);
    set (p, "slop", 0.9f);
    set (p, "clappers", 6.0f);

    juce::XmlElement tree ("KV-4");

    auto add = [&tree] (const juce::String& id, const juce::String& value)
    {
        auto* child = tree.createNewChildElement ("PARAM");
        child->setAttribute ("id", id);

        if (value.isNotEmpty())
            child->setAttribute ("value", value);
    };

    // A present, finite value is taken, and -12 reaches the sequencer as -12 / 120 = -0.1.
    add ("slide", "-12");
    add ("pitch", "nan");        // not finite: ignored
    add ("clappers", "inf");     // likewise
    add ("slop", "");            // no value: the default
    add ("no_such_parameter", "1");
    // Tags other than PARAM, including its lower-case form, are skipped, so their pan value of 0.5
    // never applies.
    for (const char* tag : { "OTHER", "param" })
    {
        auto* child = tree.createNewChildElement (tag);
        child->setAttribute ("id", "pan");
        child->setAttribute ("value", "0.5");
    }

    restore (p, test_xml::binaryXml (tree));

    // step_1_3 has no child and keeps 3, both in the parameter and in the sequencer. Pitch and
    // clappers keep 2 and 6 because their children hold non-finite values.
    EXPECT_EQ (valueOf (p, "step_1_3"), 3.0f) << "no child: kept";
    EXPECT_EQ (p.getSequencer().getStep (1, 3), 3);
    EXPECT_EQ (valueOf (p, "slide"), -12.0f);
    EXPECT_FLOAT_EQ (p.getSequencer().getSlide(), -0.1f);
    EXPECT_EQ (valueOf (p, "pitch"), 2.0f);
    EXPECT_EQ (p.getSettings().getPitch(), 2.0f);
    EXPECT_EQ (valueOf (p, "clappers"), 6.0f);
    // slop had been set to 0.9; the child without a value resets it to its default of 0.3.
    EXPECT_FLOAT_EQ (valueOf (p, "slop"), 0.3f) << "a child without a value gives the default";
    EXPECT_EQ (valueOf (p, "pan"), 0.0f) << "only PARAM children count";

    // Stored values are limited to the range and snapped to the interval.
    juce::XmlElement outside ("KV-4");
    outside.createNewChildElement ("PARAM")->setAttribute ("id", "clappers");
    outside.getChildElement (0)->setAttribute ("value", 11.7);
    outside.createNewChildElement ("PARAM")->setAttribute ("id", "mid_gain");
    outside.getChildElement (1)->setAttribute ("value", 0.456);
    restore (p, test_xml::binaryXml (outside));
    // Clappers 11.7 is limited to the maximum of 8, and mid gain 0.456 is snapped to 0.46.
    EXPECT_EQ (valueOf (p, "clappers"), 8.0f);
    EXPECT_FLOAT_EQ (valueOf (p, "mid_gain"), 0.46f);
}

TEST (ParameterState, ForeignAndBrokenBlocksChangeNothing)
{
    KV4AudioProcessor p;

    for (const auto& [id, value] : changedValues (p))
        set (p, id, value);

    const auto good = save (p);

    // Another instance's defaults, so that a block that did restore would show.
    KV4AudioProcessor fresh;
    // Every parameter of p is off its default, so a restore of this block would route all 51
    // parameters.
    const auto defaults = save (fresh);
    const auto before = engineState (p);
    ChangeCounter counter (p);

    // Each broken block must be refused and must route nothing. The counter is cleared after each
    // check, so the next one starts empty.
    auto expectUnchanged = [&] (const juce::MemoryBlock& block, const std::string& what)
    {
        EXPECT_FALSE (p.restoreState (block.getData(), (int) block.getSize())) << what << " was taken";
        EXPECT_TRUE (counter.changed.isEmpty()) << what << ": " << counter.changed.joinIntoString (", ");
        counter.changed.clear();
    };

    // Another root tag, with children that would otherwise apply.
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (defaults.getData(), (int) defaults.getSize());
        // The root tag must be exactly KV-4: both a different name and a different case are
        // refused, even though the children are valid.
        xml->setTagName ("KV-5");
        expectUnchanged (test_xml::binaryXml (*xml), "root KV-5");
        xml->setTagName ("kv-4");
        expectUnchanged (test_xml::binaryXml (*xml), "root kv-4");
    }

    // Every truncation of a block that would reset everything.
    for (size_t n = 0; n < defaults.getSize() - 1; ++n)
        expectUnchanged (juce::MemoryBlock (defaults.getData(), n), "first " + std::to_string (n) + " bytes");

    // Random bytes, with and without JUCE's binary-XML header.
    juce::Random random (42);

    // The fixed seed makes the 200 noise blocks the same on every run; their sizes run from 1 to
    // 599 bytes.
    for (int round = 0; round < 200; ++round)
    {
        juce::MemoryBlock noise ((size_t) random.nextInt ({ 1, 600 }));

        for (size_t i = 0; i < noise.getSize(); ++i)
            noise[i] = (char) random.nextInt (256);

        // Even rounds longer than 8 bytes get the header tag. Rounds divisible by 4 declare a
        // length of the block size less 8, and the others declare a random one, which can lie far
        // beyond the block.
        if (round % 2 == 0 && noise.getSize() > 8)
        {
            noise.copyFrom ("VC2!", 0, 4);
            const auto length = (juce::uint32) (round % 4 == 0 ? noise.getSize() - 8 : (size_t) random.nextInt());
            noise.copyFrom (&length, 4, 4);
        }

        expectUnchanged (noise, "noise " + std::to_string (round));
    }

    // A declared text length beyond the block, and XML text that is not UTF-8.
    {
        juce::MemoryBlock overlong (defaults);
        const juce::uint32 huge = 0x7fffffff;
        // Declares the largest positive 32-bit length while cutting 40 bytes off the end, so the
        // text the header promises is not there.
        overlong.copyFrom (&huge, 4, 4);
        overlong.setSize (overlong.getSize() - 40);
        expectUnchanged (overlong, "overlong text length");

        juce::MemoryBlock broken (defaults);
        static_cast<char*> (broken.getData())[20] = (char) 0xf4;
        static_cast<char*> (broken.getData())[21] = (char) 0xff;
        expectUnchanged (broken, "invalid UTF-8");

        // A terminator inside the closing tag: JUCE would parse the rest.
        juce::MemoryBlock stopped (defaults);
        // Three bytes from the end lies inside the closing tag, ahead of the block's own final
        // terminator.
        static_cast<char*> (stopped.getData())[stopped.getSize() - 3] = 0;
        expectUnchanged (stopped, "terminator inside the text");

        // A multi-byte sequence begun at the very end of the block.
        juce::MemoryBlock cut (defaults.getData(), 40);
        static_cast<char*> (cut.getData())[39] = (char) 0xf4;
        // 32 is the 40-byte cut less the 8-byte header, so the declared text ends exactly on the
        // lead byte at index 39.
        const juce::uint32 textLength = 32;
        cut.copyFrom (&textLength, 4, 4);
        expectUnchanged (cut, "UTF-8 sequence cut by the block's end");
    }

    // Elements nested deeply enough to exhaust a recursive parser's stack.
    {
        juce::MemoryOutputStream text;
        text << "<KV-4>";

        // 200000 opening tags and no closing tag. JUCE's writeInt writes little-endian, so the
        // header matches how the saved-block test reads it.
        for (int i = 0; i < 200000; ++i)
            text << "<a>";

        juce::MemoryBlock deep;
        juce::MemoryOutputStream out (deep, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getDataSize());
        out.write (text.getData(), text.getDataSize());
        out.flush();
        expectUnchanged (deep, "deep nesting");
    }

    // A null pointer, a negative size and a zero size are each refused.
    EXPECT_FALSE (p.restoreState (nullptr, 100));
    EXPECT_FALSE (p.restoreState (good.getData(), -5));
    EXPECT_FALSE (p.restoreState (good.getData(), 0));
    // setStateInformation returns nothing, so only the counter can show that it took nothing.
    p.setStateInformation (nullptr, 100);
    EXPECT_TRUE (counter.changed.isEmpty());

    // After every refused block, the engine still matches the snapshot taken before any of them.
    expectSameEngine (before, engineState (p), "after every broken block");

    // And a good block still restores.
    EXPECT_TRUE (p.restoreState (defaults.getData(), (int) defaults.getSize()));
    // The defaults block is taken and routes all 51 parameters, so refusal above came from the
    // blocks, not from a stuck restore path.
    EXPECT_EQ (counter.changed.size(), 51);
}

TEST (ParameterState, AValueTheEngineIgnoredIsNotSaved)
{
    KV4AudioProcessor p;
    set (p, "tilt", 0.4f);
    set (p, "step_0_7", 1.0f);

    // A host's normalised NaN: the parameters hold it, the engine does not.
    param (p, "tilt").setValueNotifyingHost (notANumber);
    param (p, "step_0_7").setValueNotifyingHost (notANumber);

    // The saved values are the last ones the engine took, 0.4 and 1, not the NaN the parameters
    // now hold.
    const auto block = save (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_FLOAT_EQ ((float) xml->getChildByAttribute ("id", "tilt")->getDoubleAttribute ("value"), 0.4f);
    EXPECT_EQ (xml->getChildByAttribute ("id", "step_0_7")->getDoubleAttribute ("value"), 1.0);

    KV4AudioProcessor restored;
    // Restoring into a fresh instance routes those saved values into its hub and sequencer.
    restore (restored, block);
    EXPECT_FLOAT_EQ (restored.getSettings().tilt, 0.4f);
    EXPECT_EQ (restored.getSequencer().getStep (0, 7), 1);
}
