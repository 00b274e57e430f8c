// The effect tables, archive files 5193 to 5197, little-endian: a 32-bit row count and 12 bytes that are not
// read, then 64-byte rows from byte 16. A row names an effect of the table's resource slot, an alternate
// one, a local transform (rotation in degrees in the file) and three emitter parameters.
#pragma once

#include <cstddef>
#include <cstdint>

// Tables 0 to 4 in the effect manager's order.
inline constexpr std::uint32_t kEffectTableFileIds[5] = {5193, 5195, 5194, 5196, 5197};

struct SEffectTableLayout {
    static constexpr std::uint32_t kCount = 0;
    static constexpr std::uint32_t kHeaderBytes = 16;
    static constexpr std::uint32_t kRowBytes = 64;
    static constexpr std::uint16_t kNoColumn = 0xFFFF;
};

// A row as it stands in memory after loading (the file's byte order on this little-endian machine).
struct SEffectTableRow {
    static constexpr std::uint8_t kFlagAlternate = 0x1;       // the alternate column may be used
    static constexpr std::uint8_t kLoadLocalTransform = 0x1;  // set at load: the row has a local transform
    static constexpr std::uint8_t kLoadEmitterParams = 0x2;   // set at load: the emitter parameters apply

    std::uint16_t column;
    std::uint16_t alternateColumn;
    std::uint8_t flags;
    std::uint8_t loadFlags;
    std::uint16_t spare6;
    float paramGate;  // must be 0 or more for the emitter parameters to apply
    float translation[3];
    float rotation[3];  // degrees in the file, radians once loaded
    float scale[3];
    float emitterParams[3];  // emitter parameters 8, 9 and 10
    std::uint32_t spare60;
};
static_assert(sizeof(SEffectTableRow) == SEffectTableLayout::kRowBytes);
static_assert(offsetof(SEffectTableRow, alternateColumn) == 2);
static_assert(offsetof(SEffectTableRow, flags) == 4);
static_assert(offsetof(SEffectTableRow, loadFlags) == 5);
static_assert(offsetof(SEffectTableRow, paramGate) == 8);
static_assert(offsetof(SEffectTableRow, translation) == 12);
static_assert(offsetof(SEffectTableRow, rotation) == 24);
static_assert(offsetof(SEffectTableRow, scale) == 36);
static_assert(offsetof(SEffectTableRow, emitterParams) == 48);
