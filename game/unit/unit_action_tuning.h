// The battle-wide tuning of the units' action and movement steps, and the unit values of the frame block
// that every worker channel receives a copy of: the battle frame copies the tuning and the frame's steps
// into it before the movement pass, and the jobs read only their channel's copy.
#pragma once

#include <cstdint>

// A launch: its speed in world units per 1/60 s, its angle in degrees and, for the approach launch, the
// gravity it flies under.
struct SUnitLaunchTuning {
    float speed;
    float angle;
    float gravity;
};

struct UnitActionTuning {
    // The movement step's values.
    float dashSpeedFactor;
    float knockbackFrictionGround;
    float knockbackFrictionGroundType8;
    float knockbackFrictionAir;
    float knockbackFrictionAirType8;
    float brakeDeceleration;
    float aimAssistAngle;  // degrees
    float approachSpeed;
    float approachArcAngle;  // degrees
    SUnitLaunchTuning jumpLaunches[2];
    SUnitLaunchTuning approachLaunch;
    float knockDownGaugeCost;
    float maxBank;
    float bankRate;  // per 1/60 s
    float bankThreshold;
};

// What a battle starts with: the fixed bank limits (pi / 4, 0.05 and 10 degrees), the rest 0 until the
// battle's tables give them.
constexpr UnitActionTuning DefaultUnitActionTuning() {
    UnitActionTuning tuning = {};
    tuning.maxBank = 0.78539816f;
    tuning.bankRate = 0.05f;
    tuning.bankThreshold = 0.17453292f;
    return tuning;
}

// The units' part of the frame block.
struct SUnitFrameValues {
    // flags: the condition words read 0x1, 0x2, 0x8 and 0xa; 0x8 also stops charging; 0x80 gives units
    // with a running player-time timer the player step.
    static constexpr std::uint32_t kFlagNoCharging = 0x8;
    static constexpr std::uint32_t kFlagPlayerTime = 0x80;

    // The step of the frame for units, and for units with collision priority.
    float unitStep;
    float playerStep;
    float slowFactor;
    float speedUpFactor;
    std::uint32_t frameCounter;
    std::uint32_t flags;
    // 1: root motion's forward part is scaled by the unit's motion speed.
    std::uint8_t distanceScaling;
    // 1: computer units' special mode does not drain.
    std::uint8_t pauseDrain;
    // The special mode's drain rates (for player-side units, for the others), its timer and the charge delay,
    // the last two in frames.
    float specialDrainRates[2];
    float specialModeTimer;
    float chargeDelay;
    UnitActionTuning tuning;
};
