// The battle set-up override table (archive file 5858): a table resource container (u32 entry count n, n
// entries {u32 size, u32 offset}, entry data from 4 + 8 n + offset) whose entry 0 holds one override
// table: u16 magic 0x3947, u16 version 1, six bytes, u16 record counts of sections 3 and 4, a u16, six u16
// section offsets counted from byte 28, then the identity record and the sections.
#pragma once

#include <cstdint>
#include <vector>

namespace content {

inline constexpr std::uint32_t kOverrideTableFileId = 5858;
inline constexpr std::uint16_t kOverrideTableMagic = 0x3947;
inline constexpr std::uint16_t kOverrideTableVersion = 1;

// A table that overrides nothing: an identity record without values and six empty sections.
std::vector<std::uint8_t> WriteEmptyOverrideTable();

}  // namespace content
