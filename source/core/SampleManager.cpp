#include "SampleManager.h"

#include "DataScrambler.h"
#include "SampleLibraryLayout.h"
#include "WavEntryCheck.h"

#include <cstring>
#include <limits>
#include <new>

#if JUCE_USE_SSE_INTRINSICS
 #include <emmintrin.h>
#endif

#if JUCE_LINUX
 #include <sys/mman.h>
 #include <unistd.h>
#endif

static_assert (SampleManager::numRecordings == SampleLibraryLayout::numRecordings, "library size");

namespace
{
    // The data file is untrusted: bound what it may make us allocate.
    constexpr juce::int64 maxDataFileBytes = (juce::int64) 512 << 20;
    constexpr juce::int64 maxDecodedBytes = (juce::int64) 512 << 20;

    // And what it may make us read: entries can share one deflated stream
    // that inflates to the largest recording, so a file of a few kilobytes
    // could keep the loader (and a closing host) busy for many seconds. A
    // real library, stored or deflated, reads far less than either bound.
    constexpr juce::int64 readBytesPerFileByte = 16;
    constexpr juce::int64 minReadBudget = (juce::int64) 64 << 20;
    constexpr juce::int64 maxReadBudget = 2 * maxDecodedBytes;

    const char* const unreadableText = "Unable to load data file, please reinstall plugin";
    const char* const corruptText = "Data file is corrupt, please reinstall plugin";

    // Maps the pages of a fresh allocation in one call before it is filled:
    // much cheaper than one page fault per page as the data is written
    // (several times so on some virtual machines). Only a hint.
    void prefault (void* start, size_t bytes) noexcept
    {
       #if JUCE_LINUX && defined (MADV_POPULATE_WRITE)
        static const auto page = (uintptr_t) juce::jmax (4096L, sysconf (_SC_PAGESIZE));
        const auto first = ((uintptr_t) start + page - 1) & ~(page - 1);
        const auto end = ((uintptr_t) start + bytes) & ~(page - 1);

        if (end > first)
            madvise ((void*) first, end - first, MADV_POPULATE_WRITE);
       #else
        juce::ignoreUnused (start, bytes);
       #endif
    }

    // Reads a mapped file's pages in one call instead of a fault per few pages.
    void populate (const void* start, size_t bytes) noexcept
    {
       #if JUCE_LINUX && defined (MADV_POPULATE_READ)
        static const auto page = (uintptr_t) juce::jmax (4096L, sysconf (_SC_PAGESIZE));
        const auto first = (uintptr_t) start & ~(page - 1);
        madvise ((void*) first, (uintptr_t) start + bytes - first, MADV_POPULATE_READ);
       #else
        juce::ignoreUnused (start, bytes);
       #endif
    }

    // The data file's bytes as the archive they hide, descrambled as they are
    // read: in small pieces, each while it is still in the cache, so that the
    // file is neither copied whole nor descrambled in a separate pass.
    class ScrambledStream final : public juce::InputStream
    {
    public:
        ScrambledStream (const void* fileData, size_t fileSize, bool isMappedFile) noexcept
            : data (static_cast<const char*> (fileData)), size (fileData != nullptr ? fileSize : 0), mapped (isMappedFile) {}

        /** Lets go of the mapped pages read since the last call: each entry is
            read once, so the file need not stay resident beside the decoded
            audio. The pages are read again from the file if ever needed. */
        void releaseReadPages (size_t atLeast = 0) noexcept
        {
            if (readEnd < readStart + atLeast)
                return;

           #if JUCE_LINUX
            static const auto page = (uintptr_t) juce::jmax (4096L, sysconf (_SC_PAGESIZE));

            if (mapped && readEnd > readStart)
            {
                const auto first = ((uintptr_t) (data + readStart) + page - 1) & ~(page - 1);
                const auto end = (uintptr_t) (data + readEnd) & ~(page - 1);

                if (end > first)
                    madvise ((void*) first, end - first, MADV_DONTNEED);
            }
           #endif

            readStart = std::numeric_limits<size_t>::max();
            readEnd = 0;
        }

        juce::int64 getTotalLength() override   { return (juce::int64) size; }
        bool isExhausted() override             { return position >= size; }
        juce::int64 getPosition() override      { return (juce::int64) position; }

        bool setPosition (juce::int64 newPosition) override
        {
            position = (size_t) juce::jlimit ((juce::int64) 0, (juce::int64) size, newPosition);
            return true;
        }

