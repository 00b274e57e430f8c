// A record of two buffers and a counted engine resource (the stage proximity grid keeps two), and its
// release. The engine classes are only declared here: this library sits beneath the engine, so the release
// is a template that is compiled where it is called, with the engine headers that the caller includes.
#pragma once

#include <concepts>
#include <cstdint>

namespace zuno {
class CSafeResource;
class IMemoryAllocator;
}  // namespace zuno

struct S_BUFFER_PAIR {
    zuno::CSafeResource* resource;
    void* secondaryBlock;
    zuno::IMemoryAllocator* primaryAllocator;
    void* primaryBlock;
    std::uint32_t primaryWords[5];  // describe the primary block and go with it
    std::uint32_t words[3];
    zuno::IMemoryAllocator* secondaryAllocator;
};

// Frees the primary block to its allocator and clears it with its allocator and its five words; releases
// one reference to the resource (destroyed at 0) and clears the pointer; frees the secondary block to the
// secondary allocator and clears it. Missing parts are skipped; the three words and the secondary allocator
// stay. The reference is released under the engine's global lock like every other change of that count.
template <typename TBufferPair>
requires std::same_as<TBufferPair, S_BUFFER_PAIR>
void ReleaseBufferPair(TBufferPair* pair) {
    if (pair->primaryBlock != nullptr) {
        pair->primaryAllocator->Free(pair->primaryBlock);
        pair->primaryAllocator = nullptr;
        pair->primaryBlock = nullptr;
        for (std::uint32_t& word : pair->primaryWords) word = 0;
    }
    if (pair->resource != nullptr) {
        pair->resource->Release();
        pair->resource = nullptr;
    }
    if (pair->secondaryBlock != nullptr) {
        pair->secondaryAllocator->Free(pair->secondaryBlock);
        pair->secondaryBlock = nullptr;
    }
}
