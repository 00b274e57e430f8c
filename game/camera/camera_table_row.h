// A row of the game database's camera table: what a unit's action asks of the player's camera. Loaded rows
// carry their angles in radians and their three times in seconds; a value of 65535.0 or more is not given.
#pragma once

#include <cstddef>
#include <cstdint>

struct CCameraTableRow {
    std::uint32_t flags;
    // The event camera data of the character resources' camera list; above 0xFFFE the row's values go to the
    // follow camera.
    std::uint32_t eventCamera;
    float startYaw;
    float startPitch;
    float startRoll;
    float startRight;
    float startHeight;
    float startForward;
    float startFov;
    float startDistance;
    float endYaw;
    float endPitch;
    float endRoll;
    float endRight;
    float endHeight;
    float endForward;
    float endFov;
    float endDistance;
    float duration;
    float hold;
    float returnTime;
    std::uint16_t next;  // 0xFFFF: none
    std::int16_t boneColumn;  // -1: none
    std::uint32_t importance;
    float speed;
};
static_assert(sizeof(CCameraTableRow) == 96);
static_assert(offsetof(CCameraTableRow, startYaw) == 8);
static_assert(offsetof(CCameraTableRow, next) == 84);
static_assert(offsetof(CCameraTableRow, speed) == 92);
