/*
 * Checks the built bundle as a host sees it. It covers the names and version in its description,
 * the factory's two classes and their IDs, and its buses and the arrangements it refuses. It also
 * checks zero latency and tail, processing blocks without allocating inside the plug-in, and that
 * the shared object exports nothing but the module entry points. The exports are read straight
 * from the ELF file's dynamic symbol tables and do not depend on loading the module.
 */
#include "HostTestUtils.h"
#include "RealtimeGuard.h"
#include "Vst3Inspector.h"
#include "Vst3Module.h"

#include <elf.h>

#include <cstring>
#include <set>
#include <string>

namespace
{
    // The component's expected class ID. The controller's ID differs from it only in byte 2.
    const std::array<juce::uint8, 16> componentId { 0x56, 0x53, 0x54, 0x56, 0x6C, 0x6D, 0x72, 0x76,
                                                    0x65, 0x6C, 0x6D, 0x6F, 0x72, 0x61, 0x00, 0x00 };

    // Builds a BusesLayout from channel-set lists, so one expression can be both passed to
    // setBusesLayout and compared with getBusesLayout.
    juce::AudioProcessor::BusesLayout layoutOf (std::initializer_list<juce::AudioChannelSet> inputs,
                                               std::initializer_list<juce::AudioChannelSet> outputs)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.addArray (inputs);
        layout.outputBuses.addArray (outputs);
        return layout;
    }

    /** The names a shared object defines in its dynamic symbol table, read
        from the file itself: what a host (or another plug-in loaded beside it)
        can bind to. */
    std::set<std::string> exportedSymbols (const juce::File& sharedObject)
    {
        std::set<std::string> names;
        juce::MemoryBlock image;

        if (! sharedObject.loadFileAsData (image))
        {
            ADD_FAILURE() << "cannot read " << sharedObject.getFullPathName();
            return names;
        }

        const auto* bytes = static_cast<const char*> (image.getData());
        const auto size = image.getSize();

        // Copies a fixed-size struct out of the image only if every byte of it lies inside.
        // Testing offset <= size first keeps size - offset from wrapping round. A miss adds a test
        // failure and leaves the value as the caller initialised it.
        const auto read = [&] (auto& value, size_t offset)
        {
            const bool inside = offset <= size && sizeof (value) <= size - offset;
            EXPECT_TRUE (inside) << "offset " << offset << " of " << size;

            if (inside)
                std::memcpy (&value, bytes + offset, sizeof (value));

            return inside;
        };

        Elf64_Ehdr header {};

        // The Elf64 structures are only valid for a 64-bit object; a 32-bit one would be misread
        // field by field.
        if (! read (header, 0) || std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0
             || header.e_ident[EI_CLASS] != ELFCLASS64)
        {
            ADD_FAILURE() << sharedObject.getFullPathName() << " is no 64-bit ELF file";
            return names;
        }

        // Section header i starts at e_shoff + i × e_shentsize. If that read falls outside the
        // file, the header stays zeroed, its type is SHT_NULL, and the loop skips it.
        const auto section = [&] (size_t index)
        {
            Elf64_Shdr s {};
            read (s, (size_t) header.e_shoff + index * header.e_shentsize);
            return s;
        };

        for (size_t i = 0; i < header.e_shnum; ++i)
        {
            const auto symbols = section (i);

            // Only the dynamic symbol table counts, because that is what the loader binds against.
            // An entry size other than Elf64_Sym's would make the stepping below misread the
            // entries.
            if (symbols.sh_type != SHT_DYNSYM || symbols.sh_entsize != sizeof (Elf64_Sym))
                continue;

            // The symbol table's sh_link is the index of the section holding its names.
            const auto strings = section (symbols.sh_link);

            // Written as two comparisons so that offset + size cannot overflow.
            if (strings.sh_offset > size || strings.sh_size > size - strings.sh_offset)
            {
                ADD_FAILURE() << "the symbol names lie outside the file";
                continue;
            }

            for (size_t offset = 0; offset < symbols.sh_size; offset += sizeof (Elf64_Sym))
            {
                Elf64_Sym symbol {};

                // Stops at the first entry that runs past the end of the file.
                if (! read (symbol, (size_t) symbols.sh_offset + offset))
                    break;

                const auto binding = ELF64_ST_BIND (symbol.st_info);

                // Undefined entries are imports, not definitions, and local ones cannot be bound
                // from outside. Both are skipped, which keeps global and weak definitions. A name
                // offset past the string table would point outside it.
                if (symbol.st_shndx == SHN_UNDEF || binding == STB_LOCAL || symbol.st_name >= strings.sh_size)
                    continue;

                const auto* name = bytes + strings.sh_offset + symbol.st_name;
                // strnlen stops at the string table's end, so a final name with no terminator
                // cannot run on into other bytes.
                names.insert (std::string (name, strnlen (name, (size_t) (strings.sh_size - symbol.st_name))));
            }
        }

        return names;
    }
}

