#include "HostTestUtils.h"
#include "BinaryXml.h"
#include "Vst3PluginPair.h"

#include <cstring>
#include <map>

// Hostile state chunks through the built bundle, as a VST3 host restores a
// damaged or foreign project: oversized chunks, blocks that declare more than
// they hold, huge or deep trees, foreign root tags. Each restores exactly what
// it validly holds or changes nothing, is answered as refused exactly when the
// plug-in took nothing of it, and never crashes.
//
// Damage to the client's own framing (chunks shorter than their headers,
// header lengths, bank, trailer and preset-list sizes past the end) is tested
// in StateChunkBoundsTest.cpp: JUCE 7.0.5's VST3 client read out of bounds on
// it, and the bundle builds it from a patched copy
// (patches/juce_audio_plugin_client-vst3-chunk-bounds.patch).

namespace
{
    using test_xml::binaryXml;

    constexpr size_t headersSize = 16 + 160;   // "VstW" header, then the "CcnK" bank header

    void put32BigEndian (juce::MemoryBlock& b, size_t at, juce::uint32 v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + (size_t) i] = (char) ((v >> (24 - 8 * i)) & 0xff);
    }

    void put32LittleEndian (juce::MemoryBlock& b, size_t at, juce::uint32 v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + (size_t) i] = (char) ((v >> (8 * i)) & 0xff);
    }

    /** A saved chunk taken apart: the client's headers, the processor's
        binary-XML block, and the client's private-data trailer. */
    struct Parts
    {
        juce::MemoryBlock headers, block, trailer;

        explicit Parts (const juce::MemoryBlock& chunk)
        {
            const auto* bytes = static_cast<const char*> (chunk.getData());
            const auto blockSize = 8 + (size_t) juce::ByteOrder::littleEndianInt (bytes + headersSize + 4) + 1;
            headers = juce::MemoryBlock (bytes, headersSize);
            block = juce::MemoryBlock (bytes + headersSize, blockSize);
            trailer = juce::MemoryBlock (bytes + headersSize + blockSize, chunk.getSize() - headersSize - blockSize);
        }

        /** The chunk with another processor block, its sizes set to match. */
        juce::MemoryBlock with (const juce::MemoryBlock& newBlock) const
        {
            auto chunk = headers;
            chunk.append (newBlock.getData(), newBlock.getSize());
            chunk.append (trailer.getData(), trailer.getSize());

            const auto n = (juce::uint32) (newBlock.getSize() + trailer.getSize());
            put32BigEndian (chunk, 20, 152 + n);
            put32BigEndian (chunk, 172, n);
            return chunk;
        }
    };

    /** The 51 parameters' normalised values, by title, as the controller reports them. */
    std::map<juce::String, double> valuesOf (const Vst3PluginPair& pair)
    {
        std::map<juce::String, double> values;

        for (int i = 0; i < 51; ++i)
        {
            const auto info = pair.getParameterInfo (i);
            values[info.title] = pair.getParamNormalized (info.id);
        }

        return values;
    }

    class StateChunkFaults : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (pair.isOpen()) << pair.getError();
            defaults = pair.getState();
            ASSERT_GT (defaults.getSize(), headersSize + 8);

            // Every parameter away from its default, so that a restore shows.
            for (int i = 0; i < 51; ++i)
            {
                const auto info = pair.getParameterInfo (i);
                ASSERT_TRUE (pair.setParamNormalized (info.id, info.defaultNormalized > 0.5 ? 0.0 : 1.0));
            }

            edited = pair.getState();
            editedValues = valuesOf (pair);
            defaultValues = [&] { Vst3PluginPair other (testBundle()); return valuesOf (other); }();
            ASSERT_NE (editedValues, defaultValues);
        }

        /** Restores the chunk and returns the values it left, then puts the
            edits back. `loaded` holds the component's answer. */
        std::map<juce::String, double> restore (const juce::MemoryBlock& chunk)
        {
            loaded = pair.setState (chunk);
            const auto values = valuesOf (pair);

            // The instance still saves a whole state after it.
            const auto saved = pair.getState();
            EXPECT_GT (saved.getSize(), headersSize + 8);

            if (values != editedValues)
                pair.setState (edited);

            return values;
        }

        /** Nothing changed, and the host was told so. */
        bool refused (const juce::MemoryBlock& chunk)
        {
            return restore (chunk) == editedValues && ! loaded;
        }

        /** The whole saved state, answered as loaded. */
        bool restoresDefaults (const juce::MemoryBlock& chunk)
        {
            return restore (chunk) == defaultValues && loaded;
        }

        /** The chunk restores Clap Type to "Bright" (1) and leaves every other
            parameter as edited. */
        void expectOnlyClapTypeOne (const juce::MemoryBlock& chunk)
        {
            const auto soundTitle = pair.getParameterInfo (5).title;
            ASSERT_EQ (soundTitle, "Clap Type");

            auto expected = editedValues;
            expected[soundTitle] = 1.0 / 3.0;
            const auto values = restore (chunk);
            ASSERT_EQ (values.size(), expected.size());

            for (auto& [title, v] : expected)
                EXPECT_NEAR (values.at (title), v, 1.0e-6) << title;

            EXPECT_TRUE (loaded) << "a state that restores a parameter was answered as refused";
        }

        Vst3PluginPair pair { testBundle() };
        juce::MemoryBlock defaults, edited;
        std::map<juce::String, double> editedValues, defaultValues;
        bool loaded = false;
    };
}