        int read (void* dest, int maxBytes) override
        {
            if (dest == nullptr || maxBytes <= 0 || position >= size)
                return 0;

            const auto count = juce::jmin ((size_t) maxBytes, size - position);
            auto* out = static_cast<char*> (dest);

            for (size_t done = 0; done < count;)
            {
                const auto piece = juce::jmin (count - done, (size_t) 16384);
                std::memcpy (out + done, data + position + done, piece);
                DataScrambler::descramble (out + done, piece, (std::uint64_t) (position + done));
                done += piece;
            }

            readStart = juce::jmin (readStart, position);
            readEnd = juce::jmax (readEnd, position + count);
            position += count;
            return (int) count;
        }

    private:
        const char* data;
        size_t size, position = 0;
        bool mapped;
        size_t readStart = std::numeric_limits<size_t>::max(), readEnd = 0;
    };
}

namespace
{
    // A checked entry's audio as JUCE's WAV reader would give it - each PCM
    // word in the top bits of an int times 1 / (2^31 - 1), float words as
    // they are - but in one pass per channel instead of the reader's small
    // chunks and separate integer and float passes.
    template <int bytesPerSample, bool isFloat>
    inline float sampleAt (const juce::uint8* p) noexcept
    {
        constexpr float scale = 1.0f / (float) 0x7fffffff;

        if constexpr (isFloat)
        {
            float v;
            std::memcpy (&v, p, sizeof v);
            return v;
        }
        else if constexpr (bytesPerSample == 2)
        {
            juce::int16 v;
            std::memcpy (&v, p, sizeof v);
            return (float) ((juce::int32) v * 65536) * scale;
        }
        else if constexpr (bytesPerSample == 3)
        {
            const auto v = (juce::int32) ((juce::uint32) p[0] << 8 | (juce::uint32) p[1] << 16 | (juce::uint32) p[2] << 24);
            return (float) v * scale;
        }
        else
        {
            juce::int32 v;
            std::memcpy (&v, p, sizeof v);
            return (float) v * scale;
        }
    }

    template <int bytesPerSample, bool isFloat, int channels>
    void convertFrames (const juce::uint8* src, juce::AudioBuffer<float>& dest, int length) noexcept
    {
        constexpr int frameBytes = bytesPerSample * channels;

        for (int ch = 0; ch < channels; ++ch)
        {
            float* out = dest.getWritePointer (ch);
            const juce::uint8* in = src + ch * bytesPerSample;

            int i = 0;

           #if JUCE_USE_SSE_INTRINSICS
            // The decoded library is far larger than the cache and is not
            // read again during the load: streaming stores write it without
            // first reading every line they fill.
            for (; i < length && ((uintptr_t) (out + i) & 15) != 0; ++i)
                out[i] = sampleAt<bytesPerSample, isFloat> (in + (size_t) i * frameBytes);

            for (; i + 4 <= length; i += 4)
            {
                const auto* p = in + (size_t) i * frameBytes;
                _mm_stream_ps (out + i, _mm_setr_ps (sampleAt<bytesPerSample, isFloat> (p),
                                                     sampleAt<bytesPerSample, isFloat> (p + frameBytes),
                                                     sampleAt<bytesPerSample, isFloat> (p + 2 * frameBytes),
                                                     sampleAt<bytesPerSample, isFloat> (p + 3 * frameBytes)));
            }
           #endif

            for (; i < length; ++i)
                out[i] = sampleAt<bytesPerSample, isFloat> (in + (size_t) i * frameBytes);
        }

       #if JUCE_USE_SSE_INTRINSICS
        // Streaming stores are not ordered with the release that publishes the buffer.
        _mm_sfence();
       #endif
    }

    template <int bytesPerSample, bool isFloat>
    void convertFrames (const juce::uint8* src, juce::AudioBuffer<float>& dest, int length) noexcept
    {
        if (dest.getNumChannels() == 1)
            convertFrames<bytesPerSample, isFloat, 1> (src, dest, length);
        else
            convertFrames<bytesPerSample, isFloat, 2> (src, dest, length);
    }

