// The work records of the grid span and instance list jobs. Each slot keeps one for the job system's life,
// so a pass allocates nothing; their fixed rooms are the largest stage the jobs take: 256 map cell rows,
// 1,024 navigation cells and instance indices below 16,384. What a damaged stage has beyond them is not
// looked at.
#pragma once

#include <cstdint>

#include "game/stage/stage_jobs.h"

// The view planes of a culling volume, four at a time: for each group the four a values, then the b, c and d
// values, and 1 / a where |a| is not too small (else 0). Unused lanes hold a plane every point is inside of.
struct StagePlaneGroups {
    static constexpr std::int32_t kMaxGroups = (StageCullingVolume::kMaxPlanes + 3) / 4;

    struct Group {
        float a[4];
        float b[4];
        float c[4];
        float d[4];
        float inverseA[4];
    };
    Group groups[kMaxGroups];
    std::int32_t groupCount;
};

struct StageGridSpanJobWork {
    StageGridSpan rows[StageViewGrid::kMaxRows];
    StagePlaneGroups planes;
    const StageGridSpanJobInput* input;
};

struct StageInstanceListJobWork {
    static constexpr std::int32_t kBlockEntries = 2048;
    static constexpr std::uint32_t kMaxInstances = 16384;
    static constexpr std::uint32_t kMaxAreaCells = 1024;

    // Entries reach the view's list a block at a time.
    StageInstanceEntry blocks[2][kBlockEntries];
    std::uint32_t visited[kMaxInstances / 32];
    // The navigation cells' area masks, cell (column n, row g) at (g << navigation row shift) + n.
    std::uint16_t areaMasks[kMaxAreaCells];
    StageGridSpan spans[StageViewGrid::kMaxRows];
    StagePlaneGroups planes;
    // Entries copied to the list, stored (never beyond the list's room), emitted in all; the block being
    // filled.
    std::int32_t flushed;
    std::int32_t stored;
    std::int32_t total;
    std::int32_t currentBlock;
    const StageInstanceListJobInput* input;
    std::uint16_t eyeMask;
};