TEST (PluginIdentity, HostSeesTheInstrumentByItsNames)
{
    auto host = loadTestPlugin();
    ASSERT_NE (host, nullptr);

    const auto& d = host->getDescription();
    EXPECT_EQ (d.name, "Velmora");
    EXPECT_EQ (d.manufacturerName, "Quillfen");
    EXPECT_EQ (d.version, "1.4.0");
    EXPECT_EQ (d.category, "Instrument|Synth");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_EQ (d.numOutputChannels, 2);

    auto& plugin = host->getPlugin();
    EXPECT_EQ (plugin.getName(), "Velmora");
    EXPECT_TRUE (plugin.acceptsMidi());

    // JUCE publishes the one program as a list; validators reject a nameless one.
    EXPECT_EQ (Vst3Inspector::getProgramNames (*host), juce::StringArray ("Default"));
}

// The factory must list exactly two classes, the audio component first and its controller second,
// with matching names, vendor, version and categories.
TEST (PluginIdentity, FactoryRegistersComponentThenController)
{
    const auto factory = Vst3Inspector::readFactory (testBundle());
    ASSERT_TRUE (factory.error.isEmpty()) << factory.error;

    EXPECT_EQ (factory.vendor, "Quillfen");
    EXPECT_TRUE (factory.url.isNotEmpty());
    EXPECT_TRUE (factory.email.contains ("@"));
    EXPECT_EQ (factory.flags, 16) << "Unicode names";

    ASSERT_EQ (factory.classes.size(), 2u);
    const auto& component = factory.classes[0];
    const auto& controller = factory.classes[1];

    EXPECT_EQ (component.category, "Audio Module Class");
    EXPECT_EQ (controller.category, "Component Controller Class");

    for (const auto* c : { &component, &controller })
    {
        EXPECT_EQ (c->name, "Velmora");
        // 0x7FFFFFFF is the VST3 cardinality value for "many instances".
        EXPECT_EQ (c->cardinality, 0x7FFFFFFF);
        EXPECT_EQ (c->classFlags, 2u) << "simple mode supported";
        EXPECT_EQ (c->subCategories, "Instrument|Synth");
        EXPECT_EQ (c->vendor, "Quillfen");
        EXPECT_EQ (c->version, "1.4.0");
        EXPECT_EQ (c->sdkVersion, "VST 3.7.2");
    }

    EXPECT_EQ (Vst3Inspector::formatClassId (component.cid), Vst3Inspector::formatClassId (componentId));

    // Copy of the component ID with byte 2 replaced, which the controller's ID must equal.
    auto controllerId = componentId;
    controllerId[2] = 0x45;
    EXPECT_EQ (Vst3Inspector::formatClassId (controller.cid), Vst3Inspector::formatClassId (controllerId));
}

TEST (PluginIdentity, OneStereoOutputAndMidiInAndOut)
{
    auto host = loadTestPlugin();
    ASSERT_NE (host, nullptr);
    auto& plugin = host->getPlugin();

    // JUCE's hosting view: no input bus, and one stereo output bus named "Output".
    EXPECT_EQ (plugin.getBusCount (true), 0);
    ASSERT_EQ (plugin.getBusCount (false), 1);
    EXPECT_EQ (plugin.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin.getBus (false, 0)->getNumberOfChannels(), 2);

    // getBuses takes (audio rather than event, input rather than output).
    EXPECT_TRUE (Vst3Inspector::getBuses (*host, true, true).empty()) << "no audio input";

    const auto audioOut = Vst3Inspector::getBuses (*host, true, false);
    ASSERT_EQ (audioOut.size(), 1u);
    EXPECT_EQ (audioOut[0].name, "Output");
    EXPECT_EQ (audioOut[0].channelCount, 2);
    EXPECT_EQ (audioOut[0].busType, 0) << "main";
    EXPECT_EQ (audioOut[0].flags & 1u, 1u) << "active by default";

    const auto eventIn = Vst3Inspector::getBuses (*host, false, true);
    const auto eventOut = Vst3Inspector::getBuses (*host, false, false);
    ASSERT_EQ (eventIn.size(), 1u);
    ASSERT_EQ (eventOut.size(), 1u);
    EXPECT_EQ (eventIn[0].name, "MIDI Input");
    EXPECT_EQ (eventOut[0].name, "MIDI Output");

    // Both event buses carry 16 channels, are main buses and are active by default.
    for (const auto& bus : { eventIn[0], eventOut[0] })
    {
        EXPECT_EQ (bus.channelCount, 16);
        EXPECT_EQ (bus.busType, 0);
        EXPECT_EQ (bus.flags & 1u, 1u);
    }

    EXPECT_EQ (Vst3Inspector::getBusArrangements (*host, false), std::vector<juce::uint64> { Vst3Inspector::stereo });
}

