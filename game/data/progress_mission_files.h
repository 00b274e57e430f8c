// Least form: the progress record does not yet carry the set-up number or the sub-mission list: the mission
// file is the battle's stage entry, the set-up number 0 and the list empty.
// The files of the running battle's mission data as the progress record names them.
#pragma once

#include <cstdint>

struct SMissionFileNumbers {
    static constexpr std::uint32_t kMaxSubMissions = 13;

    // The mission file's stage-file number and the stage set-up's resource number (added to 12349).
    std::uint16_t mission = 0;
    std::uint16_t setup = 0;
    std::uint16_t subMissions[kMaxSubMissions] = {};
    std::uint8_t subMissionCount = 0;
};

// All zero without a progress record.
SMissionFileNumbers GetMissionFileNumbers();
