// Section 0 of the stage's main data: the navigation sub-file, little-endian. A section table (u32 count,
// u32 offsets from the sub-file's start) whose sections are the header, the cell records, the sub-nodes,
// the links and, in section 6, one u16 area mask per cell row by row.
#pragma once

#include <cstdint>

struct SStageNavigationLayout {
    static constexpr std::uint32_t kHeaderSection = 0;
    static constexpr std::uint32_t kCellSection = 1;
    static constexpr std::uint32_t kSubNodeSection = 2;
    static constexpr std::uint32_t kLinkSection = 3;
    static constexpr std::uint32_t kAreaMaskSection = 6;
    static constexpr std::uint32_t kSectionCount = 7;
    // A cell index is a u16 in the route build's heap; 0xFFFF marks "not in the heap".
    static constexpr std::uint32_t kMaxCells = 0xFFFE;
};

// The header: {u32 cell count, u8 x0, z0, x1, z1, u32 unused}; the grid is x1 - x0 cells wide and z1 - z0
// high, in 2,500-unit cells.
struct SStageNavigationHeaderLayout {
    static constexpr std::uint32_t kCellCountOffset = 0;
    static constexpr std::uint32_t kX0Byte = 4;
    static constexpr std::uint32_t kZ0Byte = 5;
    static constexpr std::uint32_t kX1Byte = 6;
    static constexpr std::uint32_t kZ1Byte = 7;
    static constexpr std::uint32_t kBytes = 12;
};

// One cell record of section 1.
struct SNavCellRecordLayout {
    static constexpr std::uint32_t kXByte = 0;  // signed
    static constexpr std::uint32_t kZByte = 1;  // signed
    static constexpr std::uint32_t kStateOffset = 4;
    static constexpr std::uint32_t kStateBytes = 4;
    static constexpr std::uint32_t kLinkFlagsOffset = 8;  // directions 1..8
    static constexpr std::uint32_t kDirections = 8;
    // Five bytes, one per sub-cell row; bit i marks sub-cell column i unusable for placement.
    static constexpr std::uint32_t kBlockedMaskOffset = 16;
    static constexpr std::uint32_t kSubNodeCountByte = 22;  // signed
    static constexpr std::uint32_t kFirstSubNodeOffset = 24;
    static constexpr std::uint32_t kBytes = 64;
};

// One sub-node of section 2: a floor point in units of 100 world units and its range of links.
struct SNavSubNodeLayout {
    static constexpr std::uint32_t kXOffset = 0;  // s16
    static constexpr std::uint32_t kZOffset = 2;  // s16
    static constexpr std::uint32_t kFirstLinkOffset = 4;
    static constexpr std::uint32_t kLinkCountOffset = 6;
    static constexpr std::uint32_t kBytes = 8;
    static constexpr float kUnits = 100.0f;
};

// One link of section 3: the direction (0 = the same cell, 1..8 a neighbour; 9 and 10 reserved and
// skipped) of the cell that holds the target, and the target's sub-node index in that cell.
struct SNavLinkLayout {
    static constexpr std::uint32_t kDirectionByte = 0;
    static constexpr std::uint32_t kTargetByte = 1;
    static constexpr std::uint32_t kBytes = 2;
    static constexpr std::int8_t kReservedDirectionFirst = 9;
    static constexpr std::int8_t kReservedDirectionLast = 10;
};

// Link flag bits of a cell record's direction bytes.
struct SNavLinkFlags {
    static constexpr std::uint8_t kLeave = 1;
    static constexpr std::uint8_t kEnter = 2;
    static constexpr std::uint8_t kGate = 4;
    static constexpr std::uint8_t kLayer1 = 8;
};
