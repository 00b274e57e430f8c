// The motion mask table, archive file 20, with the game database's header (a u32 motion count in 16
// bytes), then one 176-byte record per motion: the u16 mask of each motion set s at +2s.
#pragma once

#include <cstdint>

#include "game/data/game_database_format.h"

inline constexpr std::uint32_t kMotionMaskFileId = 20;

struct SMotionMaskLayout {
    static constexpr std::uint32_t kBytes = 176;
    static constexpr std::uint32_t kMaskBytes = 2;
};
