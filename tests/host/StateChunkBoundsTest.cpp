#include "HostTestUtils.h"
#include "Vst3PluginPair.h"
#include "Vst3PresetFile.h"

#include <set>

// Damaged chunks through the built bundle, where the VST3 client reads them
// before the plug-in does: chunks cut short, headers and sizes that point
// past the end, noise after a valid header, preset files whose list points
// outside them. A chunk the client cannot frame, or whose content the plug-in
// cannot read, is refused whole, leaves the instance exactly as it was, and
// IComponent::setState answers kResultFalse, so that the host knows; the host
// never crashes.

namespace
{
    constexpr size_t wrapperHeaderSize = 16;                          // "VstW", header size, version, bypass
    constexpr size_t headersSize = wrapperHeaderSize + 160;           // then the "CcnK" bank header
    constexpr size_t trailerTail = 8 + 15;                            // the trailer's size, then "JUCEPrivateData"

    void put32BigEndian (juce::MemoryBlock& b, size_t at, juce::uint32 v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + (size_t) i] = (char) ((v >> (24 - 8 * i)) & 0xff);
    }

    juce::MemoryBlock slice (const juce::MemoryBlock& b, size_t start, size_t length)
    {
        return juce::MemoryBlock (static_cast<const char*> (b.getData()) + start, length);
    }

    class StateChunkBounds : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (pair.isOpen()) << pair.getError();
            defaults = pair.getState();
            ASSERT_GT (defaults.getSize(), headersSize + trailerTail);
            ASSERT_EQ (readChars (defaults, 0, 4), "VstW");
            ASSERT_EQ (readChars (defaults, defaults.getSize() - 15, 15), "JUCEPrivateData");

            // Every parameter away from its default, so that a restore shows.
            for (int i = 0; i < 51; ++i)
            {
                const auto info = pair.getParameterInfo (i);
                ASSERT_TRUE (pair.setParamNormalized (info.id, info.defaultNormalized > 0.5 ? 0.0 : 1.0));
            }

            edited = pair.getState();
            ASSERT_NE (edited, defaults);
            ASSERT_EQ (pair.getState(), edited) << "saving twice saves the same bytes";
        }

        /** Restores the chunk and returns what the instance saves after it,
            then puts the edits back. `loaded` holds the component's answer. */
        juce::MemoryBlock restore (const juce::MemoryBlock& chunk)
        {
            loaded = pair.setState (chunk);
            const auto saved = pair.getState();

            if (saved != edited)
            {
                EXPECT_TRUE (pair.setState (edited));
            }

            return saved;
        }

        /** Nothing changes, and the host is told that nothing loaded. */
        void expectRefused (const juce::MemoryBlock& chunk, const juce::String& what)
        {
            EXPECT_TRUE (restore (chunk) == edited) << what << " changed the state";
            EXPECT_FALSE (loaded) << what << " was answered as loaded";
        }

        void expectDefaults (const juce::MemoryBlock& chunk, const juce::String& what)
        {
            EXPECT_TRUE (restore (chunk) == defaults) << what << " did not restore the saved state";
            EXPECT_TRUE (loaded) << what << " was answered as refused";
        }

        Vst3PluginPair pair { testBundle() };
        juce::MemoryBlock defaults, edited;
        bool loaded = false;
    };
}

