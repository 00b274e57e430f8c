// Compressed file images as the game inflates them (app/compressed_image_format.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "app/compressed_image_format.h"

namespace content {

// The whole image; every chunk but the last inflates to exactly 32,768 bytes. No data writes only the
// leading four bytes and the end size. Empty only when zlib fails.
std::vector<std::uint8_t> WriteCompressedImage(std::span<const std::uint8_t> data);

}  // namespace content
