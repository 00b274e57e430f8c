// Least form: the AI and player steps, the driver, brain, frame-sync and remote steps do nothing, no
// controller event is raised and a move target is only kept.
// A unit controller of the battle roster: the officer it commands for, its unit, its state word and the two
// 16-bit combat values that a level-up replaces. The whole controller comes with the roster.
#pragma once

#include <cstdint>

#include "app/math/math_types.h"

class COfficer;
class CUnit;
class CUnitDriver;

class CUnitController {
public:
    static constexpr std::uint32_t kStateBit23 = 0x800000;

    int HasStateBit23() const { return (stateWord & kStateBit23) != 0 ? 1 : 0; }
    // Each stores the value clamped to 1..10,000 as the first or second combat value and returns it.
    std::uint32_t SetStatA(std::uint32_t value);
    std::uint32_t SetStatB(std::uint32_t value);

    std::uint32_t stateWord = 0;
    std::uint16_t combatValues[2] = {};
    // The character the unit plays; kNoCharacter for none.
    static constexpr std::uint8_t kNoCharacter = 255;
    std::uint8_t characterId = kNoCharacter;
    COfficer* officer = nullptr;
    CUnit* unit = nullptr;

    // The movement pass's controller steps: the computer's for a non-player unit, the pad's for a player's.
    void AiStep();
    void PlayerStep();
    // Raises `event` for the controller when its officer is defeated; 1 when raised.
    int RaiseEventIfOfficerDefeated(std::int32_t event, std::int32_t argument);
    // The point the controller's unit is to move to.
    void SetMoveTarget(const zuno::S_VECTOR4& target);
    zuno::S_VECTOR4 moveTarget = {};
    // Below 2 until the officer's banner has been shown.
    static constexpr std::uint8_t kBannerShown = 2;
    std::uint8_t bannerState = 0;

    // ---- read and stepped by the roster's frame passes ----
    static constexpr std::uint32_t kStatePlayerCharacter = 0x2;
    static constexpr std::uint32_t kStateDefeated = 0x4;
    static constexpr std::uint32_t kStateRepresentative = 0x40;
    static constexpr std::uint32_t kStateHumanControlled = 0x80;
    static constexpr std::uint32_t kStateRemote = 0x400;
    static constexpr std::uint32_t kStateHealthChanged = 0x4000000;
    static constexpr std::uint32_t kStateOutOfAction = 0x8000000;
    std::uint32_t state = 0;
    std::uint8_t unitClass = 0;
    std::int32_t maxHealth = 0;
    std::int32_t health = 0;
    std::int32_t healthTrail = 0;
    float zeroHealthTime = 0.0f;
    std::uint32_t poolIndex = 0;
    // The unit driver that lists who engages this controller, and its per-frame steps.
    CUnitDriver* driver = nullptr;
    void AddDriverFrameTime(float dt);
    void UpdateDriver();
    void FrameSync(float dt);
    void RefreshStats();
    void BrainTick();
    void UpdateBrain(float dt);
    // The human-controlled brain's first check; false when it fails.
    bool CheckHumanBrain();
    void RunHumanFollowUp();
    void RemoteStep();
    void ResetBrainWorkingBlock();
    // Set when the human-controlled brain's first check failed.
    std::uint8_t humanCheckFailed = 0;
};
