// Minimal layout of the VST2 bank chunk that JUCE's VST3 client writes and
// reads when it stands in for a VST2 plug-in of the same ID. Debian's JUCE
// ships without this header; only the fields the client touches are here.
// The client includes this file inside its own namespace.
#pragma once

#include <cstdint>

typedef int32_t VstInt32;

// An opaque-chunk bank: 156 bytes of header, then the chunk size and data.
// All integers are stored big-endian by the writer.
struct fxBank
{
    VstInt32 chunkMagic;   // 'CcnK'
    VstInt32 byteSize;     // size of what follows this field
    VstInt32 fxMagic;      // 'FBCh'
    VstInt32 version;
    VstInt32 fxID;         // the plug-in's unique ID
    VstInt32 fxVersion;
    VstInt32 numPrograms;
    char future[128];

    union
    {
        struct
        {
            VstInt32 size;
            char chunk[1];
        } data;
    } content;
};

static_assert (sizeof (fxBank) >= 160, "the client writes a 160-byte bank header");
