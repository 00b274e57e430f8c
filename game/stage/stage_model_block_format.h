// The stage model block (base-file section 0): a sub-file of up to six tables, each a u32 count followed by
// its entries: the type table that placement nodes name their type by, the node class table, the material
// class table, the gates' behaviour definitions and the effect-set and sound-set tables that nodes name by
// their effect-set index. A block without the last three tables has them empty.
#pragma once

#include <cstdint>

struct SStageModelBlockLayout {
    static constexpr std::uint32_t kTypeTable = 0;
    static constexpr std::uint32_t kNodeClassTable = 1;
    static constexpr std::uint32_t kMaterialClassTable = 2;
    static constexpr std::uint32_t kGateDefinitionTable = 3;
    static constexpr std::uint32_t kEffectSetTable = 4;
    static constexpr std::uint32_t kSoundSetTable = 5;
    static constexpr std::uint32_t kTables = 6;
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

// Gate behaviour definition, 48 bytes, chosen by the gate's type parameter.
struct SStageGateDefinitionLayout {
    static constexpr std::uint32_t kBytes = 48;
    static constexpr std::uint32_t kSlots = 5;
    static constexpr std::uint32_t kRoles = 0;         // 5 x i32: part role of each slot, -1 = empty slot
    static constexpr std::uint32_t kKinds = 20;        // 5 x u8: motion kind of each slot
    static constexpr std::uint32_t kNoLink = 25;       // non-zero: the gate drives no navigation link
    static constexpr std::uint32_t kEmitterMode = 26;  // non-zero: effect and sound near the players while closed
    static constexpr std::uint32_t kDuration = 44;     // f32 seconds of one opening or closing
};

// Effect-set entry, 32 bytes, by a node's effect-set index: i16 keys, -1 = none.
struct SStageEffectSetLayout {
    static constexpr std::uint32_t kBytes = 32;
    static constexpr std::uint32_t kSurface = 1;  // u8 surface attribute of the set's objects
    static constexpr std::uint32_t kBreakSound0 = 6;
    static constexpr std::uint32_t kBreakSound1 = 8;
    static constexpr std::uint32_t kBreakEffect0 = 10;
    static constexpr std::uint32_t kBreakEffect1 = 12;
    static constexpr std::uint32_t kEmitterEffect = 14;
};

// Sound-set entry, 32 bytes, by the same index: i16 sound keys, -1 = none.
struct SStageSoundSetLayout {
    static constexpr std::uint32_t kBytes = 32;
    static constexpr std::uint32_t kMovingSound = 2;
    static constexpr std::uint32_t kEndSound = 4;
    static constexpr std::uint32_t kEmitterSound = 16;
};
