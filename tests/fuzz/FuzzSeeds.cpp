// velmora-fuzz-seeds: writes the fuzzers' seed corpora.
//
//   velmora-fuzz-seeds wavs DIR       a complete library of tiny recordings,
//                                     for velmora-library pack
//   velmora-fuzz-seeds corpus DIR     small data files, single recordings,
//                                     saved states and parameter texts, one
//                                     folder per fuzzer

#include "KV4AudioProcessor.h"
#include "SampleLibraryLayout.h"
#include "BinaryXml.h"
#include "BundleComponent.h"
#include "Vst3PresetFile.h"
#include "TestArchives.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cstring>
#include <iostream>
#include <limits>

namespace
{
    using test_xml::binaryXml;

    // Set by any failed write or by a bundle that will not open. Every other seed is still
    // attempted, and main turns this into exit code 1 at the end.
    bool failed = false;

    // The parent directory is created on demand, so each seed folder appears with its first file.
    // For size 0 the old file is deleted and an empty one created, so empty-file.bin exists with
    // zero length.
    void write (const juce::File& file, const void* data, size_t size)
    {
        file.getParentDirectory().createDirectory();

        // replaceWithData deletes the file for no data
        const auto ok = size == 0 ? (file.deleteFile() && file.create().wasOk()) : file.replaceWithData (data, size);

        if (! ok)
        {
            std::cerr << "velmora-fuzz-seeds: cannot write " << file.getFullPathName() << "\n";
            failed = true;
        }
    }

    void write (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        write (file, bytes.getData(), bytes.getSize());
    }

