// The work blocks of the part list and render item jobs (job kinds 2 and 3); the job system allocates one of
// each per slot, so a job allocates nothing while it runs.
#pragma once

#include <cstdint>

#include "game/stage/stage_jobs.h"

struct StagePartListWork {
    static constexpr std::int32_t kBlockEntries = 32;
    // A parameter table whose LOD section holds more can only come from a damaged file: the rest is
    // clipped, and parts naming them are skipped.
    static constexpr std::uint32_t kMaxLodRecords = 105;
    static constexpr std::int32_t kPlaneGroups = (StageCullingVolume::kMaxPlanes + 3) / 4;
    static constexpr std::int32_t kSegmentCount = 6;

    struct Lod {
        std::uint32_t flags;
        float distances[3];
    };
    // One group of four planes: the a, b, c and d values, and the view flag of each (0 for an unused slot).
    struct PlaneGroup {
        float a[4];
        float b[4];
        float c[4];
        float d[4];
        std::uint32_t used[4];
    };
    struct Segment {
        float centre[3];
        float half[3];
    };

    StagePartEntry blocks[2][kBlockEntries];
    Lod lods[kMaxLodRecords];
    std::uint32_t lodCount;
    PlaneGroup planes[kPlaneGroups];
    std::int32_t planeGroupCount;
    Segment segments[kSegmentCount];
    std::int32_t segmentCount;
    // Entries stored, entries copied to the list, the block being filled, the list's room.
    std::int32_t stored;
    std::int32_t flushed;
    std::int32_t current;
    std::int32_t capacity;
    std::int32_t view;
};

struct StageRenderItemWork {
    // Pending ranges of the sort: splitting the larger range last keeps the stack below log2(items) deep.
    static constexpr std::int32_t kStackDepth = 32;
    std::int32_t stack[kStackDepth][2];
};

// The render item order: by layer; layers 2 to 4 far to near, layer 5 by code word, the others near to far.
bool StageRenderItemBefore(const StageRenderItem& a, const StageRenderItem& b);
