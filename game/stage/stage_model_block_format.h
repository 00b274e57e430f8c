// The stage model block (base-file section 0): a sub-file of three tables, each a u32 count followed by its
// entries: the type table that placement nodes name their type by, the node class table and the material
// class table.
#pragma once

#include <cstdint>

struct SStageModelBlockLayout {
    static constexpr std::uint32_t kTypeTable = 0;
    static constexpr std::uint32_t kNodeClassTable = 1;
    static constexpr std::uint32_t kMaterialClassTable = 2;
    static constexpr std::uint32_t kTables = 3;
    static constexpr std::uint32_t kCountBytes = 4;
};

// Type table entry, 16 bytes: {u32 type id, u32 parameter, ...}.
struct SStageTypeEntryLayout {
    static constexpr std::uint32_t kBytes = 16;
    static constexpr std::uint32_t kTypeId = 0;
    static constexpr std::uint32_t kParameter = 4;
};

// Node class entry, 16 bytes: three f32 values and a byte.
struct SStageNodeClassLayout {
    static constexpr std::uint32_t kBytes = 16;
    static constexpr std::uint32_t kValues = 0;
    static constexpr std::uint32_t kByte = 12;
};

// Material class entry, 8 bytes: {i8 mask, u16 bits at 2, u8 mask2 at 4, u8 bits2 at 5}.
struct SStageMaterialClassLayout {
    static constexpr std::uint32_t kBytes = 8;
    static constexpr std::uint32_t kMask = 0;
    static constexpr std::uint32_t kBits = 2;
    static constexpr std::uint32_t kMask2 = 4;
    static constexpr std::uint32_t kBits2 = 5;
};