TEST_F (StateChunkFaults, BytesBeyondTheDeclaredDataAreIgnored)
{
    // The bank header says how much data follows; the client passes only that on.
    juce::Random random (11);

    for (size_t extra : { (size_t) 1, (size_t) 15, (size_t) 4096, (size_t) 4 << 20 })
    {
        auto chunk = defaults;
        juce::MemoryBlock junk (extra);

        for (size_t i = 0; i < extra; ++i)
            junk[i] = (char) random.nextInt (256);

        chunk.append (junk.getData(), junk.getSize());
        EXPECT_TRUE (restoresDefaults (chunk)) << extra << " bytes appended";
    }

    // A bank that claims more data than follows still holds the whole state.
    for (juce::uint32 claimed : { (juce::uint32) (defaults.getSize() - headersSize + 1), 0x7fffffffu })
    {
        auto chunk = defaults;
        put32BigEndian (chunk, 172, claimed);
        EXPECT_TRUE (restoresDefaults (chunk)) << "bank claims " << claimed;
    }
}

TEST_F (StateChunkFaults, ABlockThatDeclaresMoreThanItHoldsChangesNothing)
{
    const Parts parts (defaults);

    for (juce::uint32 declared : { (juce::uint32) parts.block.getSize(), 100000u, 0x7fffffffu, 0x80000000u, 0xffffffffu })
    {
        auto block = parts.block;
        put32LittleEndian (block, 4, declared);
        EXPECT_TRUE (refused (parts.with (block))) << "declares " << declared;
    }

    // The block itself cut short, inside correct framing.
    for (size_t n : { (size_t) 0, (size_t) 4, (size_t) 8, (size_t) 9, parts.block.getSize() / 2, parts.block.getSize() - 2 })
        EXPECT_TRUE (refused (parts.with (juce::MemoryBlock (parts.block.getData(), n)))) << "block cut at " << n;
}

TEST_F (StateChunkFaults, HugeLongAndDeepTreesRestoreWhatTheyValidlyHold)
{
    const Parts parts (defaults);

    {
        // 200000 children the plug-in does not know, then one it does.
        // (Written as text: JUCE appends children by walking the list.)
        juce::MemoryOutputStream text;
        text << "<KV-4>";

        for (int i = 0; i < 200000; ++i)
            text << "<PARAM id=\"unknown_" << i << "\" value=\"" << i << "\"/>";

        text << "<PARAM id=\"sound\" value=\"1\"/></KV-4>";

        expectOnlyClapTypeOne (parts.with (binaryXml (text.toString())));
    }

    {
        // A megabyte-long ID names nothing. A megabyte-long number is read
        // by JUCE as too large (or, past a thousand digits, as some large
        // finite number): the value stays or goes to the top of the range.
        juce::XmlElement tree ("KV-4");
        auto* longId = tree.createNewChildElement ("PARAM");
        longId->setAttribute ("id", juce::String::repeatedString ("sound", 200000));
        longId->setAttribute ("value", 2);
        auto* longValue = tree.createNewChildElement ("PARAM");
        longValue->setAttribute ("id", "volume");
        longValue->setAttribute ("value", juce::String::repeatedString ("9", 1 << 20));

        auto values = restore (parts.with (binaryXml (tree)));
        const auto volume = values["Volume"];
        EXPECT_TRUE (volume == editedValues["Volume"] || volume == 1.0) << volume;
        values["Volume"] = editedValues["Volume"];
        EXPECT_EQ (values, editedValues) << "long texts";
        EXPECT_TRUE (loaded) << "a tree of the plug-in's own was answered as refused";
    }

    {
        // Nested far deeper than a state ever is: ignored whole, not parsed.
        juce::MemoryOutputStream text;
        text << "<KV-4><PARAM id=\"sound\" value=\"1\"/>";

        for (int i = 0; i < 100000; ++i)
            text << "<a>";

        for (int i = 0; i < 100000; ++i)
            text << "</a>";

        text << "</KV-4>";
        EXPECT_TRUE (refused (parts.with (binaryXml (text.toString())))) << "deep nesting";
    }

    {
        // The same behind a comment or a tag holding a lone quote: JUCE ends
        // a comment at its first "-->" and a tag at a '<', quotes or not.
        for (auto* opening : { "<!-- \" -->", "<PARAM id=\"x\" \"/>", "<PARAM id=\"a\" value=\"1<" })
        {
            juce::MemoryOutputStream text;
            text << "<KV-4><PARAM id=\"sound\" value=\"1\"/>" << opening;

            for (int i = 0; i < 100000; ++i)
                text << "<a>";

            text << "</KV-4>";
            EXPECT_TRUE (refused (parts.with (binaryXml (text.toString())))) << "deep nesting after " << opening;
        }
    }
}