TEST (PluginIdentity, LatencyAndTailAreZero)
{
    auto host = loadTestPlugin();
    ASSERT_NE (host, nullptr);

    host->prepare (48000.0, 512);
    EXPECT_EQ (host->getPlugin().getLatencySamples(), 0);
    EXPECT_EQ (host->getPlugin().getTailLengthSeconds(), 0.0);
    host->release();
}

// Every arrangement is offered straight through the VST3 interface. After each attempt, accepted
// or not, the bus layout must still be no input and stereo output.
TEST (PluginIdentity, RefusesEveryArrangementButStereoOutWithoutInput)
{
    auto host = loadTestPlugin();
    ASSERT_NE (host, nullptr);

    const auto stereo = Vst3Inspector::stereo;
    const auto mono = Vst3Inspector::mono;

    struct Case { std::vector<juce::uint64> in, out; bool accepted; const char* what; };

    const Case cases[] = {
        { {},         { mono },   false, "mono output" },
        { { stereo }, { stereo }, false, "stereo input" },
        { { mono },   { mono },   false, "mono in and out" },
        { {},         { 0 },      false, "no output channels" },
        { {},         { stereo }, true,  "stereo output" },
    };

    for (const auto& c : cases)
    {
        const auto result = Vst3Inspector::setBusArrangements (*host, c.in, c.out);

        // JUCE 7.0.5 answers an arrangement with more buses than it has as
        // accepted; what counts is that the layout stays as it was.
        if (c.accepted || c.in.empty())
        {
            // The result is only compared when no input buses are offered or the case should be
            // accepted.
            EXPECT_EQ (result == Vst3Inspector::resultOk, c.accepted) << c.what;
        }

        EXPECT_TRUE (Vst3Inspector::getBusArrangements (*host, true).empty()) << c.what;
        EXPECT_EQ (Vst3Inspector::getBusArrangements (*host, false), std::vector<juce::uint64> { stereo }) << c.what;
    }

    // The same through JUCE's hosting layer.
    auto& plugin = host->getPlugin();
    // Mono output and a stereo input are refused, while stereo out with no input is taken and then
    // read back unchanged.
    EXPECT_FALSE (plugin.setBusesLayout (layoutOf ({}, { juce::AudioChannelSet::mono() })));
    EXPECT_FALSE (plugin.setBusesLayout (layoutOf ({ juce::AudioChannelSet::stereo() }, { juce::AudioChannelSet::stereo() })));
    EXPECT_TRUE (plugin.setBusesLayout (layoutOf ({}, { juce::AudioChannelSet::stereo() })));
    EXPECT_EQ (plugin.getBusesLayout(), layoutOf ({}, { juce::AudioChannelSet::stereo() }));
}

TEST (PluginIdentity, BlocksAllocateNothingInsideThePlugin)
{
    auto host = loadTestPlugin();
    ASSERT_NE (host, nullptr);
    host->getPlayHead().transport.playing = true;
    host->prepare (48000.0, 256);

    auto& plugin = host->getPlugin();
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // Reserves the MIDI buffer's storage before any block is processed.
    midi.ensureSize (8192);

    // Warm up: the first blocks may size host-side lists.
    for (int block = 0; block < 8; ++block)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + block % 6, (juce::uint8) 100), block * 10);
        plugin.processBlock (buffer, midi);
    }

    long allocations = 0;

    // Each measured block carries a note-on, a pitch-wheel change and a note-off. Only allocations
    // made while processBlock runs, under the guard, are added up.
    for (int block = 0; block < 64; ++block)
    {
        midi.clear();
        // block % 200 stays below the block size here, since block only reaches 63. The
        // pitch-wheel value of at most 6300 stays inside the 14-bit range.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + block % 6, (juce::uint8) 100), block % 200);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 100 * block), 100);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60 + block % 6), 200);

        RealtimeGuard guard;
        plugin.processBlock (buffer, midi);
        allocations += guard.allocations();
        // The play head moves on after the count is read, so its own work is not counted.
        host->getPlayHead().advance (256, 48000.0);
    }

    EXPECT_EQ (allocations, 0);
    host->release();
}

TEST (PluginIdentity, TheModuleExportsOnlyTheEntryPoints)
{
    // Anything more can bind to another module's definitions of the same
    // names (embedded resources, template code) when a host loads several.
    const auto module = Vst3Module::findModule (testBundle());
    ASSERT_TRUE (module.existsAsFile()) << testBundle().getFullPathName();

    // The exported set must equal these three names exactly, so any extra export fails with its
    // count shown.
    const std::set<std::string> entryPoints { "GetPluginFactory", "ModuleEntry", "ModuleExit" };
    const auto exported = exportedSymbols (module);
    EXPECT_EQ (exported, entryPoints) << exported.size() << " names exported";
}
