// Least form: the quadtree keeps its allocators only; no grid is built, a pass neither centres nor fits,
// nothing is filed and no attack is tested; a pass keeps its two steps and time.
// The battle's spatial index of units on the ground plane: two halves, one filled per frame.
#pragma once

#include <cstdint>

#include "app/math/math_types.h"
#include "game/stage/stage_manager.h"

namespace zuno {
class IMemoryAllocator;
}

class CQuadtreeGrid;
class CUnit;

// One half: its grid and pass record; a new holder has both zeroed.
struct QuadtreeHalf {
    CQuadtreeGrid* grid;
    void* passRecord;
    std::uint8_t pass[44];
    // What the half's stage queries read, filled when the stage finishes loading.
    StageQueryContext stageQuery;

    // Starts a pass around one point (its x and z), or one that covers two points; 1.
    int CentreOn(const zuno::S_VECTOR4& point);
    int FitToPoints(const zuno::S_VECTOR4& a, const zuno::S_VECTOR4& b);
    // Files one unit in the pass, with its pass value and whether cameras target it.
    void AddUnit(float passValue, CUnit* unit, std::uint8_t cameraTarget);

    // The two frame steps of the current attack pass (real and scaled; the event-scene update gives one step
    // twice) and the pass's time: the performance counter's low word, else the process clock.
    void SetAttackPass(float firstStep, float secondStep, std::int32_t time);
    // Tests the attacks of the unit's attack list against the units filed in this half.
    void TestAttackList(CUnit* unit);
    float stepA = 0.0f;
    float stepB = 0.0f;
    std::int32_t passTime = 0;
};

class CStageQuadtree {
public:
    // Nodes of the five-level tree; FindNodeForRect answers it for a rectangle off the grid.
    static constexpr std::int32_t kNodeCount = 341;

    // Takes each half's contents from `workAllocator` for `capacity` units; 1, or 0 when they cannot be had.
    int Init(zuno::IMemoryAllocator* workAllocator, std::int32_t capacity);
    // Frees both halves' contents.
    void Release();

    QuadtreeHalf halves[2] = {};
    zuno::IMemoryAllocator* allocator = nullptr;
    zuno::IMemoryAllocator* workAllocator = nullptr;
};
