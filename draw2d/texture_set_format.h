// Texture-set layout files and the texture sets' file ids, shared by the reader (draw2d/texture_set.cpp)
// and the writer (tools/content/texture_set_layout_writer.cpp).
//
// Layout file (little-endian): byte 0 is "C" for entries of 20 bytes (any other value: 16 bytes); the u32 at
// offset 20 is the entry count; entries start at offset 32, each x, y, width, height (i32, texture pixels)
// and, in the 20-byte form, a fifth i32. The other header bytes are not read.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t kLayoutWideTag = 'C';
inline constexpr std::uint32_t kLayoutCountOffset = 20;
inline constexpr std::uint32_t kLayoutEntriesOffset = 32;
inline constexpr std::uint32_t kLayoutEntryBytes = 16;
inline constexpr std::uint32_t kLayoutWideEntryBytes = 20;

// The UI's three process-wide sets by the id of their English texture file. A set's texture file is
// base + 26 L and its layout file the next id, L being 0 for English (and any other language), 1 French,
// 2 Italian, 3 German, 4 Spanish.
inline constexpr std::uint32_t kTextureSetLanguageStep = 26;
inline constexpr std::uint32_t kUiAtlasTextureBase = 3569;
inline constexpr std::uint32_t kUiSetBTextureBase = 3571;
inline constexpr std::uint32_t kUiSetCTextureBase = 3583;
// The battle result's sprite set (frames, plates, icons), loaded by the result state while it runs.
inline constexpr std::uint32_t kResultSetTextureBase = 3577;
