// Minimal layout of the VST2 bank chunk that JUCE's VST3 client writes and
// reads when it stands in for a VST2 plug-in of the same ID. Debian's JUCE
// ships without this header; only the fields the client touches are here.
// The client includes this file inside its own namespace, so it includes no
// system header of its own.
#pragma once

typedef int VstInt32;
static_assert (sizeof (VstInt32) == 4, "chunk fields are 32-bit");

// An opaque-chunk bank: a 156-byte header, then the chunk's size and the
// chunk itself, which starts at byte 160. All integers are big-endian.
struct fxBank
{
    VstInt32 chunkMagic;   // 'CcnK'
    VstInt32 byteSize;     // size of what follows this field: 152 + chunk size
    VstInt32 fxMagic;      // 'FBCh'
    VstInt32 version;      // 2 when written, 1 or 2 when read
    VstInt32 fxID;         // the plug-in's unique ID
    VstInt32 fxVersion;    // the plug-in's version code
    VstInt32 numPrograms;
    char future[128];      // zero

    union
    {
        struct
        {
            VstInt32 size;     // chunk size in bytes
            char chunk[1];     // the chunk, of that size
        } data;
    } content;
};

// The client writes the first 160 bytes of this struct as the bank header.
static_assert (sizeof (fxBank) >= 160, "the client writes a 160-byte bank header");

#if defined (__GNUC__) || defined (__clang__)
static_assert (__builtin_offsetof (fxBank, future) == 28, "bank header layout");
static_assert (__builtin_offsetof (fxBank, content.data.size) == 156, "bank header layout");
static_assert (__builtin_offsetof (fxBank, content.data.chunk) == 160, "chunk starts after the header");
#endif
