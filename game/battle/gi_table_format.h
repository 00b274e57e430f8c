// GI tables: the override tables a stage may carry for the battle set-up. All little-endian.
//
// Container: u32 entry count n, then n entries {u32 size, u32 offset}; entry k's data begins at byte
// 4 + 8n + offset k. A table resource is a container whose entry 0 holds one table; the stage's archive
// file is a container whose entries are table resources, a scenario package holds one table resource.
//
// Table (offsets from its first byte): u16 magic, u16 version, 6 bytes, u16 section 3 record count, u16
// section 4 record count, u16, six u16 section offsets counted from the data start, then at the data start
// the identity record and the sections.
//
// Record: u8, u8 value count, u16 record type, then the values the type uses. Value: u16 value type, u16,
// u32 payload (value type 1 carries 16 bits in the low half).
#pragma once

#include <cstdint>

struct SGiContainerLayout {
    static constexpr std::uint32_t kCountBytes = 4;
    static constexpr std::uint32_t kEntryBytes = 8;
    static constexpr std::uint32_t kEntrySize = 0;
    static constexpr std::uint32_t kEntryOffset = 4;
};

struct SGiTableLayout {
    static constexpr std::uint16_t kMagic = 0x3947;
    static constexpr std::uint16_t kVersion = 1;
    static constexpr std::uint32_t kMagicOffset = 0;
    static constexpr std::uint32_t kVersionOffset = 2;
    static constexpr std::uint32_t kSection3CountOffset = 10;
    static constexpr std::uint32_t kSection4CountOffset = 12;
    static constexpr std::uint32_t kSectionOffsets = 16;
    static constexpr int kSectionCount = 6;
    static constexpr std::uint32_t kDataStart = 28;
    // The identity record carries up to this many values; the second one below 16 is the table kind.
    static constexpr int kIdentityValues = 2;
};

struct SGiRecordLayout {
    static constexpr std::uint32_t kHeaderBytes = 4;
    static constexpr std::uint32_t kValueCount = 1;
    static constexpr std::uint32_t kType = 2;
    static constexpr std::uint32_t kValueBytes = 8;
    static constexpr std::uint32_t kValuePayload = 4;
    // Readable value types; any other fails its read.
    static constexpr std::uint16_t kValue32 = 0;
    static constexpr std::uint16_t kValue16 = 1;
    static constexpr std::uint16_t kValue32Alt = 3;
};

// Section 3 record types: single values.
enum EGiSection3Type : std::uint16_t {
    kGiForcedField = 0,
    kGiForcedScenario = 10,
    kGiForcedEntry = 20,
    kGiForcedVariant = 30,
    kGiScenarioFilter = 40,
    kGiSpareValue = 50,
    kGiSkipRandomEntries = 60,
};

// Section 4 record types: lists and flags.
enum EGiSection4Type : std::uint16_t {
    kGiForcedCharacter = 0,     // character, side, leader flag
    kGiExcludedCharacter = 10,  // character, second value
    kGiSideFlag = 20,           // side
    kGiExclusionRow = 30,       // column, row
};

// Where a stage's tables live: archive file kGiArchiveBase + stage, or for the stages of scenario packages
// the package (stage - kGiFirstPackageStage) whose directory holds the resource's offset and size words.
inline constexpr std::uint32_t kGiArchiveBase = 11850;
// Stages 0 to 498 have tables; 499 is no stage.
inline constexpr std::int32_t kGiStageCount = 499;
inline constexpr std::int32_t kGiFirstPackageStage = 260;
inline constexpr std::int32_t kGiPackageStageCount = 50;
inline constexpr std::uint32_t kGiPackageOffsetWord = 6;
inline constexpr std::uint32_t kGiPackageSizeWord = 38;
