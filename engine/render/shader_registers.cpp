/*
 * Tracks shader registers as bitmaps, one bit per register, and counts the draw table slots that a
 * mask selects. Marking and testing both take the bitmap and its capacity from the set bits of the
 * register word and start at its index. They differ at the end of a set: marking drops registers
 * that do not fit, while testing reports such a range as occupied.
 */
#include "engine/render/shader_registers.h"

#include "engine/render/shader_parameter_table.h"
#include "engine/render/shader_program_entry.h"

namespace zuno {
namespace {

// The words of a register set and how many registers they hold; null for a set without storage here.
const std::uint32_t* SetWords(const S_REGISTER_OCCUPANCY* occupancy, std::uint16_t registerWord,
                              std::uint32_t* capacity) {
    switch (ShaderRegisterSet(registerWord)) {
        case kShaderRegisterSetBool:
            *capacity = 32;
            return &occupancy->boolRegisters;
        case kShaderRegisterSetInt:
            *capacity = 32;
            return &occupancy->intRegisters;
        case kShaderRegisterSetFloat:
            *capacity = 1024;
            return occupancy->floatRegisters;
        default:
            *capacity = 0;
            return nullptr;
    }
}

std::uint32_t CountDrawSlots(const CShaderParameterTable* drawTable, std::uint64_t mask, bool vertex) {
    std::uint32_t count = 0;
    // The mask covers 64 entries, and shifting by 64 or more would be undefined.
    const std::uint32_t limit = drawTable->entryCount < 64 ? drawTable->entryCount : 64;
    for (std::uint32_t i = 0; i < limit; ++i) {
        if ((mask >> i & 1) == 0) continue;
        const S_SHADER_PARAMETER_ENTRY& entry = drawTable->Entries()[i];
        // A slot of -1 means the entry takes no record on that side.
        if ((vertex ? entry.vertexSlot : entry.pixelSlot) != -1) ++count;
    }
    return count;
}

}  // namespace

void MarkRegistersOccupied(S_REGISTER_OCCUPANCY* occupancy, std::uint16_t registerWord, std::uint32_t count) {
    std::uint32_t capacity;
    // SetWords is shared with the const test; writing is allowed here because the occupancy set
    // was passed as non-const.
    auto* words = const_cast<std::uint32_t*>(SetWords(occupancy, registerWord, &capacity));
    if (words == nullptr) return;
    const std::uint32_t first = ShaderRegisterIndex(registerWord);
    // Comparing r - first with count avoids a sum that could wrap. Float register 1022 with count
    // 4 marks only 1022 and 1023.
    for (std::uint32_t r = first; r < capacity && r - first < count; ++r) {
        // Register 37 is bit 5 of word 1.
        words[r / 32] |= std::uint32_t{1} << (r % 32);
    }
}

bool AreRegistersOccupied(const S_REGISTER_OCCUPANCY* occupancy, std::uint16_t registerWord,
                          std::uint32_t count) {
    std::uint32_t capacity;
    const std::uint32_t* words = SetWords(occupancy, registerWord, &capacity);
    const std::uint64_t first = ShaderRegisterIndex(registerWord);
    // An empty range is free even in a set without a bitmap, so this test comes first.
    if (count == 0) return false;
    if (words == nullptr || first + count > capacity) return true;
    for (std::uint32_t r = static_cast<std::uint32_t>(first); r < first + count; ++r) {
        if ((words[r / 32] >> (r % 32) & 1) != 0) return true;
    }
    return false;
}

bool AreRegistersOccupiedAfter(const S_REGISTER_OCCUPANCY* occupancy, std::uint16_t registerWord,
                               std::uint32_t offset, std::uint32_t count) {
    const std::uint64_t first = std::uint64_t{ShaderRegisterIndex(registerWord)} + offset;
    // The index has 12 bits; a larger sum would carry into the set bits and test another register
    // set.
    if (first + count > 0x1000) return true;
    const auto word = static_cast<std::uint16_t>((registerWord & 0xF000) | first);
    return AreRegistersOccupied(occupancy, word, count);
}

std::uint32_t CountDrawVertexSlots(const CShaderParameterTable* drawTable, std::uint64_t mask) {
    return CountDrawSlots(drawTable, mask, true);
}

std::uint32_t CountDrawPixelSlots(const CShaderParameterTable* drawTable, std::uint64_t mask) {
    return CountDrawSlots(drawTable, mask, false);
}

}  // namespace zuno
