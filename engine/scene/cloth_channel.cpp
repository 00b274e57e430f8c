#include "engine/scene/cloth_channel.h"

#include <new>

#include "engine/core/memory_allocator.h"

namespace zuno {

namespace {
constexpr S_ALLOCATION_INFO kInfo = {43, 0};
}

CClothChannel* CClothChannel::Create(const SClothChannelParams& params, IMemoryAllocator* allocator) {
    if (allocator == nullptr) return nullptr;
    void* block = allocator->Allocate(sizeof(CClothChannel), &kInfo);
    if (block == nullptr) return nullptr;
    auto* channel = new (block) CClothChannel();
    channel->params = params;
    channel->allocator = allocator;
    channel->refCount = 1;
    return channel;
}

void CClothChannel::Destroy() {
    IMemoryAllocator* from = allocator;
    this->~CClothChannel();
    from->Free(this);
}

}  // namespace zuno
