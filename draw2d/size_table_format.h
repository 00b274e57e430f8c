// Size tables, shared by the reader (draw2d/canvas_2d.cpp) and the writer
// (tools/content/size_table_writer.cpp), and the canvas's file ids.
//
// Size table (little-endian): u32 entry count at offset 0, 12 bytes not read, then `count` entries of
// {u32 width, u32 height} (design pixels) from offset 16. Nothing past 16 + 8 x count is read.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kSizeTableHeadBytes = 16;
inline constexpr std::uint32_t kSizeTableEntryBytes = 8;

// The canvas's frame texture (images 3 to 7 used), its size table (0 side tail, 1 top tail, 2 border strip)
// and the canvas texture.
inline constexpr std::uint32_t kCanvasFrameTextureFileId = 12942;
inline constexpr std::uint32_t kCanvasSizeTableFileId = 12943;
inline constexpr std::uint32_t kCanvasTextureFileId = 12951;
inline constexpr std::uint32_t kCanvasFrameImageCount = 8;