TEST_F (StateChunkFaults, ForeignRootTagsChangeNothing)
{
    const Parts parts (defaults);
    const auto tree = juce::AudioProcessor::getXmlFromBinary (parts.block.getData(), (int) parts.block.getSize());
    ASSERT_NE (tree, nullptr);
    ASSERT_EQ (tree->getTagName(), "KV-4");

    for (auto* tag : { "KV-40", "KV-", "XKV-4", "kv-4", "KV_4", "PARAM", "a:KV-4" })
    {
        juce::XmlElement renamed (*tree);
        renamed.setTagName (tag);
        EXPECT_TRUE (refused (parts.with (binaryXml (renamed)))) << "root " << tag;
    }

    // The right tree, one level down.
    juce::XmlElement wrapper ("ROOT");
    wrapper.addChildElement (new juce::XmlElement (*tree));
    EXPECT_TRUE (refused (parts.with (binaryXml (wrapper)))) << "inside another root";

    // A chunk too short for any header the client knows reaches the plug-in as it is.
    for (size_t n = 0; n < 4; ++n)
        EXPECT_TRUE (refused (juce::MemoryBlock ("KV-4", n))) << n << " bytes";

    // And the unchanged tree still restores.
    EXPECT_TRUE (restoresDefaults (parts.with (binaryXml (*tree))));
}

TEST_F (StateChunkFaults, AnInstructionInsideTheTreeIsIgnoredRatherThanParsedForever)
{
    // JUCE's XmlDocument::readChildElements never returns from an element
    // whose content holds a processing instruction followed by text; the
    // host's thread would hang in the restore. Such a block is ignored whole.
    const Parts parts (defaults);

    for (auto* text : { "<KV-4><PARAM id=\"sound\" value=\"1\"/><?a?>x</KV-4>",
                        "<KV-4><?pi data?> <PARAM id=\"sound\" value=\"1\"/>x</KV-4>",
                        "<?xml version=\"1.0\"?><KV-4><!-- c --><?x?>y<PARAM id=\"sound\" value=\"1\"/></KV-4>",
                        "<KV-4><PARAM id=\"sound\" value=\"1\"><?a?>z</PARAM></KV-4>",
                        // The declaration ends at its first "?>", inside quotes or not (found by fuzzing).
                        "<?xml version=\"1.0\" encoding=\"UTF?> <KV-4><PARAM id=\"sound\" value=\"1\"/<?a?>x</KV-4>" })
        EXPECT_TRUE (refused (parts.with (binaryXml (juce::String (text))))) << text;

    // Before the root element an instruction is harmless, and the tree restores.
    expectOnlyClapTypeOne (parts.with (binaryXml (juce::String (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?other?><KV-4><PARAM id=\"sound\" value=\"1\"/></KV-4>"))));
}

TEST_F (StateChunkFaults, OnlyTheReferencesJucesWriterMakesAreTaken)
{
    // JUCE's XmlDocument::readEntity steps past the end of a text cut off
    // inside a character number, and would expand what a DTD declares.
    const Parts parts (defaults);

    for (auto* text : { "<KV-4><PARAM id=\"sound\" value=\"1\"/>&#x",
                        "<KV-4><PARAM id=\"sound\" value=\"&#x31",
                        "<KV-4><PARAM id=\"sound\" value=\"&#x31\"/></KV-4>",
                        "<KV-4><PARAM id=\"sound\" value=\"&one;\"/></KV-4>",
                        "<!DOCTYPE KV-4 [ <!ENTITY one \"1\"> ]><KV-4><PARAM id=\"sound\" value=\"&one;\"/></KV-4>" })
        EXPECT_TRUE (refused (parts.with (binaryXml (juce::String (text))))) << text;

    // What the writer does make reads back.
    expectOnlyClapTypeOne (parts.with (binaryXml (juce::String (
        "<KV-4><PARAM id=\"s&#111;und\" value=\"&#x31;\"/><PARAM id=\"a&amp;b&lt;&gt;&quot;&apos;\" value=\"2\"/></KV-4>"))));
}