    /** False for a layout it does not handle (the caller then uses the reader). */
    bool convertEntryAudio (const void* entry, size_t entrySize, const WavEntryCheck::Info& info,
                            juce::AudioBuffer<float>& dest, int length) noexcept
    {
       #if JUCE_LITTLE_ENDIAN
        const auto bytesPerSample = info.bitsPerSample / 8;
        const auto needed = (juce::uint64) length * (juce::uint64) (bytesPerSample * info.numChannels);

        if (info.numChannels != dest.getNumChannels() || info.numChannels < 1 || info.numChannels > 2
            || info.dataOffset < 0 || (juce::uint64) info.dataOffset + needed > (juce::uint64) entrySize)
            return false;

        const auto* src = static_cast<const juce::uint8*> (entry) + info.dataOffset;

        if (info.isFloat && info.bitsPerSample == 32)  convertFrames<4, true> (src, dest, length);
        else if (info.isFloat)                         return false;
        else if (info.bitsPerSample == 16)             convertFrames<2, false> (src, dest, length);
        else if (info.bitsPerSample == 24)             convertFrames<3, false> (src, dest, length);
        else if (info.bitsPerSample == 32)             convertFrames<4, false> (src, dest, length);
        else                                           return false;

        return true;
       #else
        juce::ignoreUnused (entry, entrySize, info, dest, length);
        return false;
       #endif
    }
}

//==============================================================================
/*  One reserved stretch of address space that the decoded recordings are cut
    from, in order, and backed by huge pages where the system allows: filling
    tens of megabytes of fresh small pages costs far more (a fault, and on
    some virtual machines a further trap, per page) than the decoding itself.
    Only address space is reserved; memory is used as recordings are stored.
*/
struct SampleManager::Arena
{
    Arena()
    {
       #if JUCE_LINUX && defined (MAP_NORESERVE)
        capacity = (size_t) maxDecodedBytes + ((size_t) 8 << 20);
        auto* p = mmap (nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);

        if (p == MAP_FAILED)
        {
            capacity = 0;
            return;
        }

        base = static_cast<char*> (p);
        used = (size_t) ((((uintptr_t) base + hugePage - 1) & ~(uintptr_t) (hugePage - 1)) - (uintptr_t) base);
        #if defined (MADV_HUGEPAGE)
         madvise (base + used, capacity - used, MADV_HUGEPAGE);
        #endif
       #endif
    }

    ~Arena()
    {
       #if JUCE_LINUX
        if (base != nullptr)
            munmap (base, capacity);
       #endif
    }

    /** Null when the arena is missing or full (the caller then allocates). */
    float* allocate (size_t bytes) noexcept
    {
        bytes = (bytes + 63) & ~(size_t) 63;

        if (base == nullptr || capacity - used < bytes)
            return nullptr;

        auto* p = base + used;
        used += bytes;
        prefault (p, bytes);
        return reinterpret_cast<float*> (p);
    }

    static constexpr size_t hugePage = (size_t) 2 << 20;
    char* base = nullptr;
    size_t capacity = 0, used = 0;
};

//==============================================================================
SampleManager::SampleManager() : SampleManager (getDataFile()) {}

SampleManager::SampleManager (const juce::File& dataFile)
{
    readDataFile (dataFile);
}

SampleManager::~SampleManager() = default;

juce::File SampleManager::getDataFile()
{
    return juce::File (VELMORA_DATA_FILE);
}

void SampleManager::readDataFile (const juce::File& file)
{
    if (! file.exists())
    {
        setErrorMessage ("Missing file:\n" + file.getFullPathName() + "\nPlease reinstall.");
        setState (Failed);
        markFinished();
        return;
    }

    bool ok = false;

    if (file.existsAsFile())
    {
        const auto size = file.getSize();

        if (size > 0 && size <= maxDataFileBytes)
        {
            // Mapped rather than copied: the archive is read once, straight
            // from the page cache, and descrambled piece by piece as each
            // entry is read (ScrambledStream).
            auto mapping = std::make_unique<juce::MemoryMappedFile> (file, juce::MemoryMappedFile::readOnly);

            if (mapping->getData() != nullptr && (juce::int64) mapping->getSize() == size)
            {
                populate (mapping->getData(), mapping->getSize());
                dataMapping = std::move (mapping);
                ok = true;
            }
        }

        if (! ok)
        {
            juce::FileInputStream in (file);
            const auto length = in.openedOk() ? in.getTotalLength() : -1;

            if (length >= 0 && length <= maxDataFileBytes)
            {
                try
                {
                    dataBlock.setSize ((size_t) length);
                    ok = in.read (dataBlock.getData(), (int) length) == (int) length;
                }
                catch (const std::bad_alloc&)
                {
                    ok = false;
                }
            }
        }
    }

    if (! ok)
    {
        releaseDataFile();
        setErrorMessage (unreadableText);
        setState (Failed);
        markFinished();
        return;
    }
}

