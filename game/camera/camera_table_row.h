// A row of the game database's camera table: what a unit's action asks of the player's camera. Loaded rows
// carry their angles in radians and their three times in seconds; a value of 65535.0 or more is not given.
#pragma once

#include <cstddef>
#include <cstdint>

struct CCameraTableRow {
    // The 19 camera values, startYaw to returnTime.
    static constexpr int kValueCount = 19;
    static constexpr float kNotGiven = 65535.0f;
    static constexpr std::uint16_t kNoRow = 0xFFFF;
    static constexpr std::uint32_t kNoEventCamera = 0xFFFFFFFF;
    // flags: hold the event camera's last view; the turn-behind input stays active; not restarted while
    // applied; no obstruction or ground clamp; applies to a unit not flagged for camera rows; holds the
    // player; needs the followed unit's camera-row status; disabled.
    static constexpr std::uint32_t kFlagHoldView = 0x10;
    static constexpr std::uint32_t kFlagTurnBehind = 0x800;
    static constexpr std::uint32_t kFlagNoRestart = 0x1000;
    static constexpr std::uint32_t kFlagNoClamp = 0x2000;
    static constexpr std::uint32_t kFlagAnyUnit = 0x8000;
    static constexpr std::uint32_t kFlagHoldsPlayer = 0x800000;
    static constexpr std::uint32_t kFlagNeedsStatus = 0x2000000;
    static constexpr std::uint32_t kFlagDisabled = 0x4000000;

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
    std::uint32_t importance;  // 0 to 100
    // The playback speed of the row's event camera.
    float speed;
};
static_assert(sizeof(CCameraTableRow) == 96);
static_assert(offsetof(CCameraTableRow, startYaw) == 8);
static_assert(offsetof(CCameraTableRow, next) == 84);
static_assert(offsetof(CCameraTableRow, importance) == 88);
static_assert(offsetof(CCameraTableRow, speed) == 92);
