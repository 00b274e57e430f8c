#include "engine/scene/model_object_channel.h"

#include <new>

#include "engine/core/memory_allocator.h"
#include "engine/scene/cloth_channel.h"
#include "engine/scene/model_object.h"

namespace zuno {

namespace {
constexpr S_ALLOCATION_INFO kInfo = {43, 0};
}

void S_MODEL_JOB::BuildObjects(S_MODEL_OBJECT* primary, S_MODEL_OBJECT* second) const {
    *primary = S_MODEL_OBJECT{};
    primary->modelData = modelData;
    primary->boneMatrices = boneMatrices;
    primary->boneSetIndex = boneSetIndex;
    if (secondModelData == nullptr) return;
    *second = S_MODEL_OBJECT{};
    second->modelData = secondModelData;
    second->boneMatrices = secondBoneMatrices;
    second->boneSetIndex = secondBoneSetIndex;
    primary->linked = second;
    primary->linkIndex = linkIndex;
}

CModelObjectChannel* CModelObjectChannel::Create(CClothChannel* cloth,
                                                 const CModelObjectChannelParams& record,
                                                 const SModelObjectChannelConfig& config,
                                                 IMemoryAllocator* allocator) {
    if (cloth == nullptr || allocator == nullptr) return nullptr;
    void* block = allocator->Allocate(sizeof(CModelObjectChannel), &kInfo);
    if (block == nullptr) return nullptr;
    auto* channel = new (block) CModelObjectChannel();
    channel->refCount = 1;
    channel->allocator = allocator;
    channel->record = record;
    channel->config = config;
    cloth->AddRef();
    channel->cloth = cloth;
    return channel;
}

void CModelObjectChannel::Destroy() {
    if (cloth != nullptr) cloth->Release();
    IMemoryAllocator* from = allocator;
    this->~CModelObjectChannel();
    if (from != nullptr) from->Free(this);
}

void CModelObjectChannel::Flip(bool wait) {
    // The list just filled goes to the worker; the one it finished opens empty for the next frame.
    jobs[openList].bytesUsed = 0;
    jobs[openList].jobCount = 0;
    jobs[openList].openJob = nullptr;
    jobs[openList].openPart = nullptr;
    jobs[openList].codeCount = 0;
    openList ^= 1u;
    ++flips;
    if (wait) ++waitingFlips;
}

}  // namespace zuno
