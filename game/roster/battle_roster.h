// Least form: the roster makes, saves, restores, withdraws and releases no officers or units and runs no
// phase; it answers the player's officer from the list that the roster code fills; its post-move and
// per-frame steps, event-scene preparation and officer-flag clearing only record their call.
// The battle roster: officers and their units.
#pragma once

#include <cstdint>

class COfficer;
class CBattlePlayer;
class CUnitController;

namespace zuno {
class IMemoryAllocator;
}

class CBattleRoster {
public:
    // Releases the roster's units (session release).
    void ReleaseUnits();
    // Called before the roster is freed.
    void Release();
    // The roster's part of the snapshot, or null.
    void RestoreFromSnapshot(const std::uint8_t* part);
    // A resumed battle: the stage objects of the roster's areas, then the roster's state.
    void CreateAreaStageObjects();
    void RestoreState();
    // Requests the resources of the roster's characters from the resource pools.
    void RequestCharacterResources();
    // Every deployed, undefeated officer leaves the field while the battle is held still.
    void WithdrawDeployedOfficers();

    // The player's officer; the first officer when the player's index is out of range, null without
    // officers.
    COfficer* GetPlayerOfficer(std::uint32_t player) const;

    zuno::IMemoryAllocator* owner = nullptr;
    // The officer list in roster order and the officer index of each player; the roster code fills them.
    COfficer* officers = nullptr;
    std::uint32_t officerCount = 0;
    std::uint16_t playerOfficers[2] = {};

    // The human players' entries: player 0, and player 1 in two-player battles.
    static constexpr std::uint32_t kPlayerCapacity = 2;
    CBattlePlayer* players[kPlayerCapacity] = {};
    std::uint32_t playerCount = 0;
    // The roster's part of the mid-battle image at start: its end, or null when it does not fit before limit.
    std::uint8_t* WriteSnapshot(std::uint8_t* start, std::uint8_t* limit) const;
    // The battle frame's step after the movement pass, with the scaled step.
    void PostMoveStep(float step);
    // The roster's two per-frame steps with the scaled step, before the unit pass.
    void StepOfficers(float step);
    void StepSquads(float step);
    // Readies the officers for an event scene about to start; after it, their flags are cleared.
    void PrepareEventScene();
    void ClearOfficerFlags();
    // The phase of the battle frame chosen by the mission state word (0 to 4), with the scaled step.
    void RunPhase(std::uint32_t missionState, float step);
    // Cleared at the start of each battle frame's phase.
    std::uint8_t frameByte = 0;
};

// Creates the roster once on the allocator; null on failure.
CBattleRoster* CreateBattleRoster(zuno::IMemoryAllocator* allocator);
// Releases the units and the roster and frees it; nothing when there is none.
void ReleaseBattleRoster();
CBattleRoster* GetBattleRoster();

// A human player's entry of the roster: the player's officer and unit controller.
class CBattlePlayer {
public:
    COfficer* officer = nullptr;
    CUnitController* controller = nullptr;
};
