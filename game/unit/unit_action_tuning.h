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
    // The movement step's values. The knock-back frictions (per 1/60 s) are also the decelerations that the
    // hit reactions plan a knock-back with: ground, air (an air reaction) and air type 8 (an aimed launch).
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
    // The hit reactions' values: the knock-back speed of a ground launch of type 8, the frames a knock-back
    // over a distance travels on the ground, and the frames of the unit's hit timers after a player's attack
    // and under ailment 0x100000.
    float kind8KnockbackSpeed;
    float groundKnockbackTime;
    float playerHitTime;
    float ailmentHitTime;
};

// What a battle starts with: the fixed bank limits (pi / 4, 0.05 and 10 degrees), the knock-back values
// below, the rest 0 until the battle's tables give them.
constexpr UnitActionTuning DefaultUnitActionTuning() {
    UnitActionTuning tuning = {};
    tuning.maxBank = 0.78539816f;
    tuning.bankRate = 0.05f;
    tuning.bankThreshold = 0.17453292f;
    // A ground knock-back of speed 20 stops in 20 frames.
    tuning.knockbackFrictionGround = 1.0f;
    tuning.knockbackFrictionGroundType8 = 1.0f;
    // In the air a knock-back keeps most of its speed until the unit lands.
    tuning.knockbackFrictionAir = 0.25f;
    tuning.knockbackFrictionAirType8 = 0.25f;
    // A type-8 ground launch slides at a fixed speed, as far as a medium hit knocks.
    tuning.kind8KnockbackSpeed = 20.0f;
    // A knock-back over a row's distance lasts a third of a second on the ground.
    tuning.groundKnockbackTime = 20.0f;
    // Half a second of hit timers after a player's attack and under ailment 0x100000.
    tuning.playerHitTime = 30.0f;
    tuning.ailmentHitTime = 30.0f;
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
