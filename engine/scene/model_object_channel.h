// Least form: no worker thread and no jobs are queued; a flip swaps two job lists that stay empty.
// The model update channel: the main thread records the motion and skinning jobs of the frame into the open
// job list, and a flip hands that list to the channel's worker thread and opens the other one.
#pragma once

#include <cstdint>

#include "app/math/math_types.h"
#include "engine/core/resource.h"

namespace zuno {

class CClothChannel;
class CModelData;
class IMemoryAllocator;
struct S_MODEL_OBJECT;

// The head of one job in a list: the model object's bone sets, then up to 8 command bytes (0 ends the job
// early); the commands' arguments follow the head back to back.
struct S_MODEL_JOB {
    CModelData* modelData;
    CModelData* secondModelData;  // null without a second bone set
    S_MATRIX44* boneMatrices;
    S_MATRIX44* secondBoneMatrices;
    std::uint16_t boneSetIndex;
    std::uint16_t secondBoneSetIndex;
    std::int32_t linkIndex;  // into the second set, -1 for none
    std::uint8_t commands[8];

    // The temporary model object records a job runs on: the primary, linked to second when the job has a
    // second bone set.
    void BuildObjects(S_MODEL_OBJECT* primary, S_MODEL_OBJECT* second) const;
};
static_assert(sizeof(S_MODEL_JOB) == 48);

// The creation record: object capacity, list sizes and job-buffer layout of the channel.
struct CModelObjectChannelParams {
    std::uint32_t words[16];
};

// The worker parameters: thread index, affinity, priority level, list count and job-buffer kilobytes.
struct SModelObjectChannelConfig {
    std::uint32_t threadIndex;
    std::uint32_t affinity;
    std::uint32_t priority;
    std::uint32_t listCount;
    std::uint32_t bufferKilobytes;
};

// One list of queued jobs.
struct SModelJobBuffer {
    std::uint8_t* data;
    std::uint32_t capacity;
    std::uint32_t bytesUsed;
    std::uint32_t jobCount;
    void* openJob;
    void* openPart;
    std::uint32_t codeCount;
};

class CModelObjectChannel : public CSafeResource {
public:
    // Takes the channel from the allocator with one reference and one reference to the cloth channel; null
    // without a cloth channel or memory.
    static CModelObjectChannel* Create(CClothChannel* cloth, const CModelObjectChannelParams& record,
                                       const SModelObjectChannelConfig& config, IMemoryAllocator* allocator);
    void Destroy() override;

    // Swaps the job lists and wakes the worker; wait blocks until the worker has taken the previous list.
    void Flip(bool wait);
    // The list the main thread fills this frame.
    SModelJobBuffer& OpenJobs() { return jobs[openList]; }

    CClothChannel* cloth = nullptr;
    IMemoryAllocator* allocator = nullptr;
    CModelObjectChannelParams record = {};
    SModelObjectChannelConfig config = {};
    SModelJobBuffer jobs[2] = {};
    std::uint32_t openList = 0;
    std::uint32_t flips = 0;
    std::uint32_t waitingFlips = 0;
};

}  // namespace zuno
