// Texture pack files, shared by the reader (ui/resources/texture_pack.cpp) and the writer
// (tools/content/texture_pack_writer.cpp).
//
// Little-endian: u32 item count, then one u32 offset per item from the start of the file; item i runs
// from its offset to the next item's offset, the last one to the end of the file. Every item is a whole
// texture file image.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kTexturePackCountBytes = 4;
inline constexpr std::uint32_t kTexturePackOffsetBytes = 4;
