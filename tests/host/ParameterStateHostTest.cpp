#include "HostLocale.h"
#include "HostTestUtils.h"
#include "Vst3PluginPair.h"

#include <cstring>
#include <map>

// The parameter tree inside the state chunk a VST3 host stores, saved and
// restored through the built bundle's component and controller.

namespace
{
    constexpr size_t dataStart = 16 + 160;   // after the "VstW" and "CcnK" headers

    /** The processor's own block at the start of a chunk's data: JUCE binary XML. */
    struct SavedTree
    {
        std::unique_ptr<juce::XmlElement> xml;
        size_t end = 0;   // offset just past the block in the chunk
    };

    SavedTree readTree (const juce::MemoryBlock& chunk)
    {
        SavedTree t;

        if (chunk.getSize() < dataStart + 9)
            return t;

        const auto* data = static_cast<const char*> (chunk.getData()) + dataStart;
        const auto textLength = (size_t) juce::ByteOrder::littleEndianInt (data + 4);
        t.end = dataStart + 8 + textLength + 1;

        if (t.end <= chunk.getSize())
            t.xml = juce::AudioProcessor::getXmlFromBinary (data, (int) (8 + textLength + 1));

        return t;
    }

    /** The stored values by parameter ID. */
    std::map<juce::String, double> valuesOf (const juce::MemoryBlock& chunk)
    {
        std::map<juce::String, double> values;

        if (const auto t = readTree (chunk); t.xml != nullptr)
            for (auto* child : t.xml->getChildIterator())
                values[child->getStringAttribute ("id")] = child->getDoubleAttribute ("value");

        return values;
    }

    /** The 51 parameters' normalised values as the controller reports them. */
    std::vector<double> controllerValues (const Vst3PluginPair& pair)
    {
        std::vector<double> v;

        for (int i = 0; i < 51; ++i)
            v.push_back (pair.getParamNormalized (pair.getParameterInfo (i).id));

        return v;
    }

    /** Moves every parameter off its default through the controller, as a host's edits do. */
    void editEverything (Vst3PluginPair& pair)
    {
        for (int i = 0; i < 51; ++i)
        {
            const auto info = pair.getParameterInfo (i);
            const double v = info.defaultNormalized > 0.5 ? 0.0 : 1.0;
            ASSERT_TRUE (pair.setParamNormalized (info.id, v)) << info.title;
        }
    }

    juce::MemoryBlock replaceAll (juce::MemoryBlock chunk, const char* from, const char* to)
    {
        const auto n = std::strlen (from);
        auto* bytes = static_cast<char*> (chunk.getData());

        for (size_t i = 0; i + n <= chunk.getSize(); ++i)
            if (std::memcmp (bytes + i, from, n) == 0)
                std::memcpy (bytes + i, to, n);

        return chunk;
    }
}

TEST (ParameterStateHost, ChunkCarriesTheFiftyOneParameters)
{
    Vst3PluginPair pair (testBundle());
    ASSERT_TRUE (pair.isOpen()) << pair.getError();

    const auto chunk = pair.getState();
    ASSERT_GT (chunk.getSize(), dataStart);

    EXPECT_EQ (readChars (chunk, 0, 4), "VstW");
    EXPECT_EQ (readChars (chunk, 16, 4), "CcnK");
    EXPECT_EQ (readChars (chunk, 24, 4), "FBCh");
    EXPECT_EQ (readChars (chunk, 32, 4), "Vlmr");
    EXPECT_EQ (readBigEndian32 (chunk, 36), 0x00010400u);
    EXPECT_EQ (readChars (chunk, chunk.getSize() - 15, 15), "JUCEPrivateData");

    const auto tree = readTree (chunk);
    ASSERT_NE (tree.xml, nullptr);
    EXPECT_EQ (tree.xml->getTagName(), "KV-4");
    ASSERT_EQ (tree.xml->getNumChildElements(), 51);

    int i = 0;

    for (auto* child : tree.xml->getChildIterator())
    {
        const auto info = pair.getParameterInfo (i++);
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ ((juce::uint32) child->getStringAttribute ("id").hashCode() & 0x7fffffffu, info.id) << info.title;
        EXPECT_TRUE (child->hasAttribute ("value")) << info.title;
    }
}

