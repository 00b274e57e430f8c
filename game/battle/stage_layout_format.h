// The stage layout resource, little-endian: where a stage's officers stand and where its gates, objects,
// areas, team objects and links lie. A 32-bit word not read, then six sections one after the other; a
// section is a 32-bit record count followed by its records. A reader takes at most a section's capacity of
// records and finds the next section right after the records it took.
#pragma once

#include <cstdint>

// Archive file id: this base plus the stage index of the battle set-up. Ids from the first package id on
// come from the installed scenario package (kind 1) numbered id - kStageLayoutFirstPackageId, when there is
// one.
inline constexpr std::uint32_t kStageLayoutResourceBase = 12349;
inline constexpr std::uint32_t kStageLayoutFirstPackageId = 12609;
inline constexpr std::uint32_t kStageLayoutPackageCount = 50;

struct SStageLayoutFormat {
    static constexpr std::uint32_t kSections = 4;
    static constexpr std::uint32_t kSectionCount = 6;
    static constexpr std::uint32_t kCountBytes = 4;

    static constexpr std::uint32_t kOfficers = 0;
    static constexpr std::uint32_t kGates = 1;
    static constexpr std::uint32_t kObjects = 2;
    static constexpr std::uint32_t kAreas = 3;
    static constexpr std::uint32_t kTeamObjects = 4;
    static constexpr std::uint32_t kLinks = 5;

    static constexpr std::uint32_t kCapacities[kSectionCount] = {128, 128, 128, 32, 64, 64};
    static constexpr std::uint32_t kRecordBytes[kSectionCount] = {64, 64, 64, 192, 64, 64};

    // Every record begins with these two 16-bit words.
    static constexpr std::uint32_t kKey = 0;
    static constexpr std::uint32_t kSubKey = 2;
};

// Section 0: an officer place.
struct SStageLayoutOfficerRecord {
    static constexpr std::uint32_t kValue8 = 8;    // u16
    static constexpr std::uint32_t kValue10 = 10;  // u16
    static constexpr std::uint32_t kByte12 = 12;
};

// Section 1: a gate on the side of a cell.
struct SStageLayoutGateRecord {
    static constexpr std::uint32_t kKind = 4;
    static constexpr std::uint32_t kCellX = 6;
    static constexpr std::uint32_t kCellZ = 8;
    static constexpr std::uint32_t kDirection = 10;  // 0..3
};

// Section 2: a stage object.
struct SStageLayoutObjectRecord {
    static constexpr std::uint32_t kX = 4;  // u16, hundreds of world units
    static constexpr std::uint32_t kZ = 6;  // u16
    static constexpr std::uint32_t kType = 8;
};

// Section 3: an area, its centre in 2,500-unit cells and nine cells as the low bytes of 18 16-bit words.
struct SStageLayoutAreaRecord {
    static constexpr std::uint32_t kCentreX = 8;   // u16
    static constexpr std::uint32_t kCentreZ = 10;  // u16
    static constexpr std::uint32_t kByte12 = 12;
    static constexpr std::uint32_t kCells = 64;
    static constexpr std::uint32_t kCellCount = 9;
    static constexpr std::uint32_t kCellBytes = 4;  // {u16 x, u16 z}
};

// Section 4: a team object.
struct SStageLayoutTeamObjectRecord {
    static constexpr std::uint32_t kX = 4;  // u16, hundreds of world units
    static constexpr std::uint32_t kZ = 6;  // u16
    static constexpr std::uint32_t kByte8 = 8;
};

// After the six sections, optionally, the stage points that mission events measure against: a 32-bit count,
// then per point two 32-bit values x and z in hundreds of world units. A resource that ends after the six
// sections has none.
struct SStageLayoutPointFormat {
    static constexpr std::uint32_t kCapacity = 64;
    static constexpr std::uint32_t kRecordBytes = 8;
    static constexpr std::uint32_t kX = 0;
    static constexpr std::uint32_t kZ = 4;
};

// The scenario package's directory record (32-bit words at its start): where the layout resource lies.
struct SStageLayoutPackageDirectory {
    static constexpr std::uint32_t kOffsetWord = 7;
    static constexpr std::uint32_t kSizeWord = 39;
    static constexpr std::uint32_t kBytes = (kSizeWord + 1) * 4;
};
