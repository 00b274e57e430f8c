// The effect list file: a u32 entry count N, then N u32 offsets from the start of the file. Entry i runs
// from its offset to the next entry's offset (the last to the end of the file), the offsets in ascending
// order. An entry is a 16-byte header whose u32 at offset 4 is the size of the effect file image that
// follows it.
#pragma once

#include <cstdint>

struct SEffectListLayout {
    static constexpr std::uint32_t kCount = 0;
    static constexpr std::uint32_t kOffsets = 4;
    static constexpr std::uint32_t kOffsetBytes = 4;
};

struct SEffectListEntryLayout {
    static constexpr std::uint32_t kHeaderBytes = 16;
    static constexpr std::uint32_t kDataSize = 4;
};
