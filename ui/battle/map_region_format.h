// The battle map's region files. Little-endian throughout.
//
// Region file, archive file 5817 + map number: an i32 region count, then per region four i32 cell numbers
// cx0, cz0, cx1, cz1, an inclusive rectangle of 500-unit cells.
//
// Region-group file, archive file 5837 + group set (byte 18 of the stage parameter row; 255: none): a u32
// record count that must be 32, 12 bytes not read, then 32 records of 33 bytes: an exclusive flag (255 ends
// the table) and 32 region indices 0..63 (255 ends the list).
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kMapRegionFileBase = 5817;
inline constexpr std::uint32_t kMapRegionGroupFileBase = 5837;

struct SMapRegionFileLayout {
    static constexpr std::uint32_t kCount = 0;
    static constexpr std::uint32_t kFirstRecord = 4;
    static constexpr std::uint32_t kRecordBytes = 16;
    // Records the window holds; a count outside 0..64 asks for all of them.
    static constexpr std::int32_t kMaxRegions = 64;
    static constexpr std::int32_t kCellUnits = 500;
};

struct SMapRegionGroupFileLayout {
    static constexpr std::uint32_t kCount = 0;
    static constexpr std::uint32_t kFirstRecord = 16;
    static constexpr std::uint32_t kRecordBytes = 33;
    static constexpr std::uint32_t kRecords = 32;
    static constexpr std::uint32_t kFileBytes = kFirstRecord + kRecords * kRecordBytes;
    // Byte 0 of a record.
    static constexpr std::uint8_t kEndOfTable = 255;
    // In the region list of a record.
    static constexpr std::uint32_t kRegionSlots = 32;
    static constexpr std::uint8_t kEndOfList = 255;
    // The stage parameter row's byte that names the group set, and its "none".
    static constexpr std::uint32_t kGroupSetByte = 18;
    static constexpr std::uint8_t kNoGroupSet = 255;
};
static_assert(SMapRegionGroupFileLayout::kFileBytes == 1072);
