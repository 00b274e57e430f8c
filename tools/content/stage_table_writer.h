// Stage tables (lighting preset files of patterned bytes, for tests that move records whole) and the stage
// camera table.
#pragma once

#include <cstdint>
#include <vector>

#include "app/stage_table_format.h"
#include "game/stage/lighting_preset_format.h"

namespace content {

// count preset records; byte j of record i holds (seed + i + j) & 0xFF, so that records differ.
std::vector<std::uint8_t> WriteStageTable(std::uint32_t count, std::uint8_t seed);
// count zeroed camera records.
std::vector<std::uint8_t> WriteStageCameraTable(std::uint32_t count);

}  // namespace content
