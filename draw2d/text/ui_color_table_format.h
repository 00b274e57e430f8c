// The UI colour table file (archive file 12860), shared by the reader (draw2d/text/ui_color_table.cpp) and
// the writer (tools/content/ui_color_table_writer.cpp): 141 records of four bytes, red, green, blue and
// alpha, from offset 0. Nothing else is read.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kUiColorTableFileId = 12860;
inline constexpr std::int32_t kUiColorCount = 141;
inline constexpr std::uint32_t kUiColorRecordBytes = 4;
inline constexpr std::uint32_t kUiColorTableBytes = kUiColorCount * kUiColorRecordBytes;
