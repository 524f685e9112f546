/*
 * Decodes every embedded resource the image cache lacks, on up to four threads that share an
 * atomic index. It then adds each decoded image to the cache on the calling thread, under the key
 * that ImageCache::getFromMemory uses, and counts them.
 */
#include "EditorImages.h"

#include "BinaryData.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
    struct Pending
    {
        const char* data;
        int size;
        juce::Image image;
    };

    // The cache's key for an embedded image, as ImageCache::getFromMemory makes it.
    juce::int64 cacheKey (const void* data) noexcept
    {
        return (juce::int64) (juce::pointer_sized_int) data;
    }
}

int EditorImages::preload()
{
    std::vector<Pending> pending;

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        int size = 0;

        // Resources already cached are skipped; those that fail to decode are simply not counted.
        if (const auto* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size))
            if (! juce::ImageCache::getFromHashCode (cacheKey (data)).isValid())
                pending.push_back ({ data, size, {} });
    }

    if (pending.empty())
        return 0;

    // The large strips first, so that no thread is left with one at the end.
    std::sort (pending.begin(), pending.end(), [] (const Pending& a, const Pending& b) { return a.size > b.size; });

    std::atomic<size_t> next { 0 };
    auto decode = [&]
    {
        // next++ hands each index to exactly one thread, and each thread writes only its own slot,
        // so the writes never overlap.
        for (size_t i = next++; i < pending.size(); i = next++)
            pending[i].image = juce::ImageFileFormat::loadFrom (pending[i].data, (size_t) pending[i].size);
    };

    const auto cores = (size_t) juce::jmax (1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;

    // The calling thread is one decoder, so t starts at 1. For example, 8 cores and 10 images
    // start 3 more threads, 4 in all.
    for (size_t t = 1; t < juce::jmin (cores, (size_t) 4, pending.size()); ++t)
        workers.emplace_back (decode);

    decode();

    for (auto& w : workers)
        w.join();

    int decoded = 0;

    for (auto& p : pending)
    {
        if (p.image.isValid())
        {
            // The cache is filled only after every worker has joined, on the calling thread.
            juce::ImageCache::addImageToCache (p.image, cacheKey (p.data));
            ++decoded;
        }
    }

    return decoded;
}
