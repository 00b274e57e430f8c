// Least form: the event groups hold no events: preparing and starting them does nothing, and releasing them
// clears their count.
// The mission's event groups: prepared and started with a battle, released when its session ends.
#pragma once

#include <cstdint>

struct SMissionEventGroups {
    std::int32_t groupCount;
};

// Prepares the mission's event groups with the session's resume word.
void PrepareMissionEvents(std::uint32_t resume);
// Starts the mission's events of a fresh battle.
void StartMissionEvents();
