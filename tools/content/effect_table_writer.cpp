/*
 * Writes effect table rows into an image of a header with the row count and one fixed-size record
 * per row, in the given order. Each field goes to its offset in SEffectTableRow, so the order of
 * the members in EffectTableRow has no effect on the file.
 */
#include "tools/content/effect_table_writer.h"

#include <cstddef>
#include <cstring>

namespace content {

namespace {

void PutU16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutFloats(std::uint8_t* at, const float* values, int count) {
    for (int i = 0; i < count; ++i) {
        // Copying the bits avoids reading a float through an integer pointer, which C++ does not
        // allow, and lets PutU32 set the byte order.
        std::uint32_t bits;
        std::memcpy(&bits, &values[i], sizeof(bits));
        PutU32(at + 4 * i, bits);
    }
}

}  // namespace

std::vector<std::uint8_t> WriteEffectTable(const std::vector<EffectTableRow>& rows) {
    // The file gets its full size here, zeroed, so row bytes that no field covers stay 0, and the
    // row pointers below stay valid because the vector does not grow again.
    std::vector<std::uint8_t> file(
        SEffectTableLayout::kHeaderBytes + rows.size() * SEffectTableLayout::kRowBytes, 0);
    PutU32(file.data() + SEffectTableLayout::kCount, static_cast<std::uint32_t>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const EffectTableRow& row = rows[i];
        std::uint8_t* at = file.data() + SEffectTableLayout::kHeaderBytes + i * SEffectTableLayout::kRowBytes;
        PutU16(at + offsetof(SEffectTableRow, column), row.column);
        PutU16(at + offsetof(SEffectTableRow, alternateColumn), row.alternateColumn);
        at[offsetof(SEffectTableRow, flags)] = row.flags;
        at[offsetof(SEffectTableRow, loadFlags)] = row.loadFlags;
        PutFloats(at + offsetof(SEffectTableRow, paramGate), &row.paramGate, 1);
        PutFloats(at + offsetof(SEffectTableRow, translation), row.translation, 3);
        PutFloats(at + offsetof(SEffectTableRow, rotation), row.rotation, 3);
        PutFloats(at + offsetof(SEffectTableRow, scale), row.scale, 3);
        PutFloats(at + offsetof(SEffectTableRow, emitterParams), row.emitterParams, 3);
    }
    return file;
}

}  // namespace content
