// Least form: no cloth jobs are stepped; the channel is only created, counted and released.
// The cloth channel: the worker-side home of the cloth steps queued with the model jobs. The model-object
// channel holds one reference to it for as long as it lives.
#pragma once

#include <cstdint>

#include "engine/core/resource.h"

namespace zuno {

class IMemoryAllocator;

// The cloth channel's creation parameters.
struct SClothChannelParams {
    std::uint32_t threadCount;
    std::uint32_t priority;
    std::uint32_t listCount;
    std::uint32_t flags;
    std::uint32_t bufferBytes;
};

class CClothChannel : public CSafeResource {
public:
    // Takes the channel from the allocator (game-object tag) with one reference; null when it cannot.
    static CClothChannel* Create(const SClothChannelParams& params, IMemoryAllocator* allocator);
    void Destroy() override;

    SClothChannelParams params = {};
    IMemoryAllocator* allocator = nullptr;
};

}  // namespace zuno
