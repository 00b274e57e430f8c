// The stage's keyed effect and sound tables, one file of each per stage (a stage index of 32 or more reads
// stage 0's files). Both are arrays of 16-byte little-endian entries whose count is the file size / 16; bytes
// past the last whole entry are ignored.
#pragma once

#include <cstdint>

inline constexpr std::int32_t kStageTableStageCount = 32;

// 3245 + stage index: {u32 reserved, s32 key, s32 effect row (-1: one of the stage's own effects), s32
// parameter}.
struct SStageEffectTableLayout {
    static constexpr std::uint32_t kFirstFile = 3245;
    static constexpr std::uint32_t kBytes = 16;
    static constexpr std::uint32_t kKey = 4;
    static constexpr std::uint32_t kRow = 8;
    static constexpr std::uint32_t kParameter = 12;
    static constexpr std::int32_t kOwnEffectRow = -1;
};

// 3277 + stage index: {s32 key, s32 sound id (-1: none; ids above 128 are not looked up, 128 is found but
// never played), s32 parameter (non-zero: the key's sound loops), u32 reserved}.
struct SStageSoundTableLayout {
    static constexpr std::uint32_t kFirstFile = 3277;
    static constexpr std::int32_t kStageCount = kStageTableStageCount;
    static constexpr std::uint32_t kBytes = 16;
    static constexpr std::uint32_t kKey = 0;
    static constexpr std::uint32_t kSoundId = 4;
    static constexpr std::uint32_t kParameter = 8;
    // The highest id a key lookup finds, and the highest one that plays.
    static constexpr std::int32_t kLastFoundId = 128;
    static constexpr std::int32_t kLastPlayedId = 127;
};

// The area data's mid-battle save record, each field aligned to its own size from the cursor: u32 water level
// target, f32 wind strength, f32 wind direction x, y, z, u32 used slot count, then per used slot u16 key, u16
// direction code, f32 x, y, z; then u32 used effect-slot count and per used effect slot s32 kind, u16 key1,
// key2, key3, s32 value; then the 32 countdown slots, each f32 value, f32 start, f32 limit, u32 running. A read
// limits keys to 16 and direction codes to 8, refuses effect kinds outside 0..255 and counts above 32, and
// reads running as 0 or 1.
struct SStageAreaSaveLayout {
    static constexpr std::uint32_t kSlotCount = 32;
    static constexpr std::uint16_t kKeyLimit = 16;
    static constexpr std::uint16_t kDirectionLimit = 8;
    static constexpr std::uint32_t kEffectSlotCount = 32;
    static constexpr std::int32_t kLastEffectKind = 255;
    static constexpr std::uint32_t kCountdownCount = 32;
    // The most bytes one record takes: every field aligned to its own size costs at most that size again.
    static constexpr std::uint64_t kBound = 2 * (4 + 4 + 12 + 4) + std::uint64_t{kSlotCount} * 2 * (2 + 2 + 12) +
                                            2 * 4 + std::uint64_t{kEffectSlotCount} * 2 * (4 + 2 * 3 + 4) +
                                            std::uint64_t{kCountdownCount} * 2 * (4 * 4);
};
