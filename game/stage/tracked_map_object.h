#pragma once

#include <cstdint>

#include "engine/scene/motion_data.h"
#include "game/stage/prop_map_object.h"

class CUnit;

// An object others move through its world matrix; it measures its own movement and turn every frame from its
// second frame on, for the units standing on it.
class CTrackedMapObject : public CPropMapObject {
public:
    static constexpr std::int32_t kSize = 168;
    static constexpr std::uint16_t kFlags = 0x2;
    explicit CTrackedMapObject(std::uint16_t flags) : CPropMapObject(flags) {}
    void GetCellBounds(std::int32_t out[4]) const override { CMapObject::GetCellBounds(out); }
    void Update(const CStageModelBlock* model, float seconds) override;

    float previousPosition[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float previousYaw = 0.0f;
    std::uint32_t hasPrevious = 0;
};

// An object that plays one motion clip of the stage's motion set: the node's clip once from each reset, or
// the clip an event action starts, once or looping.
class CAnimatedMapObject : public CPropMapObject {
public:
    static constexpr std::int32_t kSize = 232;
    static constexpr std::uint16_t kFlags = 0x3;
    static constexpr std::uint16_t kNoMotion = 0xFFFF;
    explicit CAnimatedMapObject(std::uint16_t flags) : CPropMapObject(flags) {}
    void Reset(const CStageModelBlock* model, const std::uint8_t* placement) override;
    void Update(const CStageModelBlock* model, float seconds) override;
    // An event action's clip: played from its start, looping when asked, until the next one or a reset.
    void StartMotion(std::uint16_t id, bool loop);

    // The bound clip and the node it is sampled against.
    struct SSampler {
        const zuno::CMotionData* clip = nullptr;
        const zuno::S_SKELETON_BONE* bone = nullptr;
    };
    SSampler sampler;
    // The root sample's scale, rotation and translation.
    float rootScale[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    float rootRotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float rootTranslation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const zuno::CMotionData* clip = nullptr;
    std::uint16_t motionId = kNoMotion;
    float time = 0.0f;
    std::uint32_t looping = 0;
};

// A zone that a gimmick arms: while armed it launches a world attack at every eligible unit standing inside
// part 0's box (at any height), every frame.
class CTrapMapObject : public CPropMapObject {
public:
    static constexpr std::int32_t kSize = 148;
    static constexpr std::uint16_t kFlags = 0x3;
    static constexpr std::int32_t kAttackRow = 133;
    // The gimmick item flag that arms a trap standing in display state 0.
    static constexpr std::uint32_t kArmingItemFlag = 0x20;
    explicit CTrapMapObject(std::uint16_t flags) : CPropMapObject(flags) {}
    void Update(const CStageModelBlock* model, float seconds) override;
    // Arms or disarms the trap by its display state (and in state 0 by its gimmick and the units inside).
    void CheckTrap();
    // Whether the unit stands in the trap's cells and, in part 0's frame, inside its box across the ground.
    bool IsInside(const CUnit& unit) const;

    std::uint32_t triggered = 0;
};