TEST (ParameterStateHost, RoundTripRestoresEveryValueIncludingAChangeJustBeforeTheSave)
{
    Vst3PluginPair first (testBundle());
    ASSERT_TRUE (first.isOpen()) << first.getError();
    editEverything (first);

    // Saved at once: the plug-in's parameter state has had no chance to
    // copy these values into its tree on its timer.
    const auto chunk = first.getState();
    const auto edited = controllerValues (first);

    Vst3PluginPair fresh (testBundle());
    ASSERT_TRUE (fresh.isOpen()) << fresh.getError();
    const auto defaults = controllerValues (fresh);

    for (size_t i = 0; i < 51; ++i)
        ASSERT_NE (edited[i], defaults[i]) << "parameter " << i + 1 << " moved";

    EXPECT_EQ (valuesOf (chunk).size(), 51u);

    ASSERT_TRUE (fresh.setState (chunk));
    const auto restored = controllerValues (fresh);

    for (size_t i = 0; i < 51; ++i)
        EXPECT_NEAR (restored[i], edited[i], 1e-6) << fresh.getParameterInfo ((int) i).title;

    EXPECT_EQ (valuesOf (fresh.getState()), valuesOf (chunk)) << "saving again gives the same tree";

    // A change that reaches the plug-in with a block, saved straight after.
    auto host = loadTestPlugin();
    ASSERT_NE (host, nullptr);
    host->prepare (44100.0, 256);

    for (auto* parameter : host->getPlugin().getParameters())
        if (parameter->getName (100) == "step_1_9")
            parameter->setValueNotifyingHost (1.0f);

    host->render (256);
    EXPECT_EQ (valuesOf (host->getComponentState())["step_1_9"], 3.0);
    host->release();
}

TEST (ParameterStateHost, ForeignRandomAndTruncatedChunksChangeNothing)
{
    Vst3PluginPair pair (testBundle());
    ASSERT_TRUE (pair.isOpen()) << pair.getError();
    editEverything (pair);

    const auto mine = pair.getState();
    const auto before = valuesOf (mine);

    // A chunk that would move every parameter back to its default.
    const auto defaults = [] { Vst3PluginPair other (testBundle()); return other.getState(); }();
    ASSERT_NE (valuesOf (defaults), before);

    auto expectUnchanged = [&] (const juce::MemoryBlock& chunk, const std::string& what)
    {
        pair.setState (chunk);
        const auto after = pair.getState();
        EXPECT_EQ (valuesOf (after), before) << what;
        EXPECT_EQ (readBigEndian32 (after, 12), 0u) << what << ": not bypassed";
    };

    // The same tree under another root tag.
    expectUnchanged (replaceAll (defaults, "KV-4", "KV-5"), "root KV-5");
    expectUnchanged (replaceAll (defaults, "KV-4", "kv-4"), "root kv-4");

    // Random bytes: bare, and inside a valid bank header.
    juce::Random random (7);

    for (int round = 0; round < 60; ++round)
    {
        juce::MemoryBlock noise ((size_t) random.nextInt ({ 1, 4000 }));

        for (size_t i = 0; i < noise.getSize(); ++i)
            noise[i] = (char) random.nextInt (256);

        if (round % 2 == 0)
            noise[0] = 'X';   // not a header the client knows
        else if (noise.getSize() > dataStart)
            noise.copyFrom (defaults.getData(), 0, dataStart);

        expectUnchanged (noise, "noise " + std::to_string (round));
    }

    // Cut off anywhere after the headers. JUCE's client itself crashes on a
    // "VstW" chunk shorter than its 176 header bytes, before the plug-in's
    // code runs, so those lengths are not offered here.
    const auto tree = readTree (defaults);
    ASSERT_NE (tree.xml, nullptr);

    for (size_t n = dataStart; n < defaults.getSize(); ++n)
    {
        pair.setState (juce::MemoryBlock (defaults.getData(), n));
        const auto after = valuesOf (pair.getState());

        // The block's last byte is the text's terminator: without it the text is whole.
        if (n < tree.end - 1)
            EXPECT_EQ (after, before) << "cut at " << n << " of " << defaults.getSize();
        else
            EXPECT_TRUE (after == before || after == valuesOf (defaults)) << "cut at " << n << ": all or nothing";

        // Put the edits back for the next length.
        if (after != before)
            pair.setState (mine);
    }

    // The whole chunk still restores.
    pair.setState (defaults);
    EXPECT_EQ (valuesOf (pair.getState()), valuesOf (defaults));
}

