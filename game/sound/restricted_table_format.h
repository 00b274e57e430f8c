// The restricted-mode table (archive file 2534): from byte 16, one byte per bank-0 sound id 0..127;
// 0 lets the sound play in restricted mode.
#pragma once

#include <cstdint>

struct SRestrictedTableLayout {
    static constexpr std::uint32_t kFirstId = 16;
    static constexpr std::uint32_t kIdCount = 128;
    static constexpr std::uint32_t kBytes = kFirstId + kIdCount;
};
