// The UI colour table: 141 colours of four bytes (R, G, B, A) by index. Text colours, outlines and the
// title bar name their colours by index into it; entries 17 to 20 are the colours of the text colour codes.
// Loaded at UI start-up; until then, and where the file falls short, every colour is transparent black.
#pragma once

#include <cstdint>

#include "draw2d/text/ui_color_table_format.h"

inline std::uint8_t UiColorTable[kUiColorCount][4] = {};

// Clears the table and fills it from archive file 12860; 0 when the file cannot be loaded.
std::int32_t LoadUiColorTable();
// Clears the table and fills it, in file order, with the whole records the image holds, at most 141.
void ReadUiColorTable(const void* image, std::uint32_t size);
