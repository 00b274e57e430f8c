// One entry of a player's camera request queue: a camera setting, a path of keyframes or a return entry.
#pragma once

#include <cstdint>

#include "game/camera/camera_setting.h"

class CUnit;

class CCameraRequest {
public:
    // flags: the special target is the one to aim at.
    static constexpr std::uint32_t kFlagSpecialTarget = 0x4000;

    // The special target while its flag is set and it exists, else the locked unit, else the target unit.
    CUnit* GetTargetUnit() const;

    // The camera the request asks for; its first 13 words are the position slot.
    CCameraSetting setting;
    // The setting's unset position values come from the camera shown when the request starts.
    std::int32_t fillFromCamera = 0;
    // Queueing also queues a one-keyframe path onto the unit's bone.
    std::int32_t onBone = 0;
    std::int32_t word0 = 0;
    // Starting the request plays the request sound.
    std::int32_t playSound = 0;
    // The path of a keyframe request.
    CCameraKeyframeSet keyframes;
    // 1: a setting request; 1: a return entry; both 0: a path of keyframes.
    std::int32_t isSetting = 0;
    std::int32_t isReturn = 0;
    std::int32_t word1 = 0;
    std::uint32_t flags = 0;
    CUnit* specialTarget = nullptr;
    CUnit* lockedUnit = nullptr;
    CUnit* targetUnit = nullptr;
};
