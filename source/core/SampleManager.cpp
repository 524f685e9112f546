#include "SampleManager.h"

#include "DataScrambler.h"
#include "SampleLibraryLayout.h"
#include "WavEntryCheck.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#if JUCE_USE_SSE_INTRINSICS
 #include <emmintrin.h>
#endif

#if JUCE_LINUX
 #include <sys/mman.h>
#endif

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #define VELMORA_POSIX_FILE_READS 1
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#else
 #define VELMORA_POSIX_FILE_READS 0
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
}

//==============================================================================
/*  The data file, kept open from construction to the end of the load and read
    with plain reads, not mapped: a file cut short on disk meanwhile (a library
    copied over the old one) turns a read of a mapped page past its new end
    into a signal that kills the host, where a plain read just comes back short.
*/
class SampleManager::DataFile
{
public:
    explicit DataFile (const juce::File& f) : file (f)
    {
       #if VELMORA_POSIX_FILE_READS
        do
            fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        while (fd < 0 && errno == EINTR);
       #else
        stream = std::make_unique<juce::FileInputStream> (file);

        if (stream->failedToOpen())
            stream.reset();
       #endif
    }

    ~DataFile()
    {
       #if VELMORA_POSIX_FILE_READS
        if (fd >= 0)
            ::close (fd);
       #endif
    }

    bool isOpen() const noexcept
    {
       #if VELMORA_POSIX_FILE_READS
        return fd >= 0;
       #else
        return stream != nullptr;
       #endif
    }

    /** The size of the opened file now (it may have changed on disk since it
        was opened), or -1. */
    juce::int64 getCurrentSize() const noexcept
    {
       #if VELMORA_POSIX_FILE_READS
        struct stat info;
        return fd >= 0 && ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) ? (juce::int64) info.st_size : -1;
       #else
        return stream != nullptr ? file.getSize() : -1;
       #endif
    }

    /** The whole file is about to be read once, front to back. Only a hint. */
    void adviseSequentialRead() const noexcept
    {
       #if JUCE_LINUX && defined (POSIX_FADV_SEQUENTIAL)
        if (fd >= 0)
        {
            posix_fadvise (fd, 0, 0, POSIX_FADV_SEQUENTIAL);
            posix_fadvise (fd, 0, 0, POSIX_FADV_WILLNEED);
        }
       #endif
    }

    /** Reads up to `bytes` at `position`: fewer at the file's end or on an error. */
    size_t readAt (void* dest, size_t bytes, juce::int64 position) noexcept
    {
        size_t done = 0;

       #if VELMORA_POSIX_FILE_READS
        while (fd >= 0 && done < bytes)
        {
            const auto n = ::pread (fd, static_cast<char*> (dest) + done, bytes - done, (off_t) position + (off_t) done);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                break;

            done += (size_t) n;
        }
       #else
        if (stream != nullptr && stream->setPosition (position))
        {
            while (done < bytes)
            {
                const auto n = stream->read (static_cast<char*> (dest) + done,
                                             (int) juce::jmin (bytes - done, (size_t) 1 << 30));

                if (n <= 0)
                    break;

                done += (size_t) n;
            }
        }
       #endif

        return done;
    }

private:
    juce::File file;
   #if VELMORA_POSIX_FILE_READS
    int fd = -1;
   #else
    std::unique_ptr<juce::FileInputStream> stream;
   #endif

    JUCE_DECLARE_NON_COPYABLE (DataFile)
};

namespace
{
    // The data file's bytes as the archive they hide, descrambled as they are
    // read: in pieces, each while it is still in the cache, so that the file is
    // neither copied whole nor descrambled in a separate pass. FileType is the
    // store's DataFile (anything with its readAt).
    template <typename FileType>
    class ScrambledStream final : public juce::InputStream
    {
    public:
        ScrambledStream (FileType* source, juce::int64 fileSize) noexcept
            : file (source), size (source != nullptr ? juce::jmax ((juce::int64) 0, fileSize) : 0) {}

        juce::int64 getTotalLength() override   { return size; }
        bool isExhausted() override             { return position >= size; }
        juce::int64 getPosition() override      { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            position = juce::jlimit ((juce::int64) 0, size, newPosition);
            return true;
        }

