// The archive file of the picture shown after a lost battle: a texture file whose first texture's top-left
// 416 x 512 pixels are drawn.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kEndPictureFile = 4809;