    void writeText (const juce::File& file, const juce::String& text)
    {
        write (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    //==========================================================================
    // Recordings

    juce::MemoryBlock writerWav (int channels, int frames, int bits, const juce::StringPairArray& metadata = {})
    {
        // The sample generator gives integers from -6 to 6, divided by 8 to land in -0.75..0.75.
        // For example, ch 0, i 1 gives (5 % 13) - 6 = -1, which is -0.125. Every recording is at
        // 96000 Hz.
        return test_archives::makeWav (channels, frames,
                                       [] (int ch, int i) { return (float) ((i * 5 + ch * 11) % 13 - 6) / 8.0f; },
                                       bits, 96000.0, metadata);
    }

    // JUCE's writeShort and writeInt write little-endian, as RIFF needs. Values are cut to the
    // field width, so 0xfffe becomes the bytes fe ff.
    void put16 (juce::MemoryOutputStream& out, int v)       { out.writeShort ((short) v); }
    void put32 (juce::MemoryOutputStream& out, juce::uint32 v) { out.writeInt ((int) v); }

    // pad false lets a seed end an odd-sized chunk without its padding byte.
    struct Chunk
    {
        juce::String id;
        juce::MemoryBlock body;
        bool pad = true;
    };

    // The byte rate and block align come from the arguments. For 96000 Hz, 2 channels and 16 bits,
    // they are 384000 and 4. In the extensible form, the format tag is 0xfffe and the valid bits
    // equal the container bits. The chosen subformat code is followed by a fixed 12-byte tail;
    // callers pass 1 for the pcm24 seed and 3 for the float seed.
    Chunk formatChunk (int format, int channels, int rate, int bits, bool extensible = false, int subFormat = 1)
    {
        juce::MemoryOutputStream out;
        put16 (out, extensible ? 0xfffe : format);
        put16 (out, channels);
        put32 (out, (juce::uint32) rate);
        put32 (out, (juce::uint32) (rate * channels * bits / 8));
        put16 (out, channels * bits / 8);
        put16 (out, bits);

        if (extensible)
        {
            static const juce::uint8 guidTail[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
            put16 (out, 22);
            put16 (out, bits);
            put32 (out, channels == 2 ? 3u : 4u);
            put32 (out, (juce::uint32) subFormat);
            out.write (guidTail, sizeof (guidTail));
        }

        return { "fmt ", out.getMemoryBlock() };
    }

    // Bodies follow (i * 37) & 0xff, giving 0, 37, 74, 111 and so on, so the same seed comes out
    // on every run.
    Chunk dataChunk (int bytes, bool pad = true)
    {
        juce::MemoryBlock body ((size_t) bytes);

        for (int i = 0; i < bytes; ++i)
            body[(size_t) i] = (char) ((i * 37) & 0xff);

        return { "data", body, pad };
    }

    Chunk textChunk (const char* id, const juce::String& text)
    {
        return { id, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()) };
    }

    // The RIFF size is written as 0 first and patched once the length is known.
    juce::MemoryBlock riff (const std::vector<Chunk>& chunks)
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        put32 (out, 0);
        out.write ("WAVE", 4);

        for (auto& c : chunks)
        {
            // Every id used here is four characters long, so exactly the id is written.
            out.write (c.id.toRawUTF8(), 4);
            put32 (out, (juce::uint32) c.body.getSize());
            out.write (c.body.getData(), c.body.getSize());

            // The size field keeps the unpadded length; the pad byte follows the body only when
            // pad is set and the size is odd.
            if (c.pad && (c.body.getSize() & 1) != 0)
                out.writeByte (0);
        }

        auto bytes = out.getMemoryBlock();
        // The size excludes the "RIFF" tag and the size field itself. For a 16-byte fmt body and
        // an 8-byte data body: 4 + 24 + 16 = 44, in a 52-byte file.
        const auto riffSize = (juce::uint32) bytes.getSize() - 8;

        for (int i = 0; i < 4; ++i)
            bytes[(size_t) (4 + i)] = (char) ((riffSize >> (8 * i)) & 0xff);

        return bytes;
    }

    /** A tiny recording for each slot, in the formats the library allows. */
    juce::MemoryBlock libraryWav (int slot)
    {
        // Formats cycle by slot % 4, so slot 5 gets stereo 24-bit. The last case is built by hand:
        // stereo 16-bit with a LIST chunk before data.
        switch (slot % 4)
        {
            case 0:  return writerWav (1, 3, 16);
            case 1:  return writerWav (2, 2, 24);
            case 2:  return writerWav (1, 2, 32);
            default: return riff ({ formatChunk (1, 2, 96000, 16), textChunk ("LIST", "INFOISFT"), dataChunk (8) });
        }
    }

    //==========================================================================
    // Data files

    juce::MemoryBlock dataFile (const std::vector<std::pair<int, juce::MemoryBlock>>& entries, int compression)
    {
        // Slot numbers become the library's entry names before the archive is packed at the given
        // compression.
        test_archives::Entries named;

        for (auto& e : entries)
            named.emplace_back (SampleLibraryLayout::entryName (e.first), e.second);

        return test_archives::dataFileBytes (named, compression);
    }

    void dataFileSeeds (const juce::File& dir)
    {
        // Gives n consecutive slots from the first slot of a type, each with libraryWav's
        // recording for that slot, so the formats vary within one archive.
        const auto first = [] (int type, int n)
        {
            std::vector<std::pair<int, juce::MemoryBlock>> entries;

            for (int i = 0; i < n; ++i)
                entries.emplace_back (SampleLibraryLayout::firstSlotOfType (type) + i,
                                      libraryWav (SampleLibraryLayout::firstSlotOfType (type) + i));

            return entries;
        };

        // The same three recordings go in at compression 0 and at 9, so both entry encodings reach
        // the fuzzer.
        write (dir.getChildFile ("three-stored.bin"), dataFile (first (0, 3), 0));
        write (dir.getChildFile ("three-deflated.bin"), dataFile (first (0, 3), 9));
        write (dir.getChildFile ("echo-set.bin"), dataFile (first (4, 4), 0));
        write (dir.getChildFile ("snap-deflated.bin"), dataFile (first (3, 5), 6));
        write (dir.getChildFile ("empty-archive.bin"), dataFile ({}, 0));
        // This goes through the size-0 branch of write.
        write (dir.getChildFile ("empty-file.bin"), nullptr, 0);
        // The whole tiny library, packed by velmora-library, joins these.
    }

    //==========================================================================
    void wavEntrySeeds (const juce::File& dir)
    {
        // These are the keys JUCE's WAV writer reads for the bext description and originator and
        // for one labelled cue.
        juce::StringPairArray metadata;
        metadata.set ("bwav description", "take 1");
        metadata.set ("bwav originator", "Quillfen");
        metadata.set ("NumCueLabels", "1");
        metadata.set ("Cue0Identifier", "1");
        metadata.set ("CueLabel0Identifier", "1");
        metadata.set ("CueLabel0Text", "onset");

        write (dir.getChildFile ("pcm16-mono.wav"), writerWav (1, 8, 16));
        write (dir.getChildFile ("pcm24-stereo.wav"), writerWav (2, 6, 24));
        write (dir.getChildFile ("float32-mono.wav"), writerWav (1, 5, 32));
        write (dir.getChildFile ("pcm16-metadata.wav"), writerWav (1, 4, 16, metadata));
        // The hand-built files cover what writerWav does not produce: 32-bit integer PCM,
        // extensible headers, chunks between fmt and data, a missing pad, iXML, sampler chunks,
        // and another rate.
        write (dir.getChildFile ("pcm32-int.wav"), riff ({ formatChunk (1, 1, 96000, 32), dataChunk (16) }));
        write (dir.getChildFile ("extensible-pcm24.wav"), riff ({ formatChunk (1, 2, 96000, 24, true, 1), dataChunk (24) }));
        write (dir.getChildFile ("extensible-float.wav"), riff ({ formatChunk (3, 1, 96000, 32, true, 3), dataChunk (16) }));
        // The 3-byte "junk" body is odd, so riff adds a pad byte before data.
        write (dir.getChildFile ("odd-chunk-before-data.wav"),
               riff ({ formatChunk (1, 1, 96000, 16), textChunk ("junk", "abc"), dataChunk (6) }));
        write (dir.getChildFile ("data-without-pad.wav"), riff ({ formatChunk (1, 1, 96000, 16), { "data", juce::MemoryBlock (3), false } }));
        write (dir.getChildFile ("xml-chunk.wav"),
               riff ({ formatChunk (1, 1, 96000, 16), textChunk ("iXML", "<BWFXML><A><B/></A></BWFXML>"), dataChunk (4) }));
        // The smpl, inst and acid bodies are all zero bytes; inst's odd size of 7 gets a pad byte.
        write (dir.getChildFile ("acid-smpl-inst.wav"),
               riff ({ formatChunk (1, 1, 96000, 16), { "smpl", juce::MemoryBlock (36 + 24, true) },
                       { "inst", juce::MemoryBlock (7, true) }, { "acid", juce::MemoryBlock (24, true) }, dataChunk (4) }));
        write (dir.getChildFile ("rate-44100.wav"), riff ({ formatChunk (1, 1, 44100, 16), dataChunk (4) }));
    }

    //==========================================================================
    // Saved states: the processor's own, and trees written by hand.

    std::unique_ptr<juce::XmlElement> tree (const char* type, bool withSteps, const std::function<juce::String (const char*)>& value)
    {
        // Builds one PARAM child per sound parameter, plus one per pattern and step when withSteps
        // is set. The value callback sees each id, so a seed can vary values parameter by
        // parameter.
        auto xml = std::make_unique<juce::XmlElement> (type);

        auto add = [&] (const juce::String& id)
        {
            auto* p = xml->createNewChildElement ("PARAM");
            p->setAttribute ("id", id);
            p->setAttribute ("value", value (id.toRawUTF8()));
        };

        for (int i = 0; i < KV4Parameters::numSoundParameters; ++i)
            add (KV4Parameters::getSpec ((KV4Parameters::Index) i).id);

        if (withSteps)
            for (int pattern = 0; pattern < KV4Parameters::numPatterns; ++pattern)
                for (int step = 0; step < KV4Parameters::numSteps; ++step)
                    add (KV4Parameters::stepParameterID (pattern, step));

        return xml;
    }

    void stateSeeds (const juce::File& dir)
    {
        // Ids starting with "s" get 1e30 and the rest get -7777. In the last tree, even-length ids
        // get "nan" and odd-length ones get "inf".
        write (dir.getChildFile ("hand-defaults.bin"), binaryXml (*tree ("KV-4", true, [] (const char*) { return "0"; })));
        write (dir.getChildFile ("hand-no-steps.bin"), binaryXml (*tree ("KV-4", false, [] (const char*) { return "1"; })));
        write (dir.getChildFile ("hand-foreign-root.bin"), binaryXml (*tree ("KV-5", true, [] (const char*) { return "1"; })));
        write (dir.getChildFile ("hand-out-of-range.bin"),
               binaryXml (*tree ("KV-4", true, [] (const char* id) { return juce::String (id).startsWith ("s") ? "1e30" : "-7777"; })));
        write (dir.getChildFile ("hand-non-numbers.bin"),
               binaryXml (*tree ("KV-4", true, [] (const char* id) { return juce::String (id).length() % 2 == 0 ? "nan" : "inf"; })));

        {
            // Odd shapes: a PARAM nested inside a PARAM, a PARAM with no id, and a non-PARAM
            // element that carries an id.
            juce::XmlElement xml ("KV-4");
            auto* p = xml.createNewChildElement ("PARAM");
            p->setAttribute ("id", "sound");
            p->setAttribute ("value", 3);
            p->createNewChildElement ("PARAM")->setAttribute ("id", "volume");
            xml.createNewChildElement ("PARAM")->setAttribute ("value", 1);
            xml.createNewChildElement ("OTHER")->setAttribute ("id", "pan");
            write (dir.getChildFile ("hand-odd-shapes.bin"), binaryXml (xml));
        }

        // JUCE's parser never returns from an instruction followed by text inside an element.
        write (dir.getChildFile ("hand-instruction-inside.bin"),
               binaryXml ("<KV-4><PARAM id=\"sound\" value=\"1\"/><?a?>x</KV-4>"));
        // A processing instruction and a comment come before the root element.
        write (dir.getChildFile ("hand-instruction-before.bin"),
               binaryXml ("<?xml version=\"1.0\"?><?x?><!-- c --><KV-4><PARAM id=\"sound\" value=\"2\"/></KV-4>"));

        // JUCE's parser steps past the end of a text cut off in a character number.
        write (dir.getChildFile ("hand-cut-in-reference.bin"),
               binaryXml ("<KV-4><PARAM id=\"s&#111;und\" value=\"&#x31;\"/>&#x"));

        // The processor's own states: defaults, and every parameter moved.
        KV4AudioProcessor processor;
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        write (dir.getChildFile ("processor-defaults.bin"), saved);

        // A fixed seed of 42 makes processor-moved.bin the same on every run.
        juce::Random random (42);

        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());

        // Cleared so the second save starts from an empty block.
        saved.reset();
        processor.getStateInformation (saved);
        write (dir.getChildFile ("processor-moved.bin"), saved);

        // Chunks as a VST3 host saves them, from the built bundle: its
        // defaults, the moved state, the bank alone, and a preset file.
        BundleComponent component { juce::File (VELMORA_FUZZ_BUNDLE) };

        // Without the bundle, the chunk seeds are skipped and the run is marked failed. The
        // remaining corpus sections still run.
        if (component.getError().isNotEmpty())
        {
            std::cerr << "velmora-fuzz-seeds: " << component.getError() << "\n";
            failed = true;
            return;
        }

        write (dir.getChildFile ("chunk-defaults.bin"), component.getState());
        // The processor's moved state is handed to the component as a chunk, and whatever the
        // component then saves becomes chunk-moved.
        component.setState (saved.getData(), saved.getSize());
        const auto chunk = component.getState();
        write (dir.getChildFile ("chunk-moved.bin"), chunk);
        // Skips the 16-byte "VstW" header, the size StateRestoreFuzzer also uses, leaving the bank
        // header and its data.
        write (dir.getChildFile ("chunk-bank.bin"), static_cast<const char*> (chunk.getData()) + 16, chunk.getSize() - 16);
        write (dir.getChildFile ("chunk-preset.bin"), test_preset::presetFile (chunk));
    }