        int read (void* dest, int maxBytes) override
        {
            if (dest == nullptr || maxBytes <= 0 || position >= size)
                return 0;

            const auto count = (size_t) juce::jmin ((juce::int64) maxBytes, size - position);
            auto* out = static_cast<char*> (dest);
            size_t done = 0;

            while (done < count)
            {
                const auto piece = juce::jmin (count - done, (size_t) 65536);
                const auto at = position + (juce::int64) done;
                const auto got = file->readAt (out + done, piece, at);
                DataScrambler::descramble (out + done, got, (std::uint64_t) at);
                done += got;

                if (got < piece)
                {
                    // The file is shorter than it was: it ends here for the
                    // archive too.
                    size = at + (juce::int64) got;
                    break;
                }
            }

            position += (juce::int64) done;
            return (int) done;
        }

    private:
        FileType* file;
        juce::int64 size, position = 0;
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
/*  Stretches of address space that the decoded recordings are cut from, in
    order, backed by huge pages where the system allows: filling tens of
    megabytes of fresh small pages costs far more (a fault, and on some virtual
    machines a further trap, per page) than the decoding itself.

    A stretch is reserved only when the previous one is full, and what a
    stretch did not take is given back: the reservation is charged in full
    where the system does not overcommit, and shows as the host's size anyway.
*/
struct SampleManager::Arena
{
    Arena() = default;

    ~Arena()
    {
       #if JUCE_LINUX
        for (int i = 0; i < numChunks; ++i)
            munmap (chunks[i].base, chunks[i].capacity);
       #endif
    }

    /** Null when no memory can be reserved (the caller then allocates). */
    float* allocate (size_t bytes) noexcept
    {
        bytes = (bytes + 63) & ~(size_t) 63;

        if (numChunks == 0 || chunks[numChunks - 1].capacity - chunks[numChunks - 1].used < bytes)
            if (! addChunk (bytes))
                return nullptr;

        auto& chunk = chunks[numChunks - 1];
        auto* p = chunk.base + chunk.used;
        chunk.used += bytes;
        prefault (p, bytes);
        return reinterpret_cast<float*> (p);
    }

    /** Gives back the reserved space that no recording took. */
    void trim() noexcept
    {
        if (numChunks > 0)
            trim (chunks[numChunks - 1]);
    }

    Arena (const Arena&) = delete;
    Arena& operator= (const Arena&) = delete;

private:
    struct Chunk
    {
        char* base = nullptr;
        size_t capacity = 0, used = 0;
    };

    static constexpr size_t hugePage = (size_t) 2 << 20;
    static constexpr size_t chunkBytes = (size_t) 32 << 20;
    static constexpr int maxChunks = 64;

    std::array<Chunk, (size_t) maxChunks> chunks {};
    int numChunks = 0;

    static size_t pageSize() noexcept
    {
       #if JUCE_LINUX
        static const auto page = (size_t) juce::jmax (4096L, sysconf (_SC_PAGESIZE));
        return page;
       #else
        return 4096;
       #endif
    }

    bool addChunk (size_t bytes) noexcept
    {
       #if JUCE_LINUX && defined (MAP_NORESERVE)
        if (numChunks == maxChunks)
            return false;

        const auto capacity = (juce::jmax (bytes, chunkBytes) + hugePage - 1) & ~(hugePage - 1);
        const auto mapped = capacity + hugePage;
        auto* p = mmap (nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);

        if (p == MAP_FAILED)
            return false;

        if (numChunks > 0)
            trim (chunks[numChunks - 1]);

        // Aligned to a huge page, without the slack that aligning took.
        auto* raw = static_cast<char*> (p);
        auto* base = reinterpret_cast<char*> (((uintptr_t) raw + hugePage - 1) & ~(uintptr_t) (hugePage - 1));

        if (base > raw)
            munmap (raw, (size_t) (base - raw));

        if (raw + mapped > base + capacity)
            munmap (base + capacity, (size_t) (raw + mapped - (base + capacity)));

        #if defined (MADV_HUGEPAGE)
         madvise (base, capacity, MADV_HUGEPAGE);
        #endif

        chunks[(size_t) numChunks++] = { base, capacity, 0 };
        return true;
       #else
        juce::ignoreUnused (bytes);
        return false;
       #endif
    }

