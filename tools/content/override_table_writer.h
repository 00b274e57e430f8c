// The battle set-up override table (game/battle/override_table_format.h).
#pragma once

#include <cstdint>
#include <vector>

#include "game/battle/override_table_format.h"

namespace content {

// A table that overrides nothing: an identity record without values and six empty sections.
std::vector<std::uint8_t> WriteEmptyOverrideTable();

}  // namespace content
