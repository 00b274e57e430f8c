// Texture pack files (ui/resources/texture_pack_format.h): the item count, the offset table, then the
// items one after the other.
#pragma once

#include <cstdint>
#include <vector>

namespace content {

std::vector<std::uint8_t> WriteTexturePack(const std::vector<std::vector<std::uint8_t>>& items);

}  // namespace content