TEST (ParameterStateHost, ABypassedSaveRestoresTheBypassAndTheValues)
{
    Vst3PluginPair first (testBundle());
    ASSERT_TRUE (first.isOpen()) << first.getError();

    const auto bypassId = first.getParameterInfo (51).id;
    const auto pitchId = first.getParameterInfo (first.findParameter ("Pitch")).id;
    ASSERT_TRUE (first.setParamNormalized (bypassId, 1.0));
    ASSERT_TRUE (first.setParamNormalized (pitchId, 0.75));

    const auto chunk = first.getState();
    EXPECT_EQ (readBigEndian32 (chunk, 12), 1u) << "bypassed";

    Vst3PluginPair second (testBundle());
    ASSERT_TRUE (second.isOpen()) << second.getError();
    EXPECT_EQ (readBigEndian32 (second.getState(), 12), 0u);

    ASSERT_TRUE (second.setState (chunk));
    const auto again = second.getState();
    EXPECT_EQ (readBigEndian32 (again, 12), 1u) << "bypass restored";
    EXPECT_EQ (second.getParamNormalized (bypassId), 1.0);
    EXPECT_NEAR (second.getParamNormalized (pitchId), 0.75, 1e-6);
    EXPECT_EQ (valuesOf (again)["pitch"], 3.5);
}

/** A project saved where the host runs in one locale and opened where it runs in another. */
class ParameterStateHostLocale : public ::testing::TestWithParam<HostLocale> {};

INSTANTIATE_TEST_SUITE_P (Locales, ParameterStateHostLocale, allHostLocales, hostLocaleName);

TEST_P (ParameterStateHostLocale, ASaveRestoresTheSameValuesInTheOtherLocale)
{
    // Values between the ends, so that the stored numbers have decimals.
    auto editBetween = [] (Vst3PluginPair& pair)
    {
        for (int i = 0; i < 51; ++i)
            pair.setParamNormalized (pair.getParameterInfo (i).id, 0.137 + 0.0123 * i);
    };

    for (const bool savedInTheLocale : { true, false })
    {
        const auto trace = savedInTheLocale ? "saved in the locale" : "restored in the locale";
        std::optional<ScopedHostLocale> locale;

        if (savedInTheLocale)
        {
            locale.emplace (GetParam());
            ASSERT_TRUE (locale->isApplied()) << "cannot set the locale " << nameOf (GetParam());
        }

        Vst3PluginPair first (testBundle());
        ASSERT_TRUE (first.isOpen()) << first.getError();
        editBetween (first);
        const auto chunk = first.getState();
        const auto saved = valuesOf (chunk);
        ASSERT_EQ (saved.size(), 51u) << trace;
        EXPECT_NEAR (saved.at ("volume"), 0.137 + 0.0123 * 11, 1e-6) << trace;
        EXPECT_NEAR (saved.at ("decay"), 0.137 + 0.0123 * 18, 1e-6) << trace;

        const auto tree = readTree (chunk);
        ASSERT_NE (tree.xml, nullptr) << trace;

        for (auto* child : tree.xml->getChildIterator())
            EXPECT_FALSE (child->getStringAttribute ("value").containsChar (',')) << trace << ": " << child->getStringAttribute ("id");

        if (savedInTheLocale)
            locale.reset();
        else
            locale.emplace (GetParam());

        ASSERT_TRUE (savedInTheLocale || locale->isApplied()) << "cannot set the locale " << nameOf (GetParam());
        Vst3PluginPair fresh (testBundle());
        ASSERT_TRUE (fresh.isOpen()) << fresh.getError();
        ASSERT_TRUE (fresh.setState (chunk)) << trace;
        // As the parameters' floats: the texts of one value may differ in digits beyond them.
        auto asFloats = [] (const std::map<juce::String, double>& values)
        {
            std::map<juce::String, float> floats;

            for (const auto& [id, value] : values)
                floats[id] = (float) value;

            return floats;
        };

        EXPECT_EQ (asFloats (valuesOf (fresh.getState())), asFloats (saved)) << trace;
        EXPECT_NEAR (fresh.getParamNormalized (fresh.getParameterInfo (11).id), saved.at ("volume"), 1e-6) << trace;
    }
}