    //==========================================================================
    void parameterTextSeeds (const juce::File& dir)
    {
        // A mix of display forms, case variants, out-of-range numbers, leading spaces, non-numbers
        // and a multi-byte UTF-8 text.
        const char* const texts[] = {
            "Condenser", "Ribbon", "50%", "-100%", "150%", "13%", "-0%", "4", "8", "Basic", "Bright", "Soft",
            "Snap", "snap", "On", "Off", "off", "+3.5", "-7", "0", "+0.01", "0.00 dB", "9.29 dB", "-8.77 dB",
            "-inf dB", "+12 Ticks", "-5 Ticks", "0 Ticks", "12", "A", "B", "a", "Mid", "hard", "loud",
            "0.10 s", "1.33 s", "5.00 s", "0.05 s", "3", "  42 Ticks", "1e38 dB", "nan", "inf%", "-1e-45 s",
            "\xc3\xa9\xe2\x82\xac 7%"
        };

        int n = 0;

        // Names are zero-padded to two digits, text-00 to text-45, so they sort in order.
        for (auto* t : texts)
            writeText (dir.getChildFile ("text-" + juce::String (n++).paddedLeft ('0', 2) + ".txt"), juce::String::fromUTF8 (t));

        // The first 8 bytes are also the normalised value a host asks to show.
        const double values[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(), -1.0, 2.0, 0.5, 1.0e300, -0.0, 4.9e-324 };
        n = 0;

        for (auto v : values)
            write (dir.getChildFile ("value-" + juce::String (n++) + ".bin"), &v, sizeof (v));

        // A VST3 host sends UTF-16.
        const juce::String ticks ("-12 Ticks");
        const auto utf16 = ticks.toUTF16();
        // The byte count excludes the terminator, so "-12 Ticks" becomes 9 units, or 18 bytes.
        write (dir.getChildFile ("utf16.bin"), utf16.getAddress(), juce::CharPointer_UTF16::getBytesRequiredFor (utf16));
    }
}

