// The afterimage record of a unit whose type leaves afterimages: a ring of the unit's recent poses, one per
// 1/60 s, and the two clone units that replay them a fixed number of ticks late. A node of the battle's
// trail pool.
#pragma once

#include <cstdint>

class CUnit;

class CAfterimage {
public:
    static constexpr int kRingSize = 30;
    static constexpr int kClones = 2;
    static constexpr float kTicksPerSecond = 60.0f;
    // The action id of a tick with no action running.
    static constexpr std::int32_t kNoAction = 0xFFFF;

    // One tick of the ring (48 bytes in the game's own layout).
    struct SSample {
        float basePosition[4];
        float facing[4];
        std::int32_t actionId;
        float motionSpeed;
        std::uint8_t spare[8];
    };
    static_assert(sizeof(SSample) == 48);

    // Timer 0 and the clones that are missing (up to the unit's power level, at most two); a clone that
    // cannot be spawned hides the afterimage.
    void SpawnClones(CUnit& unit);
    // Samples the ticks of the unit's frame and moves each clone to the pose 5 (clone 0) or 10 (clone 1)
    // ticks old.
    void Step(CUnit& unit);
    // Timer -1 and the clones removed (deferred as RequestRemove takes it).
    void Hide(std::int32_t deferred);

    // Seconds sampled so far; below 0 while no clone is spawned.
    float timer = -1.0f;
    SSample samples[kRingSize] = {};
    CUnit* clones[kClones] = {};
    CAfterimage* next = nullptr;
    CAfterimage* previous = nullptr;
};
