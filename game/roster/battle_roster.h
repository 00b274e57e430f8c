// Least form: the roster makes, restores, withdraws and releases no officers or units and runs no phase; it
// answers the player's officer from the list that the roster code fills.
// The battle roster: officers and their units.
#pragma once

#include <cstdint>

class COfficer;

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
