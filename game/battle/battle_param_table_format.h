// The battle parameter table, archive file 5858, little-endian: a 16-byte header that is not read, then
// parameter i as a 32-bit float at byte 16 + 4i.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kBattleParamTableFileId = 5858;

struct SBattleParamTableLayout {
    static constexpr std::uint32_t kHeaderBytes = 16;
    static constexpr std::uint32_t kValueBytes = 4;
};
