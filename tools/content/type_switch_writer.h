// Type switch files (game/event/type_switch_format.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace content {

// One record per switch byte, for types 0 on; the unread bytes of each record are 0.
std::vector<std::uint8_t> WriteTypeSwitchFile(std::span<const std::uint8_t> switches);
// A file that switches every one of `types` types on.
std::vector<std::uint8_t> WriteAllOnTypeSwitchFile(std::uint32_t types);

}  // namespace content
