// Writes the stage's small records (game/stage/stage_records_format.h): the stage motion block and the
// switch sources.
#pragma once

#include <cstdint>
#include <vector>

namespace content {

// The motion block of a stage's base file: the clip count, their offsets and the clips (empty ones allowed).
std::vector<std::uint8_t> WriteStageMotionBlock(const std::vector<std::vector<std::uint8_t>>& clips);

struct SStageSwitchSource {
    std::uint16_t key = 0;
    std::uint8_t param = 0;
    std::uint8_t kind = 0;  // 0 toggle, 1 rotate forward, 2 rotate back
    std::uint8_t state = 0;
    std::uint16_t valueA = 0;
    std::uint16_t valueB = 0;
    std::int16_t angle = 0;
};
// Main data section 3: the count and the 12-byte records.
std::vector<std::uint8_t> WriteStageSwitchSources(const std::vector<SStageSwitchSource>& sources);

}  // namespace content
