// A record of two buffers and a counted engine resource (the stage proximity grid keeps two), and its
// release.
#pragma once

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
void ReleaseBufferPair(S_BUFFER_PAIR* pair);
