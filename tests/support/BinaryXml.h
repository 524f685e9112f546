#pragma once

// JUCE's binary-XML blocks (what a processor's saved state holds), for the
// state tests and the fuzzers' seed tool.

#include <juce_audio_processors/juce_audio_processors.h>

namespace test_xml
{
    /** JUCE's binary-XML block of a tree, as a processor saves it. */
    inline juce::MemoryBlock binaryXml (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    /** JUCE's binary-XML block around a text written by hand, with its terminator. */
    inline juce::MemoryBlock binaryXml (const juce::String& text)
    {
        const auto length = text.getNumBytesAsUTF8();
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);   // "VC2!"
        out.writeInt ((int) length);
        out.write (text.toRawUTF8(), length + 1);
        return out.getMemoryBlock();
    }
}
