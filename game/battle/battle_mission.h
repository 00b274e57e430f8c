// Least form: the mission builds no roster, starts no events and restores nothing from a snapshot.
// The battle mission state; it keeps the word a battle start clears.
#pragma once

#include <array>
#include <cstdint>

#include "game/event/mission_events.h"

namespace zuno {
class IMemoryAllocator;
}

class CBattleMission {
public:
    static constexpr std::uint32_t kAllySlots = 16;
    static constexpr std::uint16_t kNoOfficer = 999;
    // Mission states: ended (by the won and lost handlers, or by a scene state that leaves the battle), and
    // prepared with the battle not started.
    static constexpr std::uint32_t kStateEnded = 4;
    static constexpr std::uint32_t kStatePrepared = 6;
    using AllyList = std::array<std::uint16_t, kAllySlots>;

    // Builds the roster of a fresh battle; 0 on failure.
    int BuildRoster();
    // Before a resume.
    void Initialize();
    // Rebuilds the mission from its restored bytes.
    void RestoreFromSnapshot();
    // The event groups' part of the snapshot, or null.
    void RestoreEventGroups(const std::uint8_t* part);
    // Starts the mission itself after its events.
    void StartEvents();
    // Releases the mission's contents before it is freed.
    void ReleaseMission();
    // Releases the event groups on session end (with the mission events).
    void ReleaseEventGroups();

    // Decides which per-frame handler of the mission runs.
    std::uint32_t state = kStatePrepared;
    zuno::IMemoryAllocator* owner = nullptr;
    zuno::IMemoryAllocator* dataAllocator = nullptr;
    // Carried over from the previous battle; a battle start clears it.
    std::uint32_t carriedOverWord = 0;
    SMissionEventGroups eventGroups = {};
    // Seconds since the mission started.
    float missionTimer = 0.0f;
    // Non-zero once the mission has started.
    std::uint8_t started = 0;
    // Set by the event-camera action: units, AI and input hold still while it is set.
    std::uint8_t eventCameraActive = 0;
    // Each player's allied officers as roster officer indexes, kNoOfficer for an empty slot.
    std::array<AllyList, 2> allyOfficers = {EmptyAllyList(), EmptyAllyList()};
    // The officers of all the mission's officer groups.
    std::uint32_t officerCount = 0;

private:
    static constexpr AllyList EmptyAllyList() {
        AllyList list{};
        list.fill(kNoOfficer);
        return list;
    }
};

// Creates the mission once on the first allocator (pool 5), its data on the second (pool 6); null on failure.
CBattleMission* CreateBattleMission(zuno::IMemoryAllocator* allocator, zuno::IMemoryAllocator* dataAllocator);
// Releases the event groups and the mission, then frees it; nothing when there is none.
void ReleaseBattleMission();
CBattleMission* GetBattleMission();
