// The restricted-mode table (game/sound/restricted_table_format.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace content {

// The table in which the listed bank-0 sound ids (128 and above ignored) may play and every other id may
// not.
std::vector<std::uint8_t> WriteRestrictedTable(std::span<const std::uint8_t> allowedIds);

}  // namespace content
