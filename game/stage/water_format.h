// The stage's water files, one of each per stage: the water region file, which places and shapes the sea,
// and the water colour file, which replaces the environment's two water colours. All values are 32-bit
// little-endian.
#pragma once

#include <cstdint>

// 3345 + stage index (3345 + 32 without a stage, or for an index outside 0 to 31): {s32 entry count, 12 bytes
// not read}, then count 32-byte entries. Entry 0 also gives the sea's tile size and grid offset.
struct SWaterRegionFileLayout {
    static constexpr std::uint32_t kFirstFile = 3345;
    static constexpr std::uint32_t kCount = 0;
    static constexpr std::uint32_t kHeaderBytes = 16;
    static constexpr std::uint32_t kEntryBytes = 32;
    // Entry fields (s32): the rectangle's minimum x, minimum z, maximum x, maximum z, the mode, the offset.
    static constexpr std::uint32_t kMinX = 0;
    static constexpr std::uint32_t kMinZ = 4;
    static constexpr std::uint32_t kMaxX = 8;
    static constexpr std::uint32_t kMaxZ = 12;
    static constexpr std::uint32_t kMode = 16;
    static constexpr std::uint32_t kOffsetX = 20;
    static constexpr std::uint32_t kOffsetY = 24;
    static constexpr std::uint32_t kOffsetZ = 28;
};

// One rectangle of the sea, in world units. Mode 0 removes the water there, 1 adds water there and moves it
// by the offset, 2 moves water that exists there.
struct S_WATER_REGION {
    static constexpr std::int32_t kRemove = 0;
    static constexpr std::int32_t kAdd = 1;
    static constexpr std::int32_t kMove = 2;

    std::int32_t minX;
    std::int32_t minZ;
    std::int32_t maxX;
    std::int32_t maxZ;
    std::int32_t mode;
    std::int32_t offsetX;
    std::int32_t offsetY;
    std::int32_t offsetZ;
};
static_assert(sizeof(S_WATER_REGION) == SWaterRegionFileLayout::kEntryBytes);

// 3312 + stage index (32 and above: 3312): {u32 count (1), u32 offset of the colour record}; the record is
// twelve f32: four not read, colour B (r, g, b, a), then colour A.
struct SWaterColourFileLayout {
    static constexpr std::uint32_t kFirstFile = 3312;
    static constexpr std::uint32_t kRecordOffset = 4;
    static constexpr std::uint32_t kHeaderBytes = 8;
    static constexpr std::uint32_t kRecordBytes = 48;
    static constexpr std::uint32_t kColourB = 16;
    static constexpr std::uint32_t kColourA = 32;
};

// Both files exist for stages 0 to 31.
inline constexpr std::int32_t kWaterFileLastStage = 31;