int main (int argc, char** argv)
{
    // Exactly a mode and a directory are required; misuse exits with 2.
    if (argc != 3)
    {
        std::cerr << "usage: velmora-fuzz-seeds wavs DIR | corpus DIR\n";
        return 2;
    }

    const juce::String mode (argv[1]);
    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);

    if (mode == "wavs")
    {
        dir.createDirectory();

        // Each slot is written under its library entry name, with the format chosen by libraryWav.
        for (int slot = 0; slot < SampleLibraryLayout::numRecordings; ++slot)
            write (dir.getChildFile (SampleLibraryLayout::entryName (slot)), libraryWav (slot));
    }
    else if (mode == "corpus")
    {
        // Only corpus mode builds a processor and a plug-in component, so only it sets up JUCE's
        // GUI and message machinery.
        const juce::ScopedJuceInitialiser_GUI juce;
        dataFileSeeds (dir.getChildFile ("data_file"));
        wavEntrySeeds (dir.getChildFile ("wav_entry"));
        stateSeeds (dir.getChildFile ("state_restore"));
        parameterTextSeeds (dir.getChildFile ("parameter_text"));
    }
    else
    {
        std::cerr << "velmora-fuzz-seeds: unknown mode " << mode << "\n";
        return 2;
    }

    // 0 when every seed was written, 1 when any write or the bundle failed.
    return failed ? 1 : 0;
}
