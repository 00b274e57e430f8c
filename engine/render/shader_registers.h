// Register bookkeeping shared by the register merges and register tables: which constant registers a
// layout already claims, and how many program slots the draw table gives a shader.
#pragma once

#include <cstdint>

namespace zuno {

class CShaderParameterTable;

// One word of boolean registers, one of integer registers and 1,024 bits of float registers.
struct S_REGISTER_OCCUPANCY {
    std::uint32_t boolRegisters;
    std::uint32_t intRegisters;
    std::uint32_t floatRegisters[32];
};

// Adds registers [index, index + count) of the word's set. Registers past the set's capacity, and other
// sets, are not recorded.
void MarkRegistersOccupied(S_REGISTER_OCCUPANCY* occupancy, std::uint16_t registerWord, std::uint32_t count);
// Whether any of registers [index, index + count) is claimed. Binding lists come from shader data, so a
// register past the set's capacity (or of another set) counts as claimed: such a layout is never shared.
bool AreRegistersOccupied(const S_REGISTER_OCCUPANCY* occupancy, std::uint16_t registerWord,
                          std::uint32_t count);
// The same for the count registers that follow the first `offset` of the word; a range that would leave
// the set's 4,096 register words counts as claimed.
bool AreRegistersOccupiedAfter(const S_REGISTER_OCCUPANCY* occupancy, std::uint16_t registerWord,
                               std::uint32_t offset, std::uint32_t count);

// Entries of the draw table whose bit is in the mask and that have a vertex (pixel) slot. Mask bits past
// the table's entries count for nothing.
std::uint32_t CountDrawVertexSlots(const CShaderParameterTable* drawTable, std::uint64_t mask);
std::uint32_t CountDrawPixelSlots(const CShaderParameterTable* drawTable, std::uint64_t mask);

}  // namespace zuno
