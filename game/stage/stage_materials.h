// Least form: the material set loads no shaders and draws nothing; its passes only count their runs. The
// draw queue holds its lists with their budgets; the part list, draw records and render items stay empty.
// The stage's materials and the per-view draw queue that the scene builder's jobs fill.
#pragma once

#include <cstdint>

#include "game/stage/stage_jobs.h"

namespace zuno {
class IMemoryAllocator;
}  // namespace zuno

struct StageRenderContext;

// The draw queue of one view: instance list, part list, draw records and render items, then the eight
// layer boundaries into the render items.
class CStageMaterialQueue {
public:
    static constexpr std::uint32_t kAllocationTag = 43;
    static constexpr int kLayerCount = 8;
    // Bytes of a part list entry, a draw record and a render item.
    static constexpr std::int32_t kPartBytes = 32;
    static constexpr std::int32_t kDrawRecordBytes = 80;
    static constexpr std::int32_t kRenderItemBytes = 16;

    // Null (with nothing left) when an array cannot be allocated.
    static CStageMaterialQueue* Create(std::int32_t instances, std::int32_t parts, std::int32_t renderItems,
                                       zuno::IMemoryAllocator* allocator);
    void Release();

    StageInstanceEntry* Instances() const { return static_cast<StageInstanceEntry*>(instanceList.entries); }

    zuno::IMemoryAllocator* allocator = nullptr;
    StageJobList instanceList = {};
    StageJobList partList = {};
    StageJobList drawRecords = {};
    StageJobList renderItems = {};
    std::int32_t layerBoundaries[kLayerCount] = {};
};

class CStageMaterialSet {
public:
    static constexpr std::uint32_t kAllocationTag = 43;
    static constexpr int kEntryCount = 256;
    // Option bit 0: the shader takes the stage options; flag 0x200 is cleared on those before a depth pass.
    static constexpr std::uint32_t kStageOptions = 0x1;

    static CStageMaterialSet* Create(zuno::IMemoryAllocator* allocator);
    void Release();

    // 0 when the context has no view parameter record: nothing may be drawn.
    int SetUpPass(StageRenderContext* context, std::int32_t kind);
    void DrawFirstPass(StageRenderContext* context);
    void DrawSecondPass(StageRenderContext* context);
    // Clears flag 0x200 on every shader whose entry takes the stage options.
    void ClearDepthPassFlags();

    zuno::IMemoryAllocator* allocator = nullptr;
    std::int32_t firstPasses = 0;
    std::int32_t secondPasses = 0;
};