TEST_F (StateChunkBounds, ASavedChunkCutAtAnyLengthLoadsWholeOrNotAtAll)
{
    // Cut inside the headers the client refuses it; cut inside the data the
    // plug-in refuses it, behind a frame the client reads as whole; cut inside
    // the trailer the parameters are all there. Three bytes or fewer are no
    // frame at all but a plain state, which the plug-in refuses. The host is
    // told "loaded" exactly when the whole state came back.
    const auto blockEnd = headersSize + 8 + juce::ByteOrder::littleEndianInt (static_cast<const char*> (defaults.getData()) + headersSize + 4);

    for (size_t n = 0; n <= defaults.getSize(); ++n)
    {
        const auto saved = restore (slice (defaults, 0, n));
        const bool whole = saved == defaults, unchanged = saved == edited;
        ASSERT_TRUE (whole || unchanged) << "cut at " << n << " of " << defaults.getSize();
        EXPECT_EQ (loaded, whole) << "cut at " << n;

        // (Past the data, a cut that ends with the private data's own name
        // reads as a trailer that leaves the data short, and is refused too.)
        if (n < blockEnd)
        {
            EXPECT_TRUE (unchanged) << "cut at " << n;
        }
    }

    expectDefaults (defaults, "the whole chunk");

    // The bank alone (as a VST2 host saves it) likewise; its header alone is
    // a bank that holds no data, and restores nothing.
    const auto bank = slice (defaults, wrapperHeaderSize, defaults.getSize() - wrapperHeaderSize);
    expectDefaults (bank, "the bank alone");

    for (size_t n : { (size_t) 4, (size_t) 100, (size_t) 159, (size_t) 160, (size_t) 161, bank.getSize() / 2 })
        expectRefused (slice (bank, 0, n), "the bank cut at " + juce::String ((int) n));
}

TEST_F (StateChunkBounds, NoiseAfterAValidHeaderChangesNothingAndIsRefused)
{
    const auto preset = test_preset::presetFile (defaults);
    const auto list = test_preset::listOffset (preset);

    // Noise after the wrapper's header, after both headers, after the bank's
    // header alone and after the plug-in's own block header, up to 2016
    // bytes in all; in a preset file's state, its list kept; and noise alone.
    const struct { const char* what; juce::MemoryBlock kept; size_t noiseAt, noiseEnd; } cases[] = {
        { "\"VstW\" header", slice (defaults, 0, wrapperHeaderSize), wrapperHeaderSize, 2016 },
        { "\"VstW\" and \"CcnK\" headers", slice (defaults, 0, headersSize), headersSize, 2016 },
        { "\"CcnK\" header", slice (defaults, wrapperHeaderSize, 160), 160, 2016 },
        { "block header", slice (defaults, headersSize, 8), 8, 2016 },
        { "preset file's headers", preset, 48 + headersSize, list },
        { "nothing", {}, 0, 2016 },
    };

    for (auto& c : cases)
    {
        for (int seed = 1; seed <= 16; ++seed)
        {
            juce::Random random (seed);
            auto chunk = c.kept;
            chunk.ensureSize (c.noiseEnd, true);

            for (size_t i = c.noiseAt; i < c.noiseEnd; ++i)
                chunk[i] = (char) random.nextInt (256);

            if (c.noiseAt == 8)
            {
                // The block's own length, as if the noise were a tree.
                test_preset::putLittleEndian (chunk, 4, chunk.getSize() - 8, 4);
            }

            expectRefused (chunk, juce::String ("noise after the ") + c.what + ", seed " + juce::String (seed));
        }
    }
}

TEST_F (StateChunkBounds, SizesPointingPastTheEnd)
{
    const auto size = (juce::uint32) defaults.getSize();

    struct Case
    {
        const char* what;
        size_t offset;
        juce::uint32 value;
        bool restores;   // the parameters are restored; otherwise nothing changes
    };

    const Case cases[] = {
        // The wrapper's header length (bytes 4..7, plus the 8 bytes before it).
        { "header length one past the end", 4, size - 7, false },
        { "header length at 2^31 - 1", 4, 0x7fffffffu, false },
        { "header length wrapping to 0", 4, 0xfffffff8u, false },
        { "header length wrapping to -1", 4, 0xffffffffu, false },
        // The bank's data size: any size beyond what follows means "the rest".
        { "bank size 2^31", headersSize - 4, 0x80000000u, true },
        { "bank size 2^32 - 1", headersSize - 4, 0xffffffffu, true },
    };

    for (auto& c : cases)
    {
        auto chunk = defaults;
        put32BigEndian (chunk, c.offset, c.value);

        if (c.restores)
            expectDefaults (chunk, c.what);
        else
            expectRefused (chunk, c.what);
    }

    // The trailer's own size (64-bit little-endian, before its tag).
    for (juce::uint64 declared : { (juce::uint64) size, (juce::uint64) size - headersSize - trailerTail - 7,
                                   (juce::uint64) 1 << 31, (juce::uint64) 1 << 63, ~(juce::uint64) 0 })
    {
        auto chunk = defaults;
        test_preset::putLittleEndian (chunk, chunk.getSize() - trailerTail, declared, 8);
        expectRefused (chunk, "trailer size " + juce::String ((juce::int64) declared));
    }
}