void SampleManager::releaseDataFile()
{
    dataMapping.reset();
    dataBlock.reset();
}

const void* SampleManager::getDataFileBytes() const noexcept
{
    return dataMapping != nullptr ? dataMapping->getData() : dataBlock.getData();
}

size_t SampleManager::getDataFileSize() const noexcept
{
    return dataMapping != nullptr ? dataMapping->getSize() : dataBlock.getSize();
}

//==============================================================================
void SampleManager::load (int firstType)
{
    const juce::ScopedTryLock tryLock (loadLock);

    if (! tryLock.isLocked() || getState() != Idle)
        return;

    setState (Decoding);

    {
        ScrambledStream blockStream (getDataFileBytes(), getDataFileSize(), dataMapping != nullptr);
        std::unique_ptr<juce::ZipFile> archive;

        try
        {
            archive = std::make_unique<juce::ZipFile> (blockStream);
        }
        catch (const std::bad_alloc&)
        {
            archive.reset();
        }

        if (archive == nullptr || archive->getNumEntries() == 0)
        {
            // The block stays: nothing more can be read from it, but the
            // store keeps what it was given until it is destroyed.
            archive.reset();
            setErrorMessage (corruptText);
            setState (Failed);
            markFinished();
            return;
        }

        registerFormat (new juce::WavAudioFormat(), true);
        blockStream.releaseReadPages();
        decodeAll (*archive, firstType, [&blockStream] { blockStream.releaseReadPages ((size_t) 4 << 20); });
    }

    if (getState() != Failed)
        setState (Loaded);

    releaseDataFile();

    // Not at the first missing recording: decoding goes on after that.
    markFinished();
}

namespace
{
    // One entry's bytes, read whole so that they can be checked before JUCE
    // parses them. Reused from entry to entry.
    struct EntryBytes
    {
        juce::HeapBlock<char, true> data;
        size_t capacity = 0, size = 0;

        /** Reads the entry whole, taking what it reads from the load's budget. */
        bool readFrom (juce::InputStream& in, juce::int64& budget)
        {
            constexpr auto limit = (size_t) WavEntryCheck::maxEntryBytes + 1;
            size = 0;

            const auto hint = in.getTotalLength();
            reserve (hint > 0 ? juce::jmin ((size_t) hint, limit) : (size_t) 65536);

            for (;;)
            {
                if (size == capacity)
                {
                    if (capacity >= limit)
                        return false;

                    reserve (juce::jmin (capacity * 2, limit));
                }

                if (budget <= 0)
                    return false;

                const auto wanted = juce::jmin ((juce::int64) (capacity - size), (juce::int64) 1 << 20, budget);
                const auto n = in.read (data.get() + size, (int) wanted);

                if (n <= 0)
                    return size > 0;

                size += (size_t) n;
                budget -= n;
            }
        }

        void reserve (size_t wanted)
        {
            wanted = juce::jmax (wanted, (size_t) 4096);

            if (wanted > capacity)
            {
                data.realloc (wanted);
                capacity = wanted;
            }
        }
    };
}

