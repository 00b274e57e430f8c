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

    // Damage: the bases by attacker (a player's attack; attacker class 0-1, 2, 3, 4 and above), the global
    // percentage, the side levels and their switch, and the percentages by class (index class + 1).
    static constexpr int kClassPercents = 8;
    static constexpr int kSides = 4;
    static constexpr int kComboSteps = 10;
    float damageBasePlayer;
    float damageBaseLeader;
    float damageBaseOfficer;
    float damageBaseClass3;
    float damageBaseSoldier;
    std::uint16_t globalDamagePercent;
    std::uint8_t sideLevelsOn;
    std::int16_t sideLevel[kSides];
    std::uint16_t damageToPlayerPercent[kClassPercents];  // by attacker class + 1
    std::uint16_t playerDamagePercent[kClassPercents];    // by defender class + 1
    float soldierByLeaderPercent;
    float leaderByNonPlayerPercent;
    // Percentages added to or taken from the damage modifier.
    float strongAttackBonus;
    float gaugeFullDefence;
    float flaggedHitBonus;
    float stunnedBonus;
    float attr0Defence;
    float comboBonus[kComboSteps];  // factors by the per-player hit counter
    std::uint8_t noDamage;
    std::uint8_t playersCannotDie;
    // Special-gauge gain factors of a struck unit, and the gain factors of its attacker.
    float specialGainLow;
    float specialGainStrong;
    float specialGainStrongSoldier;
    float attackerGainBase;
    float attackerGainLow;
    float attackerGainStrong;
    float attackerGainStrongSoldier;
    // Stun and hold timing in frames; the stun gauge's recovery per frame.
    float stunRecoveryDelay;
    float stunRecoveryRate;
    float specialPhaseStunPercent;
    float holdTime;

    // Ailment durations in frames: 0x1, 0x80, the holding group (0x2, 0x4, 0x8, 0x4000, 0x20000), the
    // timer-3 group (0x10, 0x20, 0x40), tracking, 0x8000 and 0x100000.
    static constexpr int kHoldAilments = 5;
    static constexpr int kTimer3Ailments = 3;
    float ailment1Time;
    float ailment80Time;
    float holdAilmentTime[kHoldAilments];
    float timer3AilmentTime[kTimer3Ailments];
    float trackAilmentTime;
    float ailment8000Time;
    float ailment100000Time;

    // The hit reactions' values: the knock-back speed of a ground launch of type 8, the frames a knock-back
    // over a distance travels on the ground, and the frames of the unit's hit timers after a player's attack
    // and under ailment 0x100000.
    float kind8KnockbackSpeed;
    float groundKnockbackTime;
    float playerHitTime;
    float ailmentHitTime;
};

// What a battle starts with until the battle's tables give other values: the fixed bank limits, neutral
// damage and gain factors, and the combat and knock-back timings below; the other movement values are 0.
constexpr UnitActionTuning DefaultUnitActionTuning() {
    UnitActionTuning tuning = {};
    tuning.maxBank = 0.78539816f;  // pi / 4
    tuning.bankRate = 0.05f;
    tuning.bankThreshold = 0.17453292f;  // 10 degrees
    // Every attacker class strikes with the same base, at the full global percentage.
    tuning.damageBasePlayer = 1.0f;
    tuning.damageBaseLeader = 1.0f;
    tuning.damageBaseOfficer = 1.0f;
    tuning.damageBaseClass3 = 1.0f;
    tuning.damageBaseSoldier = 1.0f;
    tuning.globalDamagePercent = 100;
    // Side levels are off and equal: no level-difference factor.
    tuning.sideLevelsOn = 0;
    // No class takes more or less than its computed damage.
    for (std::uint16_t& percent : tuning.damageToPlayerPercent) percent = 100;
    for (std::uint16_t& percent : tuning.playerDamagePercent) percent = 100;
    tuning.soldierByLeaderPercent = 100.0f;
    tuning.leaderByNonPlayerPercent = 100.0f;
    // A strong attack, a flagged hit and a stunned target each add a fifth; a full gauge and an action
    // with attribute 0 take half away.
    tuning.strongAttackBonus = 20.0f;
    tuning.gaugeFullDefence = 50.0f;
    tuning.flaggedHitBonus = 20.0f;
    tuning.stunnedBonus = 20.0f;
    tuning.attr0Defence = 50.0f;
    // Each hit of a combo adds a tenth, from 1.0 for the first hit to 1.9 from the tenth on.
    for (int i = 0; i < UnitActionTuning::kComboSteps; ++i)
        tuning.comboBonus[i] = 1.0f + 0.1f * static_cast<float>(i);
    // Damage applies and players can fall.
    tuning.noDamage = 0;
    tuning.playersCannotDie = 0;
    // A struck unit gains its hit's power, a strong hit from a leader or officer twice that; its attacker
    // gains half the power.
    tuning.specialGainLow = 1.0f;
    tuning.specialGainStrong = 2.0f;
    tuning.specialGainStrongSoldier = 1.5f;
    tuning.attackerGainBase = 0.5f;
    tuning.attackerGainLow = 1.0f;
    tuning.attackerGainStrong = 2.0f;
    tuning.attackerGainStrongSoldier = 1.5f;
    // The stun gauge waits two seconds, then refills 0.5 per frame; a special-phase hit stuns at half
    // strength; a hold lasts three seconds.
    tuning.stunRecoveryDelay = 120.0f;
    tuning.stunRecoveryRate = 0.5f;
    tuning.specialPhaseStunPercent = 50.0f;
    tuning.holdTime = 180.0f;
    // Ailments last five seconds, the holding ones three, tracking ten.
    tuning.ailment1Time = 300.0f;
    tuning.ailment80Time = 300.0f;
    for (float& time : tuning.holdAilmentTime) time = 180.0f;
    for (float& time : tuning.timer3AilmentTime) time = 300.0f;
    tuning.trackAilmentTime = 600.0f;
    tuning.ailment8000Time = 300.0f;
    tuning.ailment100000Time = 300.0f;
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
    // 1: the units' stage step sweeps them against the stage (0 while the battle has no stage).
    std::uint8_t stageCollision;
    // The special mode's drain rates (for player-side units, for the others), its timer and the charge delay,
    // the last two in frames.
    float specialDrainRates[2];
    float specialModeTimer;
    float chargeDelay;
    UnitActionTuning tuning;
};
