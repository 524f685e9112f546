/*
 * Tests the state chunk the test plug-in hands a host. The chunk has a 16-byte wrapper header and
 * a 160-byte opaque-bank header, then the processor's data, with a trailer that records the bypass
 * state at the end. readPrivateData walks back from the chunk's end to find that trailer. The
 * tests check the framing, check that bypass survives a save and a load into a new instance, and
 * check that foreign bytes leave the plug-in rendering with a state of unchanged size.
 */
#include "HostTestUtils.h"

namespace
{
    constexpr size_t wrapperHeaderSize = 16;
    constexpr size_t bankHeaderSize = 160;
    // Offset 176, where the processor's data begins; every header field lies before it.
    constexpr size_t dataStart = wrapperHeaderSize + bankHeaderSize;
    const juce::String privateDataTag ("JUCEPrivateData");

    struct PrivateData
    {
        bool found = false;
        bool bypass = false;
        // Zero when found is false.
        size_t start = 0;   // offset of the 8 zero bytes that open it
    };

    /** The client's trailer: 8 zero bytes, a value tree, its size (64-bit
        little-endian) and the tag. */
    PrivateData readPrivateData (const juce::MemoryBlock& chunk)
    {
        PrivateData result;
        const auto size = chunk.getSize();
        const auto tagLength = (size_t) privateDataTag.length();

        // The smallest chunk that can hold a trailer is the headers, 8 zero bytes, the 8-byte size
        // and the tag.
        if (size < dataStart + 8 + 8 + tagLength
            || readChars (chunk, size - tagLength, tagLength) != privateDataTag)
            return result;

        const auto* bytes = static_cast<const char*> (chunk.getData());
        // The size field sits just before the tag.
        const auto treeSize = (size_t) juce::ByteOrder::littleEndianInt64 (bytes + size - tagLength - 8);
        const auto treeStart = size - tagLength - 8 - treeSize;

        // The tree and its 8 zero bytes must lie wholly after the bank header.
        if (treeSize > size || treeStart < dataStart + 8)
            return result;

        for (size_t i = treeStart - 8; i < treeStart; ++i)
            if (bytes[i] != 0)
                return result;

        const auto tree = juce::ValueTree::readFromData (bytes + treeStart, treeSize);

        // Bytes that only look like a trailer are rejected unless the tree is typed with the tag.
        if (tree.getType().toString() != privateDataTag)
            return result;

        result.found = true;
        result.bypass = (bool) tree.getProperty ("Bypass", false);
        result.start = treeStart - 8;
        return result;
    }

    void bypass (PluginHost& host, bool on)
    {
        // A missing bypass parameter fails the calling test here.
        auto* parameter = host.getPlugin().getBypassParameter();
        ASSERT_NE (parameter, nullptr);
        parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);

        // The change reaches the plug-in with the next block.
        host.render (512);
    }
}

TEST (StateChunk, IsFramedAsAVst2OpaqueBank)
{
    auto host = loadTestPlugin();
    ASSERT_NE (host, nullptr);
    host->prepare (44100.0, 512);
    host->render (1024);

    const auto chunk = host->getComponentState();
    ASSERT_GT (chunk.getSize(), dataStart);

    EXPECT_EQ (readChars (chunk, 0, 4), "VstW");
    // The wrapper fields are big-endian; the flag at offset 12 mirrors bypass.
    EXPECT_EQ (readBigEndian32 (chunk, 4), 8u) << "header size";
    EXPECT_EQ (readBigEndian32 (chunk, 8), 1u) << "version";
    EXPECT_EQ (readBigEndian32 (chunk, 12), 0u) << "not bypassed";

    // n counts the bytes after both headers, so a 1000-byte chunk gives n = 824.
    const auto n = chunk.getSize() - dataStart;
    EXPECT_EQ (readChars (chunk, 16, 4), "CcnK");
    // This is the bank's size without its magic and size fields: 160 − 8 = 152 plus n, so 976 for
    // that chunk.
    EXPECT_EQ (readBigEndian32 (chunk, 20), (juce::uint32) (152 + n)) << "bank byte size";
    EXPECT_EQ (readChars (chunk, 24, 4), "FBCh");
    EXPECT_EQ (readBigEndian32 (chunk, 28), 2u) << "bank format version";
    EXPECT_EQ (readChars (chunk, 32, 4), "Vlmr");
    EXPECT_EQ (readBigEndian32 (chunk, 36), 0x00010400u);
    EXPECT_EQ (readBigEndian32 (chunk, 40), 0u) << "programs";

    // Bytes 44 to 171, 128 in all, are reserved and must be zero.
    for (size_t i = 44; i < 172; ++i)
        ASSERT_EQ (static_cast<const char*> (chunk.getData())[i], 0) << "reserved byte " << i;

    EXPECT_EQ (readBigEndian32 (chunk, 172), (juce::uint32) n) << "data size";

    const auto privateData = readPrivateData (chunk);
    ASSERT_TRUE (privateData.found);
    EXPECT_FALSE (privateData.bypass);
    EXPECT_GE (privateData.start, dataStart) << "the processor's own state comes first";

    host->release();
}

TEST (StateChunk, CarriesTheHostsBypassIntoANewInstance)
{
    auto first = loadTestPlugin();
    ASSERT_NE (first, nullptr);
    first->prepare (44100.0, 512);
    bypass (*first, true);

    const auto saved = first->getComponentState();
    ASSERT_GT (saved.getSize(), dataStart);
    // The flag at offset 12 and the trailer's Bypass property must agree.
    EXPECT_EQ (readBigEndian32 (saved, 12), 1u);
    EXPECT_TRUE (readPrivateData (saved).bypass);
    first->release();

    auto second = loadTestPlugin();
    ASSERT_NE (second, nullptr);
    // A fresh instance is not bypassed, so the restored flag can only come from saved.
    EXPECT_EQ (readBigEndian32 (second->getComponentState(), 12), 0u);

    ASSERT_TRUE (second->setComponentState (saved));
    const auto again = second->getComponentState();
    EXPECT_EQ (readBigEndian32 (again, 12), 1u) << "bypass restored";
    EXPECT_TRUE (readPrivateData (again).bypass);
    // Restoring must not add to or drop from the state.
    EXPECT_EQ (again.getSize(), saved.getSize());
}

TEST (StateChunk, ForeignBytesLeaveThePluginWorking)
{
    auto host = loadTestPlugin();
    ASSERT_NE (host, nullptr);
    const auto before = host->getComponentState();

    // A fixed seed makes the noise the same on every run.
    juce::Random random (1234);
    juce::MemoryBlock noise (3000);

    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) random.nextInt (256);

    // With an 'X' first, the noise cannot start with either chunk magic.
    noise[0] = 'X';   // not a bank, not a preset

    host->setComponentState (noise);
    // An empty block is the second case of input that is not a state.
    host->setComponentState (juce::MemoryBlock());

    host->prepare (48000.0, 256);
    const auto out = host->render (2048);
    EXPECT_EQ (out.getNumSamples(), 2048);
    host->release();

    const auto after = host->getComponentState();
    // The rejected input must leave the state's size as it was before.
    EXPECT_EQ (after.getSize(), before.getSize());
}