void SampleManager::decodeAll (juce::ZipFile& archive, int firstType, const std::function<void()>& entryDone)
{
    // Where each recording sits in the archive; the first entry of a name wins.
    std::array<int, (size_t) numRecordings> entryIndex;
    entryIndex.fill (-1);

    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        if (auto* entry = archive.getEntry (i))
        {
            const auto slot = SampleLibraryLayout::slotForEntryName (entry->filename);

            if (slot >= 0 && entryIndex[(size_t) slot] < 0)
                entryIndex[(size_t) slot] = i;
        }
    }

    EntryBytes bytes;
    arena = std::make_unique<Arena>();
    juce::int64 decodedBytes = 0;
    juce::int64 readBudget = juce::jlimit (minReadBudget, maxReadBudget,
                                           readBytesPerFileByte * (juce::int64) getDataFileSize());

    auto decode = [&] (int index) -> std::unique_ptr<Buffer>
    {
        if (index < 0)
            return {};

        try
        {
            std::unique_ptr<juce::InputStream> stream (archive.createStreamForEntry (index));

            if (stream == nullptr || ! bytes.readFrom (*stream, readBudget))
                return {};

            WavEntryCheck::Info info;

            if (WavEntryCheck::check (bytes.data.get(), bytes.size, info).isNotEmpty())
                return {};

            WavEntryCheck::hideMetadata (bytes.data.get(), bytes.size);

            std::unique_ptr<juce::AudioFormatReader> reader (
                createReaderFor (std::make_unique<juce::MemoryInputStream> (bytes.data.get(), bytes.size, false)));

            if (reader == nullptr || WavEntryCheck::matchesReader (info, *reader).isNotEmpty())
                return {};

            // numFrames is capped by the check, so length + 4 fits an int.
            const auto length = (int) info.numFrames;
            const auto size = (juce::int64) info.numChannels * (length + 4) * (juce::int64) sizeof (float);

            if (decodedBytes + size > maxDecodedBytes)
                return {};

            std::unique_ptr<Buffer> buffer;
            const auto stride = (size_t) (length + 4 + 3) & ~(size_t) 3;

            if (auto* audio = info.numChannels <= 2 ? arena->allocate ((size_t) info.numChannels * stride * sizeof (float)) : nullptr)
            {
                float* channels[2] = { audio, audio + stride };
                buffer = std::make_unique<Buffer> (channels, info.numChannels, length + 4);
            }
            else
            {
                buffer = std::make_unique<Buffer> (info.numChannels, length + 4);
                prefault (buffer->getWritePointer (0), (size_t) size);
            }

            if (! convertEntryAudio (bytes.data.get(), bytes.size, info, *buffer, length)
                && ! reader->read (buffer.get(), 0, length, 0, true, true))
                return {};

            // The player reads one frame ahead and stops 4 frames before the end.
            buffer->clear (length, 4);
            decodedBytes += size;
            return buffer;
        }
        catch (const std::bad_alloc&)
        {
            return {};
        }
    };

    for (auto type : SampleLibraryLayout::typeOrder (firstType))
    {
        const auto first = SampleLibraryLayout::firstSlotOfType (type);

        for (int slot = first; slot < first + SampleLibraryLayout::numSlotsOfType (type); ++slot)
        {
            auto buffer = decode (entryIndex[(size_t) slot]);
            entryDone();

            if (buffer == nullptr)
            {
                setErrorMessage ("Missing sample " + SampleLibraryLayout::entryName (slot));
                setState (Failed);
                continue;
            }

            sampleStorage[(size_t) slot] = std::move (buffer);
            samples[(size_t) slot].store (sampleStorage[(size_t) slot].get(), std::memory_order_release);

            loadedCount.store (loadedCount.load (std::memory_order_relaxed) + 1.0f, std::memory_order_relaxed);
            notifyProgress();
        }
    }
}

//==============================================================================
const juce::AudioBuffer<float>* SampleManager::getSample (int type, int velocityLayer, int microphone, int variation) const
{
    const auto slot = SampleLibraryLayout::slotIndex (type, velocityLayer, microphone, variation);

    if (slot < 0)
        return nullptr;

    return samples[(size_t) slot].load (std::memory_order_acquire);
}

int SampleManager::makeKey (int type, int velocityLayer, int microphone, int variation)
{
    return type * 10000 + velocityLayer * 1000 + microphone * 100 + variation;
}

SampleManager::State SampleManager::getState() const
{
    return (State) state.load (std::memory_order_acquire);
}

bool SampleManager::hasFinishedLoading() const noexcept
{
    return finishedLoading.load (std::memory_order_acquire);
}

bool SampleManager::waitUntilFinishedLoading (int timeoutMilliseconds) const
{
    return hasFinishedLoading() || finishedEvent.wait (timeoutMilliseconds);
}

void SampleManager::markFinished()
{
    finishedLoading.store (true, std::memory_order_release);
    finishedEvent.signal();
}

juce::String SampleManager::getErrorMessage() const
{
    const juce::SpinLock::ScopedLockType lock (errorLock);
    return errorMessage;
}

float SampleManager::getProgress() const
{
    return loadedCount.load (std::memory_order_relaxed) / (float) numRecordings;
}

void SampleManager::addListener (Listener* listener)
{
    listeners.add (listener);
}

void SampleManager::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void SampleManager::setState (State newState)
{
    state.store (newState, std::memory_order_release);
    listeners.call ([newState] (Listener& l) { l.loadingStateChanged (newState); });
}

void SampleManager::notifyProgress()
{
    listeners.call ([] (Listener& l) { l.loadingProgressChanged(); });
}

void SampleManager::setErrorMessage (const juce::String& text)
{
    // Swap under the lock, release the old text after it.
    juce::String old (text);

    {
        const juce::SpinLock::ScopedLockType lock (errorLock);
        errorMessage.swapWith (old);
    }
}