TEST_F (StateChunkBounds, APresetFileLoadsOnlyWhenItsListIsInside)
{
    using test_preset::Entry;
    const auto preset = test_preset::presetFile (defaults);
    const auto list = test_preset::listOffset (preset);
    const auto size = (juce::int64) preset.getSize();
    const auto stateSize = (juce::int64) defaults.getSize();

    expectDefaults (preset, "the preset file");

    for (juce::uint32 offset : { (juce::uint32) size, (juce::uint32) size - 7, 0x7ffffff0u, 0xffffffffu })
    {
        auto chunk = preset;
        test_preset::putLittleEndian (chunk, 40, offset, 4);
        expectRefused (chunk, "list offset " + juce::String ((juce::int64) offset));
    }

    for (juce::uint32 count : { 2u, 0x7fffffffu, 0xffffffffu })
    {
        auto chunk = preset;
        test_preset::putLittleEndian (chunk, list + 4, count, 4);
        expectRefused (chunk, "entry count " + juce::String ((juce::int64) count));
    }

    const struct { const char* what; std::vector<Entry> entries; } cases[] = {
        { "state past the end", { { "Comp", 48, size } } },
        { "state starting past the end", { { "Comp", size + 1, 0 } } },
        { "state before the file", { { "Comp", -48, stateSize + 96 } } },
        { "offset and size wrapping to 0", { { "Comp", (juce::int64) 1 << 62, (juce::int64) 3 << 62 } } },
        { "a second state past the end", { { "Comp", 48, stateSize }, { "Comp", 48, size } } },
        { "an inner header length past the end", { { "Comp", 48, wrapperHeaderSize } } },
    };

    for (auto& c : cases)
        expectRefused (test_preset::withEntries (preset, c.entries), c.what);

    // A list that holds no state loads nothing.
    const struct { const char* what; std::vector<Entry> entries; } empty[] = {
        { "no entry", {} },
        { "no \"Comp\" entry", { { "Cont", 48, stateSize }, { "Info", 48, 0 } } },
    };

    for (auto& c : empty)
        expectRefused (test_preset::withEntries (preset, c.entries), c.what);

    // Its state beside other entries loads.
    expectDefaults (test_preset::withEntries (preset, { { "Info", 48, 0 }, { "Comp", 48, stateSize } }), "the state after another entry");

    // Cut anywhere, the list is gone and nothing loads.
    for (size_t n = 0; n < preset.getSize(); ++n)
    {
        ASSERT_TRUE (restore (slice (preset, 0, n)) == edited) << "preset cut at " << n;

        if (n >= 4)
        {
            EXPECT_FALSE (loaded) << "preset cut at " << n;
        }
    }
}

TEST (MidiControllerMapping, AnswersOnlyForControllersInItsTable)
{
    Vst3PluginPair pair (testBundle());
    ASSERT_TRUE (pair.isOpen()) << pair.getError();

    // 16 channels of 128 controllers, aftertouch and pitch bend: one parameter each.
    std::set<juce::uint32> ids;

    for (int channel = 0; channel < 16; ++channel)
    {
        for (int controller = 0; controller < 130; ++controller)
        {
            juce::uint32 id = 0;
            ASSERT_TRUE (pair.getMidiControllerAssignment (channel, controller, id)) << channel << ", " << controller;
            ids.insert (id);
        }
    }

    EXPECT_EQ (ids.size(), (size_t) 16 * 130);

    const std::pair<int, int> outside[] = { { 15, 130 }, { 0, 130 }, { 15, 32767 }, { 16, 0 }, { -1, 0 }, { 0, -1 }, { 32767, 129 } };

    for (auto [channel, controller] : outside)
    {
        juce::uint32 id = 0;
        EXPECT_FALSE (pair.getMidiControllerAssignment (channel, controller, id)) << channel << ", " << controller;
    }
}
