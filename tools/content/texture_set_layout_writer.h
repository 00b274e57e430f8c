// Texture-set layout files (draw2d/texture_set_format.h): a 32-byte header whose first byte tells the
// entry size and whose u32 at offset 20 is the entry count, then the entries from offset 32.
#pragma once

#include <cstdint>
#include <vector>

namespace content {

struct STextureSetLayoutEntry {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Written in the 20-byte form only.
    std::int32_t extra = 0;
};

// 20-byte entries (first byte "C") when wide, else 16-byte entries (first byte 0).
std::vector<std::uint8_t> BuildTextureSetLayout(const std::vector<STextureSetLayoutEntry>& entries,
                                                bool wide);

}  // namespace content