    static void trim (Chunk& chunk) noexcept
    {
       #if JUCE_LINUX
        const auto page = pageSize();
        const auto keep = (chunk.used + page - 1) & ~(page - 1);

        if (keep < chunk.capacity)
        {
            munmap (chunk.base + keep, chunk.capacity - keep);
            chunk.capacity = keep;
        }

        // Nothing more is cut from a trimmed stretch.
        chunk.used = chunk.capacity;
       #else
        juce::ignoreUnused (chunk);
       #endif
    }
};

//==============================================================================
SampleManager::SampleManager() : SampleManager (getDataFile()) {}

SampleManager::SampleManager (const juce::File& file)
{
    openDataFile (file);
}

SampleManager::~SampleManager() = default;

juce::File SampleManager::getDataFile()
{
    return juce::File (VELMORA_DATA_FILE);
}

void SampleManager::openDataFile (const juce::File& file)
{
    if (! file.exists())
    {
        setErrorMessage ("Missing file:\n" + file.getFullPathName() + "\nPlease reinstall.");
        setState (Failed);
        markFinished();
        return;
    }

    // Only opened here: it is read while loading, on the loader thread.
    if (file.existsAsFile())
    {
        auto opened = std::make_unique<DataFile> (file);
        const auto size = opened->isOpen() ? opened->getCurrentSize() : -1;

        if (size >= 0 && size <= maxDataFileBytes)
        {
            dataFile = std::move (opened);
            return;
        }
    }

    setErrorMessage (unreadableText);
    setState (Failed);
    markFinished();
}

void SampleManager::releaseDataFile() noexcept
{
    dataFile.reset();
}

//==============================================================================
void SampleManager::load (int firstType)
{
    const juce::ScopedTryLock tryLock (loadLock);

    if (! tryLock.isLocked() || getState() != Idle)
        return;

    // Made first, so that reporting a failure needs no memory.
    const juce::String failureText (unreadableText);

    try
    {
        decodeLibrary (firstType);
    }
    catch (...)
    {
        // Out of memory, or a listener that threw: no loader will ever try
        // again, so the load must not stay in Decoding, where every offline
        // block of every instance would wait for it. Stored recordings stay.
        if (getState() == Decoding)
        {
            setErrorMessage (failureText);
            announceState (Failed);   // a listener that throws now changes nothing
        }
    }

    if (arena != nullptr)
        arena->trim();

    releaseDataFile();

    // Not at the first missing recording: decoding goes on after that.
    markFinished();
}

void SampleManager::decodeLibrary (int firstType)
{
    setState (Decoding);

    // Its size now, not when it was opened: the file may have been replaced
    // in place since. What is missing then reads as damage.
    const auto size = dataFile != nullptr ? dataFile->getCurrentSize() : -1;
    ScrambledStream<DataFile> fileStream (dataFile.get(), size <= maxDataFileBytes ? size : 0);
    std::unique_ptr<juce::ZipFile> archive;

    if (size > 0)
        dataFile->adviseSequentialRead();

    try
    {
        archive = std::make_unique<juce::ZipFile> (fileStream);
    }
    catch (const std::bad_alloc&)
    {
        archive.reset();
    }

    if (archive == nullptr || archive->getNumEntries() == 0)
    {
        setErrorMessage (corruptText);
        setState (Failed);
        return;
    }

    registerFormat (new juce::WavAudioFormat(), true);
    decodeAll (*archive, firstType, fileStream.getTotalLength());

    if (getState() != Failed)
        setState (Loaded);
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

void SampleManager::decodeAll (juce::ZipFile& archive, int firstType, juce::int64 fileSize)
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
                                           readBytesPerFileByte * fileSize);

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

void SampleManager::markFinished() noexcept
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
    // The first exception a listener threw goes on to end the load.
    if (const auto thrown = announceState (newState))
        std::rethrow_exception (thrown);
}

std::exception_ptr SampleManager::announceState (State newState) noexcept
{
    state.store (newState, std::memory_order_release);

    // Every listener hears of the change even when one of them throws.
    std::exception_ptr thrown;

    listeners.call ([newState, &thrown] (Listener& l)
    {
        try
        {
            l.loadingStateChanged (newState);
        }
        catch (...)
        {
            if (thrown == nullptr)
                thrown = std::current_exception();
        }
    });

    return thrown;
}

void SampleManager::notifyProgress()
{
    listeners.call ([] (Listener& l) { l.loadingProgressChanged(); });
}

void SampleManager::setErrorMessage (const juce::String& text) noexcept
{
    // Swap under the lock, release the old text after it.
    juce::String old (text);

    {
        const juce::SpinLock::ScopedLockType lock (errorLock);
        errorMessage.swapWith (old);
    }
}
