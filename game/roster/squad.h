// Least form: only what the roster's frame passes read; the squad's orders, members, strength checks and
// gate returns do nothing yet.
// A squad: one troop of the battle, a leader slot and up to seven member slots that hold unit controllers
// while the troop is on the field, and pooled strength counters that keep its strength while it is not. The
// battle roster owns every squad in its squad table; an officer owns a ring of them.
#pragma once

#include <cstdint>

class COfficer;
class CSquadAi;
class CUnitController;

class CSquad {
public:
    static constexpr std::uint32_t kActive = 0x1;
    static constexpr std::uint32_t kPlayerSquad = 0x2;
    static constexpr std::uint32_t kOfficerLed = 0x4;
    static constexpr std::uint32_t kAtGate = 0x8;
    static constexpr std::uint32_t kOutOfPlay = 0x10;
    static constexpr std::uint32_t kLeaderLost = 0x20;
    static constexpr std::uint32_t kSpawned = 0x40;
    static constexpr std::uint32_t kSlots = 8;

    // ---- read and stepped by the roster's frame passes ----
    void PlaceAt(float x, float z);
    int UsesTightCrowdLimit() const;
    int AreMembersOnGoalCell() const;
    int DespawnMembers();
    // The strength and combat checks of the sliced squad pass.
    void TryReturnThroughGate();
    void CheckLowStrength(std::int32_t low, std::int32_t high, std::int32_t warning);
    void CheckRally();

    std::uint32_t flags = 0;
    std::uint8_t team = 0;
    std::uint8_t kind = 0;
    std::uint8_t memberCount = 0;
    std::uint8_t membersLeft = 0;
    std::int32_t leaderMax = 0;
    std::int32_t leaderStrength = 0;
    std::int32_t leaderPrevious = 0;
    std::int32_t poolMax = 0;
    std::int32_t poolStrength = 0;
    float position[2] = {};
    std::int32_t routeCell[2] = {};
    float spawnCooldown = 0.0f;
    float moveCredit = 0.0f;
    float engageTimer = 0.0f;
    float replanTimer = 0.0f;
    COfficer* leader = nullptr;
    CUnitController* members[kSlots] = {};
    CSquadAi* handle = nullptr;
    std::uint32_t ownIndex = 999;
};
