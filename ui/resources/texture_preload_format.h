// The texture files that the preload table and the texture request queue read by number, shared by the
// readers (ui/resources/texture_preload_table.cpp, ui/resources/texture_request_queue.cpp) and the sample
// tree (tools/content/sample_ui_pictures.cpp). Each is a plain texture file.
#pragma once

#include <cstdint>

#include "ui/widgets/portrait_plate_format.h"

// The per-language preload block is the block of character portraits: entry i is base + i, the base chosen
// by the interface language in the order English (and any other), French, Italian, German, Spanish.
inline constexpr std::uint32_t kPreloadBlockCount = kPortraitRowCount;
inline constexpr std::uint32_t kPreloadBlockBases[5] = {
    kPortraitFileBase, kPortraitFileBase + kPortraitRowCount, kPortraitFileBase + 2 * kPortraitRowCount,
    kPortraitFileBase + 3 * kPortraitRowCount, kPortraitFileBase + 4 * kPortraitRowCount};

// The nine numbered request files: number n is file 3549 + n.
inline constexpr std::uint32_t kRequestFileBase = 3549;
inline constexpr std::uint32_t kRequestFileCount = 9;
