// The stage's own motion clips, read from the motion block of its base file, with a one-node model head to
// play them on. Held by the stage object; main thread.
#pragma once

#include <cstdint>

#include "engine/scene/model_data.h"

namespace zuno {
class CMotionData;
class IMemoryAllocator;
}  // namespace zuno

// The one node the clips animate: its own child list, count 1, first 1, index 0, unit scale, no parent and
// the identity rotation twice.
struct StageMotionRootNode {
    StageMotionRootNode* childHead = this;
    std::uint32_t childCount = 1;
    std::uint32_t first = 1;
    std::uint32_t index = 0;
    zuno::S_SKELETON_BONE bone = {{1.0f, 1.0f, 1.0f}, -1, {0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};
    zuno::S_VECTOR4 restRotation = {0.0f, 0.0f, 0.0f, 1.0f};
};

class CStageMotionSet {
public:
    // Allocates and sets up a set of `count` clips; null, with nothing left, on failure.
    static CStageMotionSet* Create(const std::uint8_t* data, std::uint32_t count, zuno::IMemoryAllocator* allocator);
    // 1, or 0 when the clip array or the model head cannot be made.
    int Setup(const std::uint8_t* data, std::uint32_t count);
    // Reads every clip of a non-empty span; 0, loading nothing, when the block's count is not the set's or
    // its offsets do not rise inside the block, and 0 when a clip is already loaded or does not read.
    int LoadClips(const std::uint8_t* block, std::uint32_t totalSize);
    // Drops the model and every clip and frees the set.
    void Release();

    // The clip of the id, or null.
    zuno::CMotionData* GetClip(std::uint32_t id) const;

    zuno::IMemoryAllocator* allocator = nullptr;
    // The motion block the set was made from; only valid while it loads.
    const std::uint8_t* data = nullptr;
    zuno::CModelData* model = nullptr;
    StageMotionRootNode rootNode;
    std::uint32_t motionCount = 0;
    zuno::CMotionData** motions = nullptr;
};
