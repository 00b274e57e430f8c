// The battle parameter table (game/battle/battle_param_table_format.h).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "game/battle/battle_param_table_format.h"

namespace content {

// A table holding each (index, value) pair given, 0.0 elsewhere up to the highest index, behind a zeroed
// header.
std::vector<std::uint8_t> WriteBattleParamTable(const std::vector<std::pair<std::uint32_t, float>>& values);

}  // namespace content
