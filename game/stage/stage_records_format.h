// The stage's small records, little-endian: the stage motion block and the switch sources.
#pragma once

#include <cstdint>

// The stage motion block (part 2 of the base file's map-object block): u32 clip count, u32 offsets[count]
// from the block's start, then the clips ("_A1G" motions). Clip i runs from offset i to offset i + 1, the
// last to the block's end; an empty span is a clip the stage leaves out.
struct SStageMotionBlockLayout {
    static constexpr std::uint32_t kCount = 0;
    static constexpr std::uint32_t kOffsets = 4;
    static constexpr std::uint32_t kOffsetBytes = 4;
};

// The switch sources (section 3 of the main data): u32 count, then one 12-byte record per switch.
inline constexpr std::uint32_t kStageSwitchSourceSection = 3;
struct SStageSwitchSourceLayout {
    static constexpr std::uint32_t kCount = 0;
    static constexpr std::uint32_t kRecords = 4;
    static constexpr std::uint32_t kBytes = 12;
    static constexpr std::uint32_t kKey = 0;     // u16
    static constexpr std::uint32_t kParam = 3;   // u8
    static constexpr std::uint32_t kKind = 4;    // u8: 0 toggle, 1 rotate forward, 2 rotate back
    static constexpr std::uint32_t kState = 5;   // u8
    static constexpr std::uint32_t kValueA = 6;  // u16
    static constexpr std::uint32_t kValueB = 8;  // u16
    static constexpr std::uint32_t kAngle = 10;  // i16 degrees, multiples of 90
};

// The switch table's part of the stage save, from a 4-byte boundary: u32 count, then per switch its state,
// value A, value B and angle as u16, each from a 2-byte boundary; the end padded to 4 bytes.
struct SStageSwitchSaveLayout {
    static constexpr std::uint32_t kEntryWords = 4;
};
