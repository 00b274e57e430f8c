// The files of the running battle's mission data as the battle set-up of the progress record names them: the
// scenario's mission file, the stage's set-up resource and the mission files of the additional entries.
#pragma once

#include <cstdint>

struct SMissionFileNumbers {
    static constexpr std::uint32_t kMaxSubMissions = 13;

    // The mission file's stage-file number (the scenario) and the stage set-up's resource number (the stage
    // index, added to 12349).
    std::uint16_t mission = 0;
    std::uint16_t setup = 0;
    // The entries' mission data numbers, in list order.
    std::uint16_t subMissions[kMaxSubMissions] = {};
    std::uint8_t subMissionCount = 0;
};

// From the battle section's copy of the set-up; all zero without a progress record. An entry outside the
// entry table gives its number as it stands.
SMissionFileNumbers GetMissionFileNumbers();
